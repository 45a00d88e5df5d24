// Printers by name on a POSIX host: the queues of the print spooler, through
// its own library. A queue without a driver (a raw queue) gets the bytes as
// they are, as the club's old printer took them; every other queue gets the
// form drawn as PDF, which the spooler turns into its printer's language.
// The job is followed to its end for at most a minute, so that a printer
// that refuses it is not reported as done.
#include <cups/cups.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/print/pdf_form.h"
#include "platform/print/printer_host.h"
#include "platform/print/printer_names.h"
#include "platform/text/codepage.h"
#include "platform/text/shown_text.h"

namespace platform {
namespace {

// How the spooler lists the listing.
constexpr const char* document_name = "Holvane listing";

// How long the end of a job is waited for.
constexpr auto job_wait = std::chrono::seconds(60);
constexpr auto job_poll = std::chrono::milliseconds(200);

std::string spooler_error() {
  const char* text = cupsLastErrorString();
  return text && *text ? text : "the spooler gave no reason";
}

struct Destinations {
  cups_dest_t* list = nullptr;
  int count = 0;
  ~Destinations() { cupsFreeDests(count, list); }
};

struct Connection {
  http_t* http = nullptr;
  ~Connection() {
    if (http) httpClose(http);
  }
};

std::string option(const cups_dest_t& dest, const char* name) {
  const char* value = cupsGetOption(name, dest.num_options, dest.options);
  return value ? value : "";
}

// Strings of one attribute, joined; "none" reasons say nothing.
std::string attribute_text(ipp_t* response, const char* name) {
  ipp_attribute_t* attr = ippFindAttribute(response, name, IPP_TAG_ZERO);
  std::string text;
  for (int i = 0; attr && i < ippGetCount(attr); ++i) {
    const char* value = ippGetString(attr, i, nullptr);
    if (!value || !*value || std::strcmp(value, "none") == 0) continue;
    text += (text.empty() ? "" : ", ") + std::string(value);
  }
  return text;
}

// The queue NAME names: the queue of that name, else the one whose
// description it is; with no name, the default queue.
const cups_dest_t* find_queue(const Destinations& dests, const std::string& name, std::string& error) {
  std::vector<std::string> there;
  std::vector<const cups_dest_t*> described;
  for (int i = 0; i < dests.count; ++i) {
    const cups_dest_t& d = dests.list[i];
    if (d.instance) continue;  // an instance is its queue with other options
    there.push_back(d.name);
    if (name.empty() ? d.is_default : strcasecmp(d.name, name.c_str()) == 0) return &d;
    if (!name.empty() && option(d, "printer-info") == name) described.push_back(&d);
  }
  if (described.size() == 1) return described.front();
  error = printer_not_found(name.empty()            ? PrinterLookup::no_default
                            : described.empty()     ? PrinterLookup::no_such_name
                                                    : PrinterLookup::several,
                            there);
  return nullptr;
}

class QueueOutput final : public PrintOutput {
 public:
  QueueOutput(http_t* http, std::string queue, std::string label)
      : http_(http), queue_(std::move(queue)), label_(std::move(label)) {}
  ~QueueOutput() override {
    if (http_) httpClose(http_);
  }

  // Starts the job and its one document, as the bytes or as PDF.
  bool start(bool raw, std::string& error) {
    if (!raw) {
      CodePageSetting setting = codepage_from_environment();
      if (!setting.error.empty()) {
        error = setting.error;
        return false;
      }
      form_ = std::make_unique<PdfForm>(setting.page, paper_from_environment(),
                                        [this](const unsigned char* bytes, std::size_t size) {
                                          return send(reinterpret_cast<const char*>(bytes), size);
                                        });
      if (!form_->error().empty()) {
        error = form_->error();
        return false;
      }
    }
    job_ = cupsCreateJob(http_, queue_.c_str(), document_name, 0, nullptr);
    if (job_ == 0) {
      error = "the spooler refused the job: " + spooler_error();
      return false;
    }
    if (cupsStartDocument(http_, queue_.c_str(), job_, document_name, raw ? CUPS_FORMAT_RAW : CUPS_FORMAT_PDF, 1) !=
        HTTP_STATUS_CONTINUE) {
      error = "the spooler refused the job: " + spooler_error();
      cancel();
      return false;
    }
    return true;
  }

 protected:
  void take(std::uint8_t byte) override {
    if (form_) {
      form_->put(byte);
      if (!form_->error().empty()) fail(form_->error());
      return;
    }
    buffer_ += static_cast<char>(byte);
    if (buffer_.size() >= 4096) flush();
  }

  void end() override {
    if (form_) {
      form_->finish();
      if (!form_->error().empty()) fail(form_->error());
    }
    flush();
    if (!failure().empty()) {
      // A listing that failed is taken back rather than printed in part.
      cupsFinishDocument(http_, queue_.c_str());
      cancel();
      return;
    }
    if (cupsFinishDocument(http_, queue_.c_str()) > IPP_STATUS_OK_EVENTS_COMPLETE) {
      fail("the spooler refused the job: " + spooler_error());
      return;
    }
    wait_for_end();
  }

 private:
  bool send(const char* data, std::size_t size) {
    if (!failure().empty()) return false;
    if (size && cupsWriteRequestData(http_, data, size) != HTTP_STATUS_CONTINUE) {
      fail("cannot send the job to the spooler: " + spooler_error());
      return false;
    }
    return true;
  }
  void flush() {
    send(buffer_.data(), buffer_.size());
    buffer_.clear();
  }
  void cancel() {
    if (job_ != 0) cupsCancelJob2(http_, queue_.c_str(), job_, 0);
  }

  // A request for some attributes of the job or of its queue.
  ipp_t* ask(ipp_op_t operation, std::initializer_list<const char*> names) {
    ipp_t* request = ippNewRequest(operation);
    char uri[1024];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     queue_.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    if (operation == IPP_OP_GET_JOB_ATTRIBUTES) ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    std::vector<const char*> wanted(names);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", static_cast<int>(wanted.size()),
                  nullptr, wanted.data());
    return cupsDoRequest(http_, request, "/");
  }

  // Completed: done. Cancelled, aborted or a stopped queue: the printer
  // failed, with the spooler's reason. Still waiting after a minute: a note
  // naming the job, which the spooler prints when it can.
  void wait_for_end() {
    const auto until = std::chrono::steady_clock::now() + job_wait;
    for (;;) {
      ipp_t* job = ask(IPP_OP_GET_JOB_ATTRIBUTES, {"job-state", "job-state-reasons", "job-printer-state-message"});
      if (!job || ippGetStatusCode(job) > IPP_STATUS_OK_EVENTS_COMPLETE) {
        ippDelete(job);
        fail("cannot follow job " + job_name() + " in the spooler: " + spooler_error());
        return;
      }
      const int state = ippGetInteger(ippFindAttribute(job, "job-state", IPP_TAG_ENUM), 0);
      std::string reason = attribute_text(job, "job-printer-state-message");
      if (reason.empty()) reason = attribute_text(job, "job-state-reasons");
      ippDelete(job);
      if (state == IPP_JSTATE_COMPLETED) return;
      if (state == IPP_JSTATE_CANCELED || state == IPP_JSTATE_ABORTED || state == IPP_JSTATE_STOPPED) {
        fail("job " + job_name() +
             (state == IPP_JSTATE_CANCELED ? " was cancelled" : state == IPP_JSTATE_ABORTED ? " was aborted" : " was stopped") +
             (reason.empty() ? "" : ": " + reason));
        return;
      }
      if (std::string stopped = queue_stopped(); !stopped.empty()) {
        fail("the queue is stopped" + (stopped == "-" ? std::string() : ": " + stopped) + "; job " + job_name() +
             " waits in it");
        return;
      }
      if (std::chrono::steady_clock::now() >= until) {
        host_report(shown_text(host_program_name()) + ": printer " + shown_text(label_) + ": job " +
                    shown_text(job_name()) + " is still waiting in the spooler after " +
                    std::to_string(job_wait.count()) + " seconds; it prints when the printer takes it\n");
        return;
      }
      std::this_thread::sleep_for(job_poll);
    }
  }

  // The queue's reason when it is stopped ("-" when it gives none), else "".
  std::string queue_stopped() {
    ipp_t* queue = ask(IPP_OP_GET_PRINTER_ATTRIBUTES, {"printer-state", "printer-state-message", "printer-state-reasons"});
    std::string reason;
    if (queue && ippGetInteger(ippFindAttribute(queue, "printer-state", IPP_TAG_ENUM), 0) == IPP_PSTATE_STOPPED) {
      reason = attribute_text(queue, "printer-state-message");
      if (reason.empty()) reason = attribute_text(queue, "printer-state-reasons");
      if (reason.empty() || reason == "paused") reason = reason.empty() ? "-" : "paused";
    }
    ippDelete(queue);
    return reason;
  }

  std::string job_name() const { return queue_ + "-" + std::to_string(job_); }

  http_t* http_;
  std::string queue_;
  std::string label_;
  int job_ = 0;
  std::unique_ptr<PdfForm> form_;
  std::string buffer_;
};

}  // namespace

bool host_names_printers() { return true; }

std::unique_ptr<PrintOutput> host_open_printer(const char* name, std::string& error) {
  Connection connection;
  connection.http =
      httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
  if (!connection.http) {
    error = std::string("cannot reach the print spooler (") + cupsServer() + "): " + spooler_error();
    return nullptr;
  }
  Destinations dests;
  dests.count = cupsGetDests2(connection.http, &dests.list);
  if (dests.count == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) {
    error = "cannot ask the print spooler for its printers: " + spooler_error();
    return nullptr;
  }
  const cups_dest_t* queue = find_queue(dests, name, error);
  if (!queue) return nullptr;
  // A queue without a driver says so in place of a printer's make.
  const bool raw = option(*queue, "printer-make-and-model") == "Local Raw Printer";
  auto output = std::make_unique<QueueOutput>(connection.http, queue->name, std::string("LPT1 (printer:") + name + ")");
  connection.http = nullptr;
  if (!output->start(raw, error)) return nullptr;
  return output;
}

}  // namespace platform

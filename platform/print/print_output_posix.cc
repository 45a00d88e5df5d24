/*
 * Carries printer output to POSIX descriptors. write_all pushes a block out whole,
 * DescriptorOutput adds the failure and ownership rules, and the templates built on it shape the
 * bytes as raw, text or PDF. An output owns its descriptor until close_descriptor() or
 * release_descriptor() sets fd_ to -1. The first error is kept as the output's failure, and later
 * sends are then refused.
 */
#include "platform/print/print_output.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files/output_file.h"
#include "platform/print/print_form.h"
#include "platform/print/print_output_host.h"
#include "platform/process/signals.h"
#include "platform/text/locale_text.h"

namespace platform {

bool is_terminal(int fd) { return isatty(fd) == 1; }

namespace {

std::string errno_text(int err) { return std::strerror(err); }

// Writes everything; 0, or the errno of the write that failed.
int write_all(int fd, const char* data, std::size_t size) {
  std::size_t at = 0;
  while (at < size) {
    ssize_t n = ::write(fd, data + at, size - at);
    if (n > 0) {
      // A pipe may take part of the block: with 4096 bytes and n = 1000, the next write starts at
      // 1000 and asks for 3096.
      at += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor inherited in non-blocking mode: wait until it takes more.
      pollfd p{fd, POLLOUT, 0};
      // Without the wait the loop would spin on EAGAIN. The result is not needed, since the write
      // is tried again and reports a real error itself.
      poll(&p, 1, -1);
    } else {
      // A write that returns 0 sets no errno, so EIO stands in and ends the loop.
      return n < 0 ? errno : EIO;
    }
  }
  return 0;
}

class DescriptorOutput : public PrintOutput {
 public:
  explicit DescriptorOutput(int fd) : fd_(fd) {}
  ~DescriptorOutput() override {
    // Reached with a live descriptor only when the output is destroyed without being finished;
    // what is still in buffer_ is not sent.
    if (fd_ >= 0) ::close(fd_);
  }

 protected:
  bool send(const char* data, std::size_t size) {
    if (!failure().empty()) return false;
    int err = write_all(fd_, data, size);
    if (err != 0) fail("cannot write to it: " + (err == EIO ? std::string("nothing was written") : errno_text(err)));
    return err == 0;
  }
  void flush() {
    send(buffer_.data(), buffer_.size());
    // Emptied even when the send failed, because those bytes are never retried.
    buffer_.clear();
  }
  void close_descriptor() {
    if (fd_ < 0) return;
    // Linux releases the descriptor even when close reports an error.
    if (::close(fd_) != 0 && errno != EINTR) fail("cannot finish writing to it: " + errno_text(errno));
    fd_ = -1;
  }
  int fd() const { return fd_; }
  // The descriptor is another's to close.
  void release_descriptor() { fd_ = -1; }

  std::string buffer_;

 private:
  int fd_;
};

using RawOutput = RawPrintOutput<DescriptorOutput>;
using TextOutput = TextPrintOutput<DescriptorOutput>;

using PdfOutput = PdfPrintOutput<DescriptorOutput>;
using PdfFileOutput = PdfFilePrintOutput<DescriptorOutput>;

}  // namespace

bool pdf_made() { return true; }

std::unique_ptr<PrintOutput> descriptor_output(int fd, OutputForm form, CodePage page) {
  switch (form) {
    case OutputForm::text: return std::make_unique<TextOutput>(fd, page);
    case OutputForm::pdf: return std::make_unique<PdfOutput>(fd, page);
    case OutputForm::raw: break;
  }
  return std::make_unique<RawOutput>(fd);
}

std::unique_ptr<PrintOutput> pdf_file_output(const std::string& path, CodePage page,
                                             const std::vector<std::string>& inputs) {
  if (path.empty()) return failed_output("no file is named");
  struct stat st;
  // A failing stat is no refusal here: the file may not exist yet, and open() below reports a
  // place that cannot be used.
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return failed_output("it is a directory");
  auto file = std::make_unique<OutputFile>();
  if (std::string why = file->open(path, inputs, "pdf"); !why.empty())
    return failed_output(why.rfind("it is also an input", 0) == 0 ? why : "cannot write a file there: " + why);
  return std::make_unique<PdfFileOutput>(std::move(file), page);
}

}  // namespace platform

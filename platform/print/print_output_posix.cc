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

#include "platform/text/locale_text.h"
#include "platform/print/pdf_form.h"
#include "platform/print/print_form.h"
#include "platform/print/print_output_host.h"
#include "platform/process/signals.h"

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
      at += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor inherited in non-blocking mode: wait until it takes more.
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, -1);
    } else {
      return n < 0 ? errno : EIO;
    }
  }
  return 0;
}

class DescriptorOutput : public PrintOutput {
 public:
  explicit DescriptorOutput(int fd) : fd_(fd) {}
  ~DescriptorOutput() override {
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
    buffer_.clear();
  }
  void close_descriptor() {
    if (fd_ < 0) return;
    // Linux releases the descriptor even when close reports an error.
    if (::close(fd_) != 0 && errno != EINTR) fail("cannot finish writing to it: " + errno_text(errno));
    fd_ = -1;
  }
  int fd() const { return fd_; }

  std::string buffer_;

 private:
  int fd_;
};

using RawOutput = RawPrintOutput<DescriptorOutput>;
using TextOutput = TextPrintOutput<DescriptorOutput>;

class PdfOutput : public DescriptorOutput {
 public:
  PdfOutput(int fd, CodePage page)
      : DescriptorOutput(fd),
        form_(page, paper_from_environment(),
              [this](const unsigned char* bytes, std::size_t size) {
                return send(reinterpret_cast<const char*>(bytes), size);
              }) {
    check_form();
  }

 protected:
  void take(std::uint8_t byte) override {
    form_.put(byte);
    check_form();
  }
  void end() override {
    finish_pdf();
    close_descriptor();
  }
  void finish_pdf() {
    form_.finish();
    check_form();
  }

 private:
  // A write that failed has said why already.
  void check_form() {
    if (!form_.error().empty()) fail(form_.error());
  }
  PdfForm form_;
};

// The file being written aside, for a signal that ends the program to
// remove: a program writes one PDF file at a time.
char aside_on_signal[PATH_MAX];
void remove_aside_file() {
  if (aside_on_signal[0]) ::unlink(aside_on_signal);
}

// The PDF goes to a file beside the one named, renamed over it at the end.
class PdfFileOutput : public PdfOutput {
 public:
  PdfFileOutput(int fd, CodePage page, std::string aside, std::string target, mode_t mode, int hook)
      : PdfOutput(fd, page), aside_(std::move(aside)), target_(std::move(target)), hook_(hook) {
    if (fchmod(fd, mode) != 0) fail("cannot set the file's mode: " + errno_text(errno));
  }
  ~PdfFileOutput() override {
    if (!placed_) ::unlink(aside_.c_str());
    forget_aside();
  }

 protected:
  void end() override {
    finish_pdf();
    // On the disc before it takes the name, so that a crash cannot leave a
    // torn file under it.
    if (failure().empty() && ::fsync(fd()) != 0 && errno != EINVAL) fail("cannot write to it: " + errno_text(errno));
    close_descriptor();
    if (!failure().empty()) return;
    if (::rename(aside_.c_str(), target_.c_str()) != 0) {
      fail("cannot put the file in place: " + errno_text(errno));
      return;
    }
    placed_ = true;
    forget_aside();
  }

 private:
  void forget_aside() {
    if (hook_ == 0) return;
    signals_remove(hook_);
    hook_ = 0;
    aside_on_signal[0] = 0;
  }
  std::string aside_;
  std::string target_;
  bool placed_ = false;
  int hook_ = 0;
};

}  // namespace

std::unique_ptr<PrintOutput> descriptor_output(int fd, OutputForm form, CodePage page) {
  switch (form) {
    case OutputForm::text: return std::make_unique<TextOutput>(fd, page);
    case OutputForm::pdf: return std::make_unique<PdfOutput>(fd, page);
    case OutputForm::raw: break;
  }
  return std::make_unique<RawOutput>(fd);
}

std::unique_ptr<PrintOutput> pdf_file_output(const std::string& path, CodePage page) {
  if (path.empty()) return failed_output("no file is named");
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return failed_output("it is a directory");
    if (!S_ISREG(st.st_mode)) {
      // A device or a pipe takes the PDF as it comes.
      int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) return failed_output("cannot open it: " + errno_text(errno));
      return std::make_unique<PdfOutput>(fd, page);
    }
    if (::access(path.c_str(), W_OK) != 0) return failed_output("cannot write it: " + errno_text(errno));
  }
  // A link is followed: the file it names is the one replaced.
  std::string target = path;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    target = real;
    ::free(real);
  }
  mode_t mode;
  if (::stat(target.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  std::size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string aside = dir + "." + base + ".XXXXXX";
  if (aside.size() >= sizeof aside_on_signal) return failed_output("the name is too long");
  // The signal hook knows the name before the file is there.
  std::memcpy(aside_on_signal, aside.c_str(), aside.size() + 1);
  int hook = signals_on_end(remove_aside_file);
  int fd = ::mkostemp(aside_on_signal, O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    signals_remove(hook);
    aside_on_signal[0] = 0;
    return failed_output("cannot write a file there: " + errno_text(err));
  }
  return std::make_unique<PdfFileOutput>(fd, page, aside_on_signal, target, mode, hook);
}

}  // namespace platform

// Printer outputs on Windows: the bytes as they are, and text, through the C
// library's descriptors in binary mode; a console is written through its
// wide API, so it shows the characters whatever its code page. The PDF is
// made by cairo, when the build has it (HOLV_PDF).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/text/locale_text.h"
#include "platform/print/print_form.h"
#include "platform/print/print_output_host.h"
#include "platform/print/print_output.h"
#include "platform/win/win32_text.h"

namespace platform {

// GetConsoleMode succeeds only on a console handle, so a file, a pipe or the NUL device answers
// false. The mode itself is not used.
bool is_terminal(int fd) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode;
  return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

namespace {

class DescriptorOutput : public PrintOutput {
 public:
  // Binary mode keeps the C library from writing each "\n" as "\r\n", which would alter raw bytes
  // and break a PDF. Whether it is a console is settled once, here.
  explicit DescriptorOutput(int fd) : fd_(fd), console_(is_terminal(fd)) { _setmode(fd, _O_BINARY); }
  ~DescriptorOutput() override {
    if (fd_ >= 0) _close(fd_);
  }

 protected:
  bool send(const char* data, std::size_t size) {
    if (!failure().empty()) return false;
    if (console_) return send_to_console(data, size);
    std::size_t at = 0;
    while (at < size) {
      // Large blocks go out in parts of at most 65536 bytes, which also keeps the count within
      // _write's unsigned argument: 150000 bytes go as 65536, 65536 and 18928.
      unsigned part = static_cast<unsigned>(size - at > 0x10000 ? 0x10000 : size - at);
      int n = _write(fd_, data + at, part);
      if (n <= 0) {
        fail("cannot write to it: " + (n < 0 ? std::string(std::strerror(errno)) : std::string("nothing was written")));
        return false;
      }
      // Advances by what was taken, not by what was asked, so a short write is continued from the
      // right byte.
      at += static_cast<std::size_t>(n);
    }
    return true;
  }
  void flush() {
    send(buffer_.data(), buffer_.size());
    buffer_.clear();
  }
  // The descriptor is another's to close.
  void release_descriptor() { fd_ = -1; }
  void close_descriptor() {
    // Makes a second call, or one after release_descriptor(), do nothing.
    if (fd_ < 0) return;
    if (_close(fd_) != 0) fail(std::string("cannot finish writing to it: ") + std::strerror(errno));
    fd_ = -1;
  }

  std::string buffer_;

 private:
  // The text is UTF-8 (locale_text_win32.cc): the console is given it wide.
  bool send_to_console(const char* data, std::size_t size) {
    std::wstring wide = widen(std::string_view(data, size));
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
    DWORD written = 0;
    // An empty flush, as when end() finds nothing left to send, skips the call and counts as
    // success.
    if (!wide.empty() && !WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) {
      fail(windows_error("cannot write to it"));
      return false;
    }
    return true;
  }
  int fd_;
  bool console_;
};

using RawOutput = RawPrintOutput<DescriptorOutput>;
using TextOutput = TextPrintOutput<DescriptorOutput>;

#if HOLV_PDF
using PdfOutput = PdfPrintOutput<DescriptorOutput>;
using PdfFileOutput = PdfFilePrintOutput<DescriptorOutput>;

std::unique_ptr<PrintOutput> make_pdf_output(int fd, CodePage page) { return std::make_unique<PdfOutput>(fd, page); }
#else
constexpr const char* no_pdf = "PDF is not made by these Windows programs (they were built without cairo)";

std::unique_ptr<PrintOutput> make_pdf_output(int fd, CodePage) {
  // descriptor_output hands over ownership of fd, and the failed output returned here holds no
  // descriptor, so it must be closed now.
  _close(fd);
  return failed_output(no_pdf);
}
#endif

}  // namespace

bool pdf_made() {
#if HOLV_PDF
  return true;
#else
  return false;
#endif
}

std::unique_ptr<PrintOutput> descriptor_output(int fd, OutputForm form, CodePage page) {
  switch (form) {
    case OutputForm::text: return std::make_unique<TextOutput>(fd, page);
    case OutputForm::pdf: return make_pdf_output(fd, page);
    case OutputForm::raw: break;
  }
  // Raw needs no code page, so page goes unused here.
  return std::make_unique<RawOutput>(fd);
}

std::unique_ptr<PrintOutput> pdf_file_output(const std::string& path, CodePage page,
                                             const std::vector<std::string>& inputs) {
#if HOLV_PDF
  if (path.empty()) return failed_output("no file is named");
  DWORD attributes = GetFileAttributesW(widen(path).c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included; without the first test
  // a file that does not exist yet would be refused as a directory.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return failed_output("it is a directory");
  auto file = std::make_unique<OutputFile>();
  if (std::string why = file->open(path, inputs, "pdf"); !why.empty())
    return failed_output(why.rfind("it is also an input", 0) == 0 ? why : "cannot write a file there: " + why);
  // The output takes over the file, which it commits or discards at the end.
  return std::make_unique<PdfFileOutput>(std::move(file), page);
#else
  (void)path;
  (void)page;
  (void)inputs;
  // Refused before the path is looked at, so an existing file there stays untouched.
  return failed_output(no_pdf);
#endif
}

}  // namespace platform

// Text to a standard stream on Windows: a console gets it wide, whatever its
// code page (the bytes would be read in that page: "M├╝ller" in 437); a file
// or a pipe gets the UTF-8 bytes.
#include <io.h>
#include <windows.h>

#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>

#include "platform/text/message_output.h"
#include "platform/win/win32_text.h"

namespace platform {

namespace {

HANDLE console_of(std::FILE* stream) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) ? h : INVALID_HANDLE_VALUE;
}

}  // namespace

bool text_goes_wide(std::FILE* stream) { return console_of(stream) != INVALID_HANDLE_VALUE; }

bool write_text(std::FILE* stream, std::string_view utf8) {
  HANDLE h = console_of(stream);
  if (h == INVALID_HANDLE_VALUE) return std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
  std::fflush(stream);  // what went before through the C library first
  std::wstring wide = widen(utf8);
  DWORD written = 0;
  return wide.empty() || WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

namespace {

// How much of `text` is whole UTF-8 characters: a character cut at the end
// of a buffer waits for the rest, since a console is given characters.
std::size_t whole_characters(const std::string& text) {
  std::size_t end = text.size();
  for (std::size_t back = 1; back <= 3 && back <= end; ++back) {
    auto c = static_cast<unsigned char>(text[end - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? end - back : end;
  }
  return end;
}

// A stream's text, a line (or a flush) at a time, to write_text.
class TextBuffer final : public std::streambuf {
 public:
  explicit TextBuffer(std::FILE* stream) : stream_(stream) {}

 private:
  int overflow(int c) override {
    if (c == traits_type::eof()) return sync() == 0 ? 0 : traits_type::eof();
    pending_ += static_cast<char>(c);
    if (c == '\n' && !send()) return traits_type::eof();
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending_.append(s, static_cast<std::size_t>(n));
    if (std::memchr(s, '\n', static_cast<std::size_t>(n)) && !send()) return 0;
    return n;
  }
  int sync() override { return send() && std::fflush(stream_) == 0 ? 0 : -1; }
  bool send() {
    std::size_t whole = whole_characters(pending_);
    bool ok = write_text(stream_, std::string_view(pending_).substr(0, whole));
    pending_.erase(0, whole);
    return ok;
  }

  std::FILE* stream_;
  std::string pending_;
};

}  // namespace

void text_streams_through_write_text() {
  // Never destroyed: the streams are flushed at exit, after everything else.
  static auto* out = new TextBuffer(stdout);
  static auto* err = new TextBuffer(stderr);
  std::cout.flush();
  std::cout.rdbuf(out);
  std::cerr.rdbuf(err);
}

}  // namespace platform

#include "platform/text/shown_lines.h"

#include "platform/text/shown_text.h"

namespace platform {

// Not flushed here: whoever owns the stream checks its end, and the reason
// a flush fails (errno) is theirs to see.
ShownLines::~ShownLines() {
  if (!line_.empty()) put_line(false);
}

// Each line whole, so that a character written in two pieces is one
// character still.
void ShownLines::put_line(bool with_end) {
  std::string shown = shown_text(line_);
  if (with_end) shown += '\n';
  to_.write(shown.data(), static_cast<std::streamsize>(shown.size()));
  line_.clear();
}

ShownLines::int_type ShownLines::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  char ch = traits_type::to_char_type(c);
  if (ch == '\n')
    put_line(true);
  else
    line_ += ch;
  return to_ ? c : traits_type::eof();
}

std::streamsize ShownLines::xsputn(const char* s, std::streamsize n) {
  for (std::streamsize i = 0; i < n; ++i)
    if (traits_type::eq_int_type(overflow(traits_type::to_int_type(s[i])), traits_type::eof())) return i;
  return n;
}

// What is left of a line waits for its end; what went is pushed on.
int ShownLines::sync() {
  to_.flush();
  return to_ ? 0 : -1;
}

}  // namespace platform

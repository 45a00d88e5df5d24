// The text console: output at the cursor, the screen clear, and one key read
// without echo.
//
// Texts go to standard output. The screen clear is ESC [ H ESC [ 2 J and is
// written only when standard output is a terminal, so text captured in a
// file or a pipe is the program's own and nothing else.
//
// The key comes from standard input. A terminal is put into raw mode without
// echo for the read and put back as it was on every way out, a signal
// included, and while the program is stopped (terminal_guard.h); a program
// in the background waits for the key without touching the terminal. Enter reads as 13; a function or cursor key, which a terminal
// sends as an escape sequence, reads as 0 with the whole sequence consumed,
// so none of it reaches the shell afterwards. Ctrl-C is a key like any other,
// as it is to a direct console read. From a pipe or a file a key is one byte.
#pragma once

#include <functional>
#include <string_view>

namespace platform {

// What console_getch returns at the end of input: a key that is not Enter.
inline constexpr int console_no_key = -1;

void console_write(std::string_view text);
void console_clear();
// Writes out what is buffered, so that it shows before a wait or a program
// that this one starts.
void console_flush();
int console_getch();

// The key a terminal's bytes stand for. `next(first)` gives the next byte:
// for the first byte it waits as long as needed and gives -1 only at the end
// of input; for the rest of a key it gives -1 when no byte follows promptly,
// which is how a lone Escape is told from the start of a sequence.
int key_from_terminal(const std::function<int(bool first)>& next);

}  // namespace platform

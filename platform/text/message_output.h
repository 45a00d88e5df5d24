// The one way the programs' messages and text output leave them for a
// standard stream: to a console through the console's wide API, so that it
// shows the text whatever its code page; to a file or a pipe as the UTF-8
// bytes they are. The escaping of outside text in messages belongs here.
#pragma once

#include <cstdio>
#include <string_view>

namespace platform {

// Writes UTF-8 text to `stream` (stdout or stderr); false when the write
// failed.
bool write_text(std::FILE* stream, std::string_view utf8);

// Whether write_text gives `stream` its text other than as the bytes (a
// console on Windows): a writer that counts the bytes it wrote leaves such
// a stream to write_text.
bool text_goes_wide(std::FILE* stream);

// Puts std::cout and std::cerr through write_text, for a program that
// writes through them; on POSIX hosts, where the bytes are the text, they
// are left as they are. Once, at the start of main.
void text_streams_through_write_text();

}  // namespace platform

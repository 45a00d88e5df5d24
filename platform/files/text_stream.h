// DOS text streams: a data file opened with "r+" or "w+" and no "b", read
// with the translation a DOS C runtime applies in text mode.
//
// Reading drops every byte 13 and ends at a byte 26: the read that meets it
// delivers what came before it, and every later read delivers nothing until
// the stream is positioned again, which starts reading afresh at the new
// place. Positions are raw byte offsets from the start of the file, counted
// before translation. Names are DOS names (see dos_name.h), so MEMBERS.DTA
// copied from DOS media is found as members.dta.
//
// Only reading is provided: the programs open their data files read-write
// but never write through the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// An open stream, like a C runtime's FILE: the caller holds it until
// text_close. A program may also end without closing it; the host closes
// the file then, and nothing is lost since nothing is written.
struct TextStream;

struct TextOpenResult {
  TextStream* stream = nullptr;  // null when the open failed
  std::int16_t error = 0;        // DOS error number when it failed
};

// "r+": an existing file, for reading and writing; never creates one.
// "w+": creates the file, or empties an existing one, for reading and writing.
// Any other mode is refused with DOS error 12 (invalid access code).
TextOpenResult text_open(std::string_view dos_name, std::string_view mode);

// Positions the stream `offset` raw bytes from the start of the file; a
// position past the end is allowed (reads there deliver nothing). Returns 0,
// or -1 for a negative offset, which leaves the stream as it was.
int text_seek(TextStream& stream, std::int64_t offset);

// Reads up to `count` bytes after translation into `buffer` and returns how
// many it delivered; bytes of the buffer past that are left as they were.
// Fewer than `count` means the end of the file, a byte 26 or a read error.
std::size_t text_read(TextStream& stream, void* buffer, std::size_t count);

// Closes the stream and frees it; returns 0 or the DOS error number.
std::int16_t text_close(TextStream* stream);

}  // namespace platform

/*
 * Turns raw file bytes into DOS text through a 512-byte buffer that is refilled at a tracked file
 * offset. Opening only obtains a handle, and positioning only resets the stream's state, so the
 * file is first read when a read finds the buffer empty. Reads carry on from each other through
 * that state until a byte 26 stops them, and only positioning lifts the stop.
 */
#include "platform/files/text_stream.h"

#include <array>
#include <cstring>

#include "platform/files/dos_file.h"

namespace platform {

namespace {
constexpr std::uint8_t carriage_return = 13;
constexpr std::uint8_t end_of_file = 26;
constexpr std::int16_t dos_invalid_access = 12;
}  // namespace

struct TextStream {
  std::int16_t handle = 0;
  std::int64_t next_raw = 0;         // file offset of the byte after the buffer's last
  std::array<std::uint8_t, 512> raw{};
  std::size_t raw_at = 0, raw_end = 0;  // unread raw bytes are raw[raw_at, raw_end)
  bool ended = false;                // a byte 26 was met since the last positioning
};

TextOpenResult text_open(std::string_view dos_name, std::string_view mode) {
  std::int16_t handle = 0;
  std::int16_t error;
  if (mode == "r+")
    error = file_ops().open(dos_name, DosAccess::read_write, handle);
  else if (mode == "w+")
    error = file_ops().create(dos_name, handle);
  else
    error = dos_invalid_access;
  if (error) return {nullptr, error};
  auto* stream = new TextStream;
  stream->handle = handle;
  return {stream, 0};
}

int text_seek(TextStream& stream, std::int64_t offset) {
  if (offset < 0) return -1;
  stream.next_raw = offset;
  // Equal indexes mean an empty buffer, which makes the next read refill from the new offset
  // rather than deliver bytes of the old place.
  stream.raw_at = stream.raw_end = 0;
  stream.ended = false;
  return 0;
}

std::size_t text_read(TextStream& stream, void* buffer, std::size_t count) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t delivered = 0;
  while (delivered < count && !stream.ended) {
    if (stream.raw_at == stream.raw_end) {
      std::size_t got = 0;
      // An error and the end of the file look alike to the caller. Neither sets ended, so a later
      // read tries the same offset again.
      if (file_ops().read_at(stream.handle, stream.next_raw, stream.raw.data(), stream.raw.size(), got) != 0 ||
          got == 0)
        break;
      stream.next_raw += static_cast<std::int64_t>(got);
      stream.raw_at = 0;
      stream.raw_end = got;
    }
    while (stream.raw_at < stream.raw_end && delivered < count) {
      std::uint8_t byte = stream.raw[stream.raw_at++];
      if (byte == carriage_return) continue;
      if (byte == end_of_file) {
        stream.ended = true;
        break;
      }
      out[delivered++] = byte;
    }
  }
  return delivered;
}

std::int16_t text_close(TextStream* stream) {
  if (!stream) return 0;
  std::int16_t error = file_ops().close(stream->handle);
  // The stream is freed even when the close reports an error, so the pointer is dead either way.
  delete stream;
  return error;
}

}  // namespace platform

/*
 * Feeds text operations from a file byte by byte, through a buffer in emulated memory. After reset
 * has opened the file, each operation zeroes its byte count and loops over peek, which refills a
 * used-up buffer and shows the next byte, and advance, which consumes it. An advance is valid only
 * after a peek that gave a byte. The open, read and close calls share one register record, so each
 * result is taken before the next call.
 */
#include "pc/text_file.h"

#include <cstdint>

#include "platform/files/dos_name.h"
#include "pc/pc.h"

namespace platform {
namespace {

constexpr std::uint16_t name_area_bytes = text_file_storage / 2;
constexpr std::uint16_t buffer_bytes = text_file_storage / 2;
constexpr std::size_t significant_characters = 32;
constexpr int end_of_data = -1;
constexpr int ctrl_z = 0x1A;
constexpr int carriage_return = 13;
constexpr int line_feed = 10;
constexpr std::uint32_t longest_read_before_a_break = 64 * 1024;

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

}  // namespace

std::optional<std::int32_t> parse_whole_number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  std::uint64_t limit = 0x7FFFFFFF;
  if (!text.empty() && text[0] == '$') {
    base = 16;
    limit = 0xFFFFFFFF;
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    int d = digit_value(c);
    if (d >= base) return std::nullopt;
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    // Testing after each digit keeps the value below 2^36, so a long text cannot overflow the 64
    // bits.
    if (value > limit) return std::nullopt;
  }
  auto bits = static_cast<std::uint32_t>(value);
  // Unsigned negation wraps: for "-$10", 0 - 16 gives FFFFFFF0h, which the cast reads as -16.
  if (negative) bits = 0u - bits;
  return static_cast<std::int32_t>(bits);
}

TextFile::TextFile(Address storage)
    : name_area_(storage), buffer_{storage.segment, static_cast<std::uint16_t>(storage.offset + name_area_bytes)} {}

std::int16_t TextFile::reset(std::string_view name) {
  if (open_) {
    if (std::int16_t err = close()) return err;
  }
  // The name needs room for a closing zero, so 127 characters are the most. The old file is
  // already closed when a longer name is refused.
  if (name.size() >= name_area_bytes) return dos_path_not_found;
  Pc& machine = pc();
  for (std::size_t i = 0; i < name.size(); ++i)
    machine.poke({name_area_.segment, static_cast<std::uint16_t>(name_area_.offset + i)},
                 static_cast<std::uint8_t>(name[i]));
  machine.poke({name_area_.segment, static_cast<std::uint16_t>(name_area_.offset + name.size())}, 0);
  regs_.ax = 0x3D00;
  regs_.ds = name_area_.segment;
  regs_.dx = name_area_.offset;
  intr(dos_interrupt, regs_);
  if (regs_.flags & carry_flag) return static_cast<std::int16_t>(regs_.ax);
  handle_ = regs_.ax;
  open_ = true;
  physical_end_ = false;
  // Equal positions mean a used-up buffer, so the first peek reads from the file.
  position_ = filled_ = 0;
  return 0;
}

std::int16_t TextFile::close() {
  if (!open_) return file_not_open;
  open_ = false;
  regs_.ax = 0x3E00;
  regs_.bx = handle_;
  intr(dos_interrupt, regs_);
  if (regs_.flags & carry_flag) return static_cast<std::int16_t>(regs_.ax);
  return 0;
}

std::int16_t TextFile::peek(int& c) {
  c = end_of_data;
  if (!open_) return file_not_open;
  if (position_ == filled_) {
    if (physical_end_) return 0;
    // Looked at only before a refill. With full 128-byte reads, 512 of them make exactly 65536,
    // which is not yet over the limit; the break is first looked at after the 513th.
    if (bytes_read_ > longest_read_before_a_break && pc().break_pressed()) return read_broken;
    regs_.ax = 0x3F00;
    regs_.bx = handle_;
    regs_.cx = buffer_bytes;
    regs_.ds = buffer_.segment;
    regs_.dx = buffer_.offset;
    intr(dos_interrupt, regs_);
    if (regs_.flags & carry_flag) return static_cast<std::int16_t>(regs_.ax);
    position_ = 0;
    filled_ = regs_.ax;
    bytes_read_ += filled_;
    if (filled_ == 0) {
      physical_end_ = true;
      return 0;
    }
  }
  int byte = pc().peek({buffer_.segment, static_cast<std::uint16_t>(buffer_.offset + position_)});
  // A 1Ah is never passed: the data ends there for good.
  if (byte != ctrl_z) c = byte;
  return 0;
}

std::int16_t TextFile::at_end(bool& ended) {
  start_operation();
  int c;
  std::int16_t err = peek(c);
  // peek sets c to end_of_data before it can fail, so ended is true on an error too; only the
  // result tells the two apart.
  ended = c == end_of_data;
  return err;
}

std::int16_t TextFile::read_integer(std::int32_t& value) {
  start_operation();
  value = 0;
  int c;
  for (;;) {
    if (std::int16_t err = peek(c)) return err;
    // end_of_data is -1 and would pass for a blank, so it needs its own test.
    if (c == end_of_data || c > ' ') break;
    advance();
  }
  std::string text;
  for (;;) {
    if (std::int16_t err = peek(c)) return err;
    if (c == end_of_data || c <= ' ') break;
    if (text.size() < significant_characters) text.push_back(static_cast<char>(c));
    advance();
  }
  if (text.empty()) return 0;
  std::optional<std::int32_t> parsed = parse_whole_number(text);
  if (!parsed) return invalid_numeric_format;
  value = *parsed;
  return 0;
}

std::int16_t TextFile::read_line(std::string& line, std::size_t max_length) {
  start_operation();
  line.clear();
  int c;
  while (line.size() < max_length) {
    if (std::int16_t err = peek(c)) return err;
    // The carriage return stays unread, so without a skip_line in between the next read_line would
    // give an empty line.
    if (c == end_of_data || c == carriage_return) break;
    line.push_back(static_cast<char>(c));
    advance();
  }
  return 0;
}

std::int16_t TextFile::skip_line() {
  start_operation();
  int c;
  do {
    if (std::int16_t err = peek(c)) return err;
    if (c == end_of_data) return 0;
    advance();
  } while (c != carriage_return);
  // This peek may refill the buffer, so a line feed is matched even when the carriage return was
  // the last byte of the previous read.
  if (std::int16_t err = peek(c)) return err;
  if (c == line_feed) advance();
  return 0;
}

}  // namespace platform

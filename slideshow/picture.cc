#include "slideshow/picture.h"

#include <algorithm>

#include "pc/pc.h"
#include "slideshow/data_segment.h"

namespace slideshow {

using platform::carry_flag;
using platform::dos_interrupt;
using platform::intr;
using platform::video_interrupt;

platform::Regs regs;
std::uint16_t buffer_segment = 0;
std::uint16_t picture_handle = 0;
std::uint8_t error_flag = 0;
std::int16_t error_number = 0;

namespace {

constexpr std::uint32_t block_bytes = 0x10000;
constexpr std::uint32_t largest_read = 0xFFFF;  // a DOS read moves at most 65,535 bytes

bool failed() { return (regs.flags & carry_flag) != 0; }

// Sets DAC registers 0 to 255 from the 768-byte table at segment:offset.
void load_colours(std::uint16_t segment, std::uint16_t offset) {
  regs.ax = 0x1012;
  regs.bx = 0;
  regs.cx = 256;
  regs.es = segment;
  regs.dx = offset;
  intr(video_interrupt, regs);
}

}  // namespace

void picture_start() {
  regs = {};
  buffer_segment = 0;
  picture_handle = 0;
  error_flag = 0;
  error_number = no_error;
}

void set_screen_mode(std::uint8_t mode) {
  regs.ax = mode;  // AH = 00h: set video mode
  intr(video_interrupt, regs);
}

void allocate_buffer() {
  regs.ax = 0x4800;
  regs.bx = buffer_segment;
  intr(dos_interrupt, regs);
  if (failed()) {
    error_flag = 1;
    error_number = no_memory;
    return;
  }
  error_flag = 0;
  buffer_segment = regs.ax;
}

void load_picture(std::string_view name) {
  error_number = no_error;
  open_picture(name);
  if (error_flag) return;
  // Up to the end of the buffer and no further: one block and the rest of
  // the 65,600 bytes. What a longer file holds beyond is left unread.
  read_blocks(picture_handle, buffer_segment, 0, 1, static_cast<std::uint16_t>(buffer_bytes - block_bytes));
  // On a failed read the file stays open; DOS closes it at the end, which
  // the driver goes to next.
  if (error_flag) return;
  close_picture(picture_handle);
}

void open_picture(std::string_view name) {
  // The name and its NUL stay within their own storage.
  name = name.substr(0, name_storage_bytes - 1);
  platform::Pc& machine = platform::pc();
  const std::uint16_t ds = machine.data_segment();
  for (std::size_t i = 0; i < name.size(); ++i)
    machine.poke({ds, static_cast<std::uint16_t>(name_offset + i)}, static_cast<std::uint8_t>(name[i]));
  machine.poke({ds, static_cast<std::uint16_t>(name_offset + name.size())}, 0);

  regs.ax = 0x3D00;  // open, read only, compatibility sharing
  regs.ds = ds;
  regs.dx = name_offset;
  intr(dos_interrupt, regs);
  if (failed()) {
    error_flag = 1;
    error_number = open_failed;
    return;
  }
  error_flag = 0;
  picture_handle = regs.ax;
}

void read_blocks(std::uint16_t handle, std::uint16_t segment, std::uint16_t offset, std::uint16_t blocks,
                 std::uint16_t remainder) {
  // Each read must lie within one segment. The destination is normalised
  // before every read (an offset below 16), and a read is no longer than
  // what fits behind that offset; a shortfall is carried on to the next
  // read. For one block from offset 0 this is a read of 65,535 bytes and one
  // of the remainder and the block's last byte, at segment + 0FFFh, offset 15.
  std::uint32_t left = std::uint32_t{blocks} * block_bytes + remainder;
  for (;;) {
    segment = static_cast<std::uint16_t>(segment + offset / 16);
    offset %= 16;
    auto count = static_cast<std::uint16_t>(std::min({left, largest_read, block_bytes - offset}));
    regs.ax = 0x3F00;
    regs.bx = handle;
    regs.cx = count;
    regs.ds = segment;
    regs.dx = offset;
    intr(dos_interrupt, regs);
    if (failed()) {
      error_number = read_failed;
      error_flag = 1;
      return;
    }
    left -= count;
    if (left == 0) break;
    segment = static_cast<std::uint16_t>(segment + count / 16);
    offset = static_cast<std::uint16_t>(offset + count % 16);
  }
  error_flag = 0;
  error_number = no_error;
}

void close_picture(std::uint16_t handle) {
  regs.ax = 0x3E00;
  regs.bx = handle;
  intr(dos_interrupt, regs);
  if (failed()) {
    error_flag = 1;
    error_number = close_failed;
  }
}

void blank_palette() { load_colours(platform::pc().data_segment(), black_table_offset); }

void show_picture() {
  platform::pc().move({platform::video_segment, 0}, {buffer_segment, static_cast<std::uint16_t>(pic::pixels_offset)},
                      pic::pixels_size);
  load_colours(buffer_segment, 0);
}

}  // namespace slideshow

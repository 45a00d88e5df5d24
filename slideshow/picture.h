// The picture side of the show: the one picture buffer, the loader and the
// display in mode 13h, and the failure state the driver tests.
//
// A picture file (picture_format.h) is read into the buffer from offset 0,
// so buffer offsets are file offsets. The buffer is never cleared: a shorter file replaces only
// the bytes it holds, and the display takes the buffer as it then stands.
// Every DOS and video BIOS call of this side goes through `regs` and intr().
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/regs.h"
#include "slideshow/picture_format.h"

namespace slideshow {

inline constexpr std::uint16_t buffer_paragraphs = 4100;
inline constexpr std::uint32_t buffer_bytes = std::uint32_t{buffer_paragraphs} * 16;  // 65,600

// Values of error_number.
inline constexpr std::int16_t no_error = 0;
inline constexpr std::int16_t read_failed = 1;
inline constexpr std::int16_t no_memory = 3;
inline constexpr std::int16_t open_failed = 4;
inline constexpr std::int16_t close_failed = 66;

inline constexpr std::uint8_t graphics_mode = 0x13;  // 320 by 200, 256 colours
inline constexpr std::uint8_t text_mode = 0x03;      // 80 by 25 colour text

extern platform::Regs regs;
// The paragraphs to ask for before allocate_buffer; the buffer's segment after it.
extern std::uint16_t buffer_segment;
extern std::uint16_t picture_handle;
// 1 when the last allocation, open, read or close failed; 0 after a
// successful allocation and after a successful load.
extern std::uint8_t error_flag;
extern std::int16_t error_number;

// The state as the program starts with it.
void picture_start();

void set_screen_mode(std::uint8_t mode);
void allocate_buffer();
// `name` has at most 255 characters (a longer one is cut there).
void load_picture(std::string_view name);
void open_picture(std::string_view name);
void read_blocks(std::uint16_t handle, std::uint16_t segment, std::uint16_t offset, std::uint16_t blocks,
                 std::uint16_t remainder);
void close_picture(std::uint16_t handle);
void blank_palette();
void show_picture();

}  // namespace slideshow

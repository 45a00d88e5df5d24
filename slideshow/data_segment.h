// The program's own data in its data segment on the emulated PC, laid out
// once here as a linker would lay it out.
#pragma once

#include <cstdint>

#include "pc/text_file.h"

namespace slideshow {

// 768 zero bytes: the colour table of blank_palette. Nothing writes them.
inline constexpr std::uint16_t black_table_offset = 0x0000;
inline constexpr std::uint16_t black_table_bytes = 768;

// The picture name handed to DOS: up to 255 characters and the NUL behind them.
inline constexpr std::uint16_t name_offset = black_table_offset + black_table_bytes;
inline constexpr std::uint16_t name_storage_bytes = 256;

// The playlist's text file: its name and read buffer.
inline constexpr std::uint16_t playlist_offset = name_offset + name_storage_bytes;

static_assert(playlist_offset + platform::text_file_storage <= 0x10000);

}  // namespace slideshow

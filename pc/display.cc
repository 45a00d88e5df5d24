/*
 * Expands the first 64,000 bytes of video memory into RGB through the DAC, leaving the last 1,536
 * unread.
 */
#include "pc/display.h"

namespace platform {

void render_rgb(const Vga& vga, std::span<std::uint8_t, screen_rgb_bytes> out) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < std::size_t{screen_width} * screen_height; ++i) {
    const DacColour& c = vga.dac[vga.memory[i]];
    for (std::uint8_t v : c) out[at++] = dac_to_8bit(v);
  }
}

}  // namespace platform

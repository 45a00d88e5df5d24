// A picture file from outside, loaded into the picture buffer and shown, as
// the show does it, on an emulated PC. The buffer holds an earlier picture
// (a known pattern) before the load.
//
// Whatever the file's length, the load succeeds and closes the file; the
// buffer then holds the file's bytes as far as they reach, and the earlier
// bytes behind them; nothing lands at buffer offset 65,600 or beyond, nor
// anywhere else in memory but the name handed to DOS; and the screen shows
// the buffer's pixels in its colours, low six bits of each value.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "slideshow/data_segment.h"
#include "slideshow/picture.h"
#include "testing/memory_files.h"
#include "testing/pc_fakes.h"

namespace {

using fuzzing::fail;

std::uint8_t earlier(std::uint32_t i) { return static_cast<std::uint8_t>(i * 7 + 3); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testing_support::MemoryFiles files;
  platform::UseFileOps use(files);
  files.put("photo.pic", std::string_view(reinterpret_cast<const char*>(data), size));
  testing_support::FakePc machine;
  machine.display.keep_frames = false;
  platform::Pc& pc = machine.pc();

  fuzzing::Outcome o = fuzzing::run_guarded([&] {
    slideshow::picture_start();
    slideshow::set_screen_mode(slideshow::graphics_mode);
    slideshow::buffer_segment = slideshow::buffer_paragraphs;
    slideshow::allocate_buffer();
    if (slideshow::error_flag) fail("no picture buffer");
    const std::uint32_t base = platform::Pc::linear({slideshow::buffer_segment, 0});
    std::span<std::uint8_t> memory = pc.memory();
    for (std::uint32_t i = 0; i < slideshow::buffer_bytes; ++i) memory[base + i] = earlier(i);
    const std::vector<std::uint8_t> before(memory.begin(), memory.end());

    slideshow::load_picture("photo.pic");
    if (slideshow::error_flag || slideshow::error_number != slideshow::no_error)
      fail("the load failed with error " + std::to_string(slideshow::error_number));
    if (files.open_handles() != 0) fail("the picture file was left open");

    const std::size_t taken = std::min<std::size_t>(size, slideshow::buffer_bytes);
    const std::uint32_t name = platform::Pc::linear({pc.data_segment(), slideshow::name_offset});
    std::vector<std::uint8_t> want = before;
    std::copy_n(data, taken, want.begin() + base);
    std::copy_n(memory.begin() + name, slideshow::name_storage_bytes, want.begin() + name);
    if (!std::equal(want.begin(), want.end(), memory.begin())) {
      auto at = static_cast<std::uint32_t>(std::mismatch(want.begin(), want.end(), memory.begin()).first - want.begin());
      bool in_buffer = at >= base && at < base + slideshow::buffer_bytes;
      fail("after loading " + std::to_string(size) + " bytes, memory at " + std::to_string(at) +
           (in_buffer ? " (buffer offset " + std::to_string(at - base) + ")" : " (outside the buffer)") + " holds " +
           std::to_string(memory[at]) + ", not " + std::to_string(want[at]));
    }

    slideshow::blank_palette();
    for (const platform::DacColour& c : pc.vga().dac)
      if (c != platform::DacColour{}) fail("the blanked palette is not black");
    slideshow::show_picture();
    const platform::Vga& vga = pc.vga();
    for (std::uint32_t i = 0; i < pic::pixels_size; ++i)
      if (vga.memory[i] != memory[base + pic::pixels_offset + i]) fail("pixel " + std::to_string(i) + " differs");
    for (int i = 0; i < 256; ++i)
      for (int k = 0; k < 3; ++k)
        if (vga.dac[i][k] != (memory[base + i * 3 + k] & 0x3F))
          fail("colour register " + std::to_string(i) + " differs");
  });
  if (o.exited || !o.out.empty() || !o.err.empty()) fail("the load ended the program or printed something");
  fuzzing::note(std::to_string(size) + " bytes loaded and shown");
  return 0;
}

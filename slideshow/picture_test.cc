/*
 * Runs the picture loader and display against a fake PC and checks three things: the interrupts
 * issued, the bytes that land in memory, and the frames that appear. The fixture resets the
 * module's global state, works in a scratch directory and records interrupts through a trace hook.
 * Most tests allocate the buffer first, then load a file, blank the palette and show the picture,
 * since this is the order the display relies on. Buffer contents are compared by linear address,
 * because the 65,600-byte buffer is longer than one segment.
 */
#include "slideshow/picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/pc.h"
#include "slideshow/data_segment.h"
#include "testing/files.h"
#include "testing/gtest/bytes.h"
#include "testing/pc_fakes.h"

using platform::Address;
using platform::Regs;
using testing_support::expected_screen;
using testing_support::FakePc;
using testing_support::first_difference;
using testing_support::InDirectory;
using testing_support::make_picture;
using testing_support::same_bytes;
using testing_support::ScratchDir;
using testing_support::write_file;

namespace slideshow {
namespace {

// Memory by linear address, across segments.
std::string bytes_at(platform::Pc& pc, std::uint32_t linear, std::size_t count) {
  // A linear address is segment * 16 + offset. One span can therefore cross a 64 KB boundary,
  // which a single segment:offset pair cannot.
  auto from = pc.memory().subspan(linear, count);
  return std::string(from.begin(), from.end());
}

// A file of `size` bytes unlike any picture of make_picture.
std::string pattern(std::size_t size, int seed) {
  std::string s(size, '\0');
  // The i / 251 term keeps the sequence from repeating every 253 bytes, so data read from the
  // wrong place shows up. With seed 4, byte 0 is 68 and byte 253 is 69.
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 251 + seed * 17) % 253);
  return s;
}

// One recorded interrupt: its number and the registers as they were on entry, before the handler
// put its results there.
struct Call {
  std::uint8_t number;
  Regs in;
};

class PictureTest : public testing::Test {
 protected:
  // The state in picture.h is global and outlives a test, so it is reset here; otherwise an error
  // flag or segment from an earlier test would leak in.
  explicit PictureTest(platform::PcConfig config = {}) : m(config) {
    picture_start();
    m.pc().hooks.trace = [this](std::uint8_t number, const Regs& in, const Regs&) { calls.push_back({number, in}); };
  }

  // buffer_segment carries the size in paragraphs into allocate_buffer and the segment out of it,
  // so it must be set again before each allocation.
  void start_show() {
    set_screen_mode(graphics_mode);
    buffer_segment = buffer_paragraphs;
    allocate_buffer();
    ASSERT_EQ(error_flag, 0);
  }

  std::uint32_t buffer_linear() const { return std::uint32_t{buffer_segment} * 16; }
  std::string buffer() { return bytes_at(m.pc(), buffer_linear(), buffer_bytes); }
  std::string screen_pixels() { return bytes_at(m.pc(), 0xA0000, pic::pixels_size); }

  // Leaves out the video interrupts, so positions and counts in the result refer to DOS calls
  // alone.
  std::vector<Call> dos_calls() const {
    std::vector<Call> out;
    for (const Call& c : calls)
      if (c.number == platform::dos_interrupt) out.push_back(c);
    return out;
  }

  // Members are built in order of declaration: the directory has to exist before InDirectory is
  // given its path.
  ScratchDir dir;
  InDirectory in{dir.path()};
  FakePc m;
  std::vector<Call> calls;
};

TEST_F(PictureTest, BufferFromDos) {
  start_show();
  // 0x1000 paragraphs are 65,536 bytes, so the buffer starts beyond the whole data segment, where
  // the name and the black table are kept.
  EXPECT_GE(buffer_segment, m.pc().data_segment() + 0x1000);
  EXPECT_EQ(error_number, 0);
  ASSERT_EQ(dos_calls().size(), 1u);
  EXPECT_EQ(dos_calls()[0].in.ax, 0x4800);
  EXPECT_EQ(dos_calls()[0].in.bx, 4100);
}

class TooLittleMemory : public PictureTest {
 protected:
  // Leaves 4,099 free paragraphs, one fewer than the buffer needs, so the request fails by the
  // smallest margin.
  TooLittleMemory() : PictureTest(platform::PcConfig{.conventional_top = 0x1C10 + 4099}) {}
};

TEST_F(TooLittleMemory, ErrorThreeAndTheCountKept) {
  ASSERT_EQ(m.pc().largest_free_block(), 4099) << "the layout of conventional memory has changed";
  buffer_segment = buffer_paragraphs;
  allocate_buffer();
  EXPECT_EQ(error_flag, 1);
  EXPECT_EQ(error_number, 3);
  // A failed allocation returns before regs.ax is stored, so the paragraph count is still in
  // place.
  EXPECT_EQ(buffer_segment, 4100);
}

TEST_F(PictureTest, LoadTakesTheDosCallsItShould) {
  start_show();
  write_file("a.pic", make_picture(1));
  // Drops the mode set and the allocation, so that index 0 is the open.
  calls.clear();
  load_picture("a.pic");
  ASSERT_EQ(error_flag, 0);
  std::vector<Call> got = dos_calls();
  ASSERT_EQ(got.size(), 4u);
  const std::uint16_t ds = m.pc().data_segment();
  EXPECT_EQ(got[0].in.ax, 0x3D00);
  EXPECT_EQ(got[0].in.ds, ds);
  EXPECT_EQ(got[0].in.dx, name_offset);
  // One read of 65,535 bytes at offset 0, then one up to the buffer's end.
  EXPECT_EQ(got[1].in.ax, 0x3F00);
  EXPECT_EQ(got[1].in.bx, picture_handle);
  EXPECT_EQ(got[1].in.cx, 0xFFFF);
  EXPECT_EQ(got[1].in.ds, buffer_segment);
  EXPECT_EQ(got[1].in.dx, 0);
  EXPECT_EQ(got[2].in.ax, 0x3F00);
  // 65,600 - 65,535 = 65 bytes are left for the second read. It starts 65,535 bytes on, which is
  // 0x0FFF paragraphs and 15 bytes.
  EXPECT_EQ(got[2].in.cx, 65);
  EXPECT_EQ(got[2].in.ds, buffer_segment + 0x0FFF);
  EXPECT_EQ(got[2].in.dx, 15);
  EXPECT_EQ(got[3].in.ax, 0x3E00);
  EXPECT_EQ(got[3].in.bx, picture_handle);
  EXPECT_EQ(bytes_at(m.pc(), std::uint32_t{ds} * 16 + name_offset, 6), std::string("a.pic\0", 6));
}

// Each file replaces the buffer as far as it reaches, and never past the
// buffer's end; what lies behind it in memory is untouched.
TEST_F(PictureTest, FileSizes) {
  start_show();
  // 64 paragraphs are 1,024 bytes, the length of the guard pattern written there. The assertion
  // below makes sure that this block really adjoins the buffer.
  Regs next{.ax = 0x4800, .bx = 64};  // the block right behind the buffer
  platform::intr(platform::dos_interrupt, next);
  ASSERT_EQ(next.ax, buffer_segment + buffer_paragraphs);
  const std::string guard(1024, '\xEE');
  m.pc().write({next.ax, 0}, std::span(reinterpret_cast<const std::uint8_t*>(guard.data()), guard.size()));

  const std::string first = make_picture(1);
  std::string high_colours = make_picture(2);
  // Sets the two top bits of every colour byte, which the DAC ignores.
  for (int i = 0; i < 768; ++i) high_colours[i] = static_cast<char>(high_colours[i] | 0xC0);
  struct Case {
    const char* what;
    std::string file;
  } cases[] = {
      {"a whole picture", make_picture(3)},
      {"a colour table only: old pixels, new colours", pattern(768, 4)},
      {"an empty file: the previous picture again", ""},
      {"65,000 bytes: the tail lands behind the pixels", pattern(65000, 5)},
      {"exactly the buffer", pattern(buffer_bytes, 6)},
      {"longer than the buffer: the rest is left unread", pattern(70000, 7)},
      {"two whole blocks and more", pattern(140000, 8)},
      {"colour values of 64 and more: the low six bits", high_colours},
  };
  // The buffer is never cleared between loads, so each case first loads the same known picture;
  // what a short file leaves behind can then be predicted.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    write_file("before.pic", first);
    load_picture("before.pic");
    blank_palette();
    show_picture();
    const std::string was = buffer();

    write_file("this.pic", k.file);
    // From here on, a frame can only come from the load under test or from the display that
    // follows it.
    m.display.frames.clear();
    load_picture("this.pic");
    EXPECT_EQ(error_flag, 0);
    EXPECT_EQ(error_number, 0);
    EXPECT_TRUE(m.display.frames.empty()) << "the previous picture stays while the next loads";
    EXPECT_TRUE(same_bytes(first.substr(768, pic::pixels_size), screen_pixels()));

    // The expected buffer is the old contents with the front overwritten. A 768-byte file changes
    // just the colour table, while one of 70,000 bytes counts for its first 65,600.
    std::string want = was;
    const std::size_t taken = std::min<std::size_t>(k.file.size(), buffer_bytes);
    want.replace(0, taken, k.file.substr(0, taken));
    EXPECT_TRUE(same_bytes(want, buffer()));
    EXPECT_TRUE(same_bytes(guard, bytes_at(m.pc(), std::uint32_t{next.ax} * 16, guard.size())))
        << "a byte was read past the buffer";

    blank_palette();
    show_picture();
    // One frame comes from blanking and one from the colour load at the end of show_picture. The
    // pixels are copied while the palette is black, so no frame shows new pixels in old colours.
    ASSERT_EQ(m.display.frames.size(), 2u);
    EXPECT_TRUE(same_bytes(std::string(platform::screen_rgb_bytes, '\0'), m.display.frames[0])) << "first all black";
    EXPECT_TRUE(same_bytes(expected_screen(want.substr(0, pic::picture_size)), m.display.frames[1]));
  }
}

TEST_F(PictureTest, FirstPictureEmptyShowsTheBufferAsItWas) {
  start_show();
  write_file("empty.pic", "");
  load_picture("empty.pic");
  EXPECT_EQ(error_flag, 0);
  blank_palette();
  show_picture();
  ASSERT_EQ(m.display.frames.size(), 2u);
  // Nothing was loaded before, so the expected screen is taken from the buffer itself and not from
  // an assumption about fresh memory.
  EXPECT_TRUE(same_bytes(expected_screen(buffer().substr(0, pic::picture_size)), m.display.frames[1]));
}

TEST_F(PictureTest, DisplayBlanksCopiesThenColours) {
  start_show();
  write_file("a.pic", make_picture(1));
  write_file("b.pic", make_picture(2));
  load_picture("a.pic");
  blank_palette();
  show_picture();
  load_picture("b.pic");
  blank_palette();
  EXPECT_TRUE(same_bytes(make_picture(1).substr(768), screen_pixels())) << "blanking leaves video memory alone";
  for (const platform::DacColour& c : m.pc().vga().dac) EXPECT_EQ(c, (platform::DacColour{0, 0, 0}));
  show_picture();
  EXPECT_TRUE(same_bytes(make_picture(2).substr(768), screen_pixels()));
  // Two rounds of blanking and showing give four full palette loads, and the mode is set just
  // once.
  EXPECT_EQ(m.display.events, "mode 13h\ndac 0 256\ndac 0 256\ndac 0 256\ndac 0 256\n");
  for (std::size_t i = 0; i < 768; ++i)
    EXPECT_EQ(m.pc().peek({m.pc().data_segment(), static_cast<std::uint16_t>(black_table_offset + i)}), 0);
}

TEST_F(PictureTest, FailuresSetTheirNumbers) {
  start_show();
  write_file("a.pic", make_picture(1));
  load_picture("a.pic");
  blank_palette();
  show_picture();
  const std::string screen_before = screen_pixels();
  const auto dac_before = m.pc().vga().dac;
  const std::string buffer_before = buffer();

  struct Case {
    const char* what;
    std::uint8_t failing;  // the DOS function made to fail, 0 for none
    std::string name;
    std::int16_t number;
    bool closed;
  } cases[] = {
      {"missing file", 0, "missing.pic", open_failed, false},
      {"empty name", 0, "", open_failed, false},
      {"failed read", 0x3F, "a.pic", read_failed, false},
      {"failed close", 0x3E, "a.pic", close_failed, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Returning 5 makes the chosen DOS function fail with that error code, and 0 lets the call
    // proceed. The cases with failing 0 match none of the loader's calls, whose AH values are 3Dh,
    // 3Fh and 3Eh.
    m.pc().hooks.dos_failure = [&](const Regs& in) -> std::uint16_t {
      return platform::high_byte(in.ax) == k.failing ? 5 : 0;
    };
    calls.clear();
    load_picture(k.name);
    m.pc().hooks.dos_failure = nullptr;
    EXPECT_EQ(error_flag, 1);
    EXPECT_EQ(error_number, k.number);
    bool close_called = false;
    for (const Call& c : dos_calls()) close_called |= c.in.ax == 0x3E00;
    EXPECT_EQ(close_called, k.closed) << "a file whose read failed is left to DOS to close";
    // After a failed read the buffer's contents are not checked. In the failed close case a.pic
    // has been read in full again, which puts the same bytes back.
    if (k.failing != 0x3F) {
      EXPECT_TRUE(same_bytes(buffer_before, buffer()));
    }
    // Loading touches neither video memory nor the DAC, so a failure leaves the previous picture
    // on the screen.
    EXPECT_TRUE(same_bytes(screen_before, screen_pixels()));
    EXPECT_EQ(m.pc().vga().dac, dac_before);
  }
  load_picture("a.pic");
  EXPECT_EQ(error_flag, 0) << "a good load clears the flag";
  EXPECT_EQ(error_number, 0);
}

TEST_F(PictureTest, LongestNameStaysInItsStorage) {
  start_show();
  const std::string name(255, 'p');
  write_file(name, make_picture(1));
  const std::uint16_t ds = m.pc().data_segment();
  // The name's storage is 256 bytes, 255 characters and a NUL. The marks just behind it reveal a
  // write that goes too far.
  for (std::uint16_t i = 0; i < 16; ++i) m.pc().poke({ds, static_cast<std::uint16_t>(name_offset + 256 + i)}, 'z');
  load_picture(name);
  EXPECT_EQ(error_flag, 0) << "a name of 255 characters is handed to DOS whole";
  // Cutting the longer name to 255 characters gives the name of the existing file, so the open
  // succeeds.
  load_picture(name + "tail");
  EXPECT_EQ(error_flag, 0) << "a longer name is cut to 255 characters";
  EXPECT_EQ(m.pc().peek({ds, static_cast<std::uint16_t>(name_offset + 255)}), 0);
  EXPECT_EQ(m.pc().peek({ds, static_cast<std::uint16_t>(name_offset + 256)}), 'z');
}

// read_blocks on its own, for any destination and size: every read fits its
// segment and is at most 65,535 bytes, and the bytes land in order.
TEST_F(PictureTest, ReadBlocksFitsEveryReadInItsSegment) {
  // Longer than the largest request, 2 * 65,536 + 1,000 = 132,072 bytes, so no read is cut short
  // by the end of the file.
  const std::string data = pattern(3 * 65536, 9);
  write_file("data", data);
  // The offsets exercise the normalising step. For 0x25 and one block, the segment moves up by 2
  // and the offset becomes 5, so the first read is 65,531 bytes and the second takes the remaining
  // 5.
  struct Case {
    std::uint16_t offset;
    std::uint16_t blocks;
    std::uint16_t remainder;
  } cases[] = {
      {0, 0, 768}, {0, 1, 768}, {0, 1, 0}, {0x25, 1, 0}, {0, 2, 0}, {7, 2, 1000}, {0xFFF0, 0, 100}, {15, 0, 65535},
  };
  const std::uint16_t segment = 0x2000;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << k.offset << ", " << k.blocks << " blocks, " << k.remainder);
    // The filled range reaches well past both ends of every destination, so the 16 bytes before
    // and after it show any stray write.
    std::fill(m.pc().memory().begin() + 0x1F000, m.pc().memory().begin() + 0x60000, std::uint8_t{0xEE});
    Regs r{.ax = 0x3D00, .dx = 0x8000, .ds = m.pc().data_segment()};
    // Five bytes, so that the literal's NUL ends the name for DOS.
    m.pc().write({r.ds, r.dx}, std::span(reinterpret_cast<const std::uint8_t*>("data"), 5));
    platform::intr(platform::dos_interrupt, r);
    ASSERT_FALSE(r.flags & platform::carry_flag);
    calls.clear();
    read_blocks(r.ax, segment, k.offset, k.blocks, k.remainder);
    EXPECT_EQ(error_flag, 0);
    EXPECT_EQ(error_number, 0);

    const std::size_t total = std::size_t{k.blocks} * 65536 + k.remainder;
    const std::uint32_t start = std::uint32_t{segment} * 16 + k.offset;
    EXPECT_TRUE(same_bytes(data.substr(0, total), bytes_at(m.pc(), start, total)));
    EXPECT_TRUE(same_bytes(std::string(16, '\xEE'), bytes_at(m.pc(), start + total, 16)));
    EXPECT_TRUE(same_bytes(std::string(16, '\xEE'), bytes_at(m.pc(), start - 16, 16)));
    // Together with the comparison of contents, the sum shows that the reads ask for exactly the
    // total, with no overlap and nothing extra.
    std::size_t requested = 0;
    for (const Call& c : dos_calls()) {
      EXPECT_EQ(c.in.ax, 0x3F00);
      EXPECT_LE(c.in.cx, 65535);
      EXPECT_LE(std::uint32_t{c.in.dx} + c.in.cx, 65536u) << "a read crosses its segment's end";
      requested += c.in.cx;
    }
    EXPECT_EQ(requested, total);
    // read_blocks leaves the handle open, so each case closes its own.
    Regs close{.ax = 0x3E00, .bx = r.ax};
    platform::intr(platform::dos_interrupt, close);
  }
}

}  // namespace
}  // namespace slideshow

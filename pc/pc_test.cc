/*
 * Checks the emulated PC from the side of a program running on it. Most tests fill a Regs, raise
 * an interrupt and look at the returned registers, the emulated memory and what the fake devices
 * recorded. intr() is given no machine and reaches the one in force, so each test builds its
 * FakePc before the first call. The small helpers wrap single DOS calls, and the file tests work
 * on real files in scratch directories.
 */
#include "pc/pc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/files/dos_file.h"
#include "testing/files.h"
#include "testing/pc_fakes.h"
#include "testing/recording_files.h"

using platform::Address;
using platform::carry_flag;
using platform::dos_interrupt;
using platform::Regs;
using platform::zero_flag;
using testing_support::FakePc;
using testing_support::InDirectory;
using testing_support::ScratchDir;
using testing_support::write_file;

namespace {

// Puts `text` and a NUL at data_segment:offset, for a DOS call's DS:DX.
Address put_name(FakePc& m, const std::string& text, std::uint16_t offset = 0x100) {
  // Each name overwrites the last one at the default offset; that does no harm, as the open call
  // reads the name before it returns.
  Address at{m.pc().data_segment(), offset};
  m.pc().write(at, std::span(reinterpret_cast<const std::uint8_t*>(text.c_str()), text.size() + 1));
  return at;
}

// `r` is a copy: the caller's registers stay as they were, and the answer is the return value. Any
// AX already in `r` is replaced.
Regs dos_call(std::uint16_t ax, Regs r = {}) {
  r.ax = ax;
  platform::intr(dos_interrupt, r);
  return r;
}

Regs open_file(FakePc& m, const std::string& name, std::uint8_t access = 0) {
  Address at = put_name(m, name);
  Regs r;
  r.ds = at.segment;
  r.dx = at.offset;
  // The access goes in AL beside the function number: access 1 makes AX = 3D01h.
  return dos_call(static_cast<std::uint16_t>(0x3D00 | access), r);
}

Regs read_file(std::uint16_t handle, Address to, std::uint16_t count) {
  Regs r;
  r.bx = handle;
  r.cx = count;
  r.ds = to.segment;
  r.dx = to.offset;
  return dos_call(0x3F00, r);
}

Regs close_file(std::uint16_t handle) {
  Regs r;
  r.bx = handle;
  return dos_call(0x3E00, r);
}

// Pc::read wraps offsets, so a range that passes FFFFh goes on from 0000h of the same segment.
std::string memory_at(FakePc& m, Address from, std::size_t count) {
  std::string s(count, '\0');
  m.pc().read(from, std::span(reinterpret_cast<std::uint8_t*>(s.data()), count));
  return s;
}

TEST(PcMemory, RealModeAddressing) {
  FakePc m;
  // 1234h * 16 is 12340h, and the offset adds 10h.
  EXPECT_EQ(platform::Pc::linear({0x1234, 0x0010}), 0x12350u);
  EXPECT_EQ(platform::Pc::linear({0xFFFF, 0x0010}), 0x00000u);  // past 1 MiB wraps to 0
  m.pc().poke({0x2000, 0x0005}, 0xAB);
  // 2000h:0005h and 1FFFh:0015h both come to 20005h.
  EXPECT_EQ(m.pc().peek({0x1FFF, 0x0015}), 0xAB);  // the same byte by another name

  // Offsets wrap within their segment, as a 16-bit offset register does.
  const std::uint8_t bytes[] = {1, 2, 3, 4};
  m.pc().write({0x3000, 0xFFFE}, bytes);
  EXPECT_EQ(m.pc().peek({0x3000, 0xFFFF}), 2);
  EXPECT_EQ(m.pc().peek({0x3000, 0x0000}), 3);
  EXPECT_EQ(m.pc().peek({0x3000, 0x0001}), 4);
  // 4000h:0000h is the address right after 3000h:FFFFh, where the third byte would land without
  // the wrap.
  EXPECT_EQ(m.pc().peek({0x4000, 0x0000}), 0);  // not past the segment
}

TEST(PcDos, AllocatesConventionalMemoryFirstFit) {
  FakePc m;
  const std::uint16_t free_at_start = m.pc().largest_free_block();
  Regs a = dos_call(0x4800, Regs{.bx = 4100});
  ASSERT_FALSE(a.flags & carry_flag);
  EXPECT_GE(a.ax, m.pc().data_segment() + 0x1000) << "above the program's own data segment";
  Regs b = dos_call(0x4800, Regs{.bx = 16});
  ASSERT_FALSE(b.flags & carry_flag);
  EXPECT_EQ(b.ax, a.ax + 4100) << "the next block follows the first";
  // 4,100 and 16 paragraphs are gone, and the blocks lie together, so what is left is still one
  // piece.
  EXPECT_EQ(m.pc().largest_free_block(), free_at_start - 4116);

  // FFFFh paragraphs is almost the whole 1 MiB, more than can ever lie below A000h. The refusal
  // must report the free size in BX.
  Regs too_big = dos_call(0x4800, Regs{.bx = 0xFFFF});
  EXPECT_TRUE(too_big.flags & carry_flag);
  EXPECT_EQ(too_big.ax, 8);  // insufficient memory
  EXPECT_EQ(too_big.bx, free_at_start - 4116) << "BX tells the largest block there is";
}

TEST(PcDos, ConventionalTopLimitsWhatIsLeft) {
  FakePc probe;
  const std::uint16_t first_free = static_cast<std::uint16_t>(probe.pc().data_segment() + 0x1000);
  // The top is set 4,099 paragraphs above the first free segment, one short of the 4,100 asked for
  // below. The calls must reach this machine and not `probe`, which serves only to find that
  // segment.
  FakePc m(platform::PcConfig{.conventional_top = static_cast<std::uint16_t>(first_free + 4099)});
  EXPECT_EQ(m.pc().largest_free_block(), 4099);
  Regs r = dos_call(0x4800, Regs{.bx = 4100});
  EXPECT_TRUE(r.flags & carry_flag);
  EXPECT_EQ(r.bx, 4099);
  // An exact fit succeeds, which also shows that the refused call took nothing.
  EXPECT_FALSE(dos_call(0x4800, Regs{.bx = 4099}).flags & carry_flag);
}

TEST(PcDos, FilesThroughHandles) {
  ScratchDir dir;
  write_file(dir.file("pics.fil"), "0123456789");
  FakePc m;
  Regs opened = open_file(m, dir.file("pics.fil"));
  ASSERT_FALSE(opened.flags & carry_flag) << opened.ax;
  const std::uint16_t handle = opened.ax;
  EXPECT_GE(handle, 5) << "0 to 4 are DOS's own devices";

  Address buffer{0x3000, 0x0010};
  Regs r = read_file(handle, buffer, 4);
  ASSERT_FALSE(r.flags & carry_flag);
  EXPECT_EQ(r.ax, 4);
  EXPECT_EQ(memory_at(m, buffer, 4), "0123");
  // The file position carries over: four of the ten bytes are read, so 100 asked for gives the
  // remaining six.
  r = read_file(handle, buffer, 100);  // up to the end of the file
  EXPECT_FALSE(r.flags & carry_flag);
  EXPECT_EQ(r.ax, 6);
  // The seventh byte is still zero from the start, so the read wrote nothing past the six bytes it
  // reports.
  EXPECT_EQ(memory_at(m, buffer, 7), std::string("456789\0", 7));
  r = read_file(handle, buffer, 100);  // at the end: success, nothing moved
  EXPECT_FALSE(r.flags & carry_flag);
  EXPECT_EQ(r.ax, 0);

  EXPECT_FALSE(close_file(handle).flags & carry_flag);
  Regs again = close_file(handle);
  EXPECT_TRUE(again.flags & carry_flag);
  EXPECT_EQ(again.ax, 6);  // invalid handle
  Regs stale = read_file(handle, buffer, 1);
  EXPECT_TRUE(stale.flags & carry_flag);
  EXPECT_EQ(stale.ax, 6);
  Regs never = read_file(0, buffer, 1);  // standard input is not this PC's to read
  EXPECT_TRUE(never.flags & carry_flag);
  EXPECT_EQ(never.ax, 6);
}

TEST(PcDos, ReadWrapsWithinItsSegment) {
  ScratchDir dir;
  std::string data;
  for (int i = 0; i < 32; ++i) data.push_back(static_cast<char>('A' + i));
  write_file(dir.file("data"), data);
  FakePc m;
  Regs opened = open_file(m, dir.file("data"));
  ASSERT_FALSE(opened.flags & carry_flag);
  // FFF0h leaves 16 bytes in the segment, so the other 16 go to its start.
  Regs r = read_file(opened.ax, {0x3000, 0xFFF0}, 32);
  EXPECT_EQ(r.ax, 32);
  EXPECT_EQ(memory_at(m, {0x3000, 0xFFF0}, 16), data.substr(0, 16));
  EXPECT_EQ(memory_at(m, {0x3000, 0x0000}, 16), data.substr(16));
  // The first byte beyond the segment, where an unwrapped read would have gone on.
  EXPECT_EQ(m.pc().peek({0x4000, 0x0000}), 0);
}

TEST(PcDos, OpenFailuresGiveDosErrorNumbers) {
  ScratchDir dir;
  mkdir(dir.file("sub").c_str(), 0755);
  write_file(dir.file("file"), "x");
  // The empty name does end in a NUL, so its error comes from opening the file and not from
  // reading the name. Write-only is refused before the host file is touched.
  struct Case {
    std::string name;
    std::uint8_t access;
    std::uint16_t error;
  } cases[] = {
      {dir.file("missing"), 0, 2},       // file not found
      {dir.file("file/below"), 0, 3},    // path not found
      {dir.file("sub"), 0, 5},           // a directory is no file: access denied
      {"", 0, 5},                        // nor is the current directory
      {"q:\\pics.fil", 0, 3},          // an unmapped drive (wine maps Z: to /)
      {dir.file("file"), 1, 12},         // write-only is not an access this PC gives
  };
  FakePc m;
  for (const Case& k : cases) {
    Regs r = open_file(m, k.name, k.access);
    EXPECT_TRUE(r.flags & carry_flag) << k.name;
    EXPECT_EQ(r.ax, k.error) << k.name;
  }
}

TEST(PcDos, NameMustEndWithinItsSegment) {
  FakePc m;
  const std::uint16_t ds = m.pc().data_segment();
  // `off` is 16 bits wide and becomes 0 after FFFFh, which ends the loop after sixteen bytes.
  for (std::uint16_t off = 0xFFF0; off != 0; ++off) m.pc().poke({ds, off}, 'a');
  m.pc().poke({static_cast<std::uint16_t>(ds + 0x1000), 0}, 0);  // a NUL just past the segment is not the name's
  Regs r;
  r.ds = ds;
  r.dx = 0xFFF0;
  r = dos_call(0x3D00, r);
  EXPECT_TRUE(r.flags & carry_flag);
  // Error 3 shows that the name itself was refused. Had the search wrapped to offset 0 or run into
  // the next segment, it would have found a NUL, and sixteen letters naming no file would give
  // error 2.
  EXPECT_EQ(r.ax, 3);
}

TEST(PcDos, DosNamesOnTheHost) {
  ScratchDir dir;
  mkdir(dir.file("PICS").c_str(), 0755);
  write_file(dir.file("PICS/SUNSET.PIC"), "sun");
  // The name opened below is relative, so the scratch directory has to be the current one.
  InDirectory in(dir.path());
  FakePc m;
  // Lower case and a backslash must find PICS/SUNSET.PIC on the host.
  Regs r = open_file(m, "pics\\sunset.pic");
  ASSERT_FALSE(r.flags & carry_flag) << r.ax;
  Regs got = read_file(r.ax, {0x3000, 0}, 3);
  EXPECT_EQ(got.ax, 3);
  EXPECT_EQ(memory_at(m, {0x3000, 0}, 3), "sun");
}

TEST(PcDos, HooksSeeAndBreakCalls) {
  ScratchDir dir;
  write_file(dir.file("a"), "abc");
  FakePc m;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> seen;  // AX in, AX out
  m.pc().hooks.trace = [&](std::uint8_t number, const Regs& in, const Regs& out) {
    if (number == dos_interrupt) seen.emplace_back(in.ax, out.ax);
  };
  // Only function 3Fh fails, so the open before it succeeds and gives the read a real handle.
  m.pc().hooks.dos_failure = [](const Regs& in) -> std::uint16_t { return platform::high_byte(in.ax) == 0x3F ? 161 : 0; };
  Regs opened = open_file(m, dir.file("a"));
  ASSERT_FALSE(opened.flags & carry_flag);
  Regs r = read_file(opened.ax, {0x3000, 0}, 3);
  EXPECT_TRUE(r.flags & carry_flag);
  EXPECT_EQ(r.ax, 161);
  EXPECT_EQ(m.pc().peek({0x3000, 0}), 0) << "a failed call does nothing";
  // Two calls, two entries: the trace is told of the failed call as well.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, 0x3D00);
  EXPECT_EQ(seen[0].second, opened.ax);
  EXPECT_EQ(seen[1], std::make_pair(std::uint16_t{0x3F00}, std::uint16_t{161}));
}

TEST(PcDos, FilesLeftOpenAreClosedAtTheEnd) {
  ScratchDir dir;
  write_file(dir.file("a"), "abc");
  testing_support::RecordingFiles files;
  // Set up outside the inner block, so the recorder is still in use when the machine's destructor
  // closes its files.
  platform::UseFileOps use(files);
  {
    FakePc m;
    ASSERT_FALSE(open_file(m, dir.file("a")).flags & carry_flag);
    Regs second = open_file(m, dir.file("a"));
    ASSERT_FALSE(second.flags & carry_flag);
    close_file(second.ax);
    // Only the second handle has been closed by the program; the first is left open on purpose.
    EXPECT_EQ(files.calls(testing_support::FileCall::close), 1);
  }
  EXPECT_EQ(files.calls(testing_support::FileCall::open), 2);
  // The one close added since then is the destructor's. Had it closed the second handle again, the
  // count would be 3.
  EXPECT_EQ(files.calls(testing_support::FileCall::close), 2);
}

TEST(PcDos, DirectConsoleOutput) {
  FakePc m;
  // Function 06h writes the single character in DL, so the text takes one call for each.
  for (char c : std::string("Hi\r\n")) dos_call(0x0600, Regs{.dx = static_cast<std::uint8_t>(c)});
  EXPECT_EQ(m.standard_output.text, "Hi\r\n");
  Regs unknown = dos_call(0x3000);  // a function this PC does not have
  EXPECT_TRUE(unknown.flags & carry_flag);
  EXPECT_EQ(unknown.ax, 1);
}

TEST(PcVideo, ModeSetClearsTheScreen) {
  FakePc m;
  EXPECT_EQ(m.pc().vga().mode, 0x03);
  m.pc().poke({0xA000, 0x1234}, 7);
  Regs r{.ax = 0x0013};
  platform::intr(platform::video_interrupt, r);
  EXPECT_EQ(m.pc().vga().mode, 0x13);
  EXPECT_EQ(m.pc().peek({0xA000, 0x1234}), 0);
  m.pc().poke({0xA000, 0xFFFF}, 9);
  // 93h is 80h + 13h: the same mode again, without the clearing.
  r = Regs{.ax = 0x0093};  // bit 7: keep video memory
  platform::intr(platform::video_interrupt, r);
  EXPECT_EQ(m.pc().peek({0xA000, 0xFFFF}), 9);
  r = Regs{.ax = 0x0012};  // a mode this adapter does not have: nothing happens
  platform::intr(platform::video_interrupt, r);
  EXPECT_EQ(m.pc().vga().mode, 0x13);
  r = Regs{.ax = 0x0003};
  platform::intr(platform::video_interrupt, r);
  EXPECT_EQ(m.pc().vga().mode, 0x03);
  EXPECT_EQ(m.pc().peek({0xB800, 0}), ' ');
  EXPECT_EQ(m.pc().peek({0xB800, 1}), 0x07);
  // Four calls but three events: the display hears nothing of mode 12h, yet is told of a mode set
  // that repeats the current mode.
  EXPECT_EQ(m.display.events, "mode 13h\nmode 13h\nmode 03h\n");
}

TEST(PcVideo, DacBlockLoadKeepsLowSixBitsAndWraps) {
  FakePc m;
  const std::uint8_t table[] = {0x3F, 0x40, 0xFF, 1, 2, 3, 0x80, 0x7F, 0x41};
  Address at{0x3000, 0x0100};
  m.pc().write(at, table);
  // Three registers from 255 on are 255, 0 and 1.
  Regs r{.ax = 0x1012, .bx = 255, .cx = 3, .dx = at.offset, .es = at.segment};
  platform::intr(platform::video_interrupt, r);
  const auto& dac = m.pc().vga().dac;
  // Of 3Fh, 40h and FFh the low six bits are 3Fh, 0 and 3Fh.
  EXPECT_EQ(dac[255], (platform::DacColour{0x3F, 0x00, 0x3F}));
  EXPECT_EQ(dac[0], (platform::DacColour{1, 2, 3}));  // register 256 is register 0
  EXPECT_EQ(dac[1], (platform::DacColour{0x00, 0x3F, 0x01}));
  // The display is given the numbers of the call, before any wrapping.
  EXPECT_EQ(m.display.events, "dac 255 3\n");
}

TEST(PcKeyboard, KeyTestNeverTakesTheKey) {
  FakePc m;
  auto key_test = [] {
    Regs r{.ax = 0x0100};
    platform::intr(platform::keyboard_interrupt, r);
    return !(r.flags & zero_flag);
  };
  EXPECT_FALSE(key_test());
  m.keyboard.keys = 1;
  EXPECT_TRUE(key_test());
  // Asked twice, since a test that took the key would answer no the second time.
  EXPECT_TRUE(key_test());
  EXPECT_EQ(m.keyboard.keys, 1);
  m.keyboard.keys = 0;
  m.keyboard.broken = true;  // Ctrl-Break is a key like any other
  EXPECT_TRUE(key_test());
}

TEST(PcServices, DelayIsTheClocksAndConsoleIsItsOwn) {
  FakePc m;
  m.pc().delay(1000);
  m.pc().delay(250);
  EXPECT_EQ(m.clock.waits, 2);
  // The fake clock adds up the waits it is asked for: 1000 + 250.
  EXPECT_EQ(m.clock.total_ms, 1250u);
  m.pc().console_write("line\r\n");
  EXPECT_EQ(m.console.text, "line\r\n");
  // Console text and DOS standard output are separate sinks, and nothing may leak from one to the
  // other.
  EXPECT_EQ(m.standard_output.text, "");
}

}  // namespace

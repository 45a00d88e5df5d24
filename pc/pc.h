// The emulated PC under the slideshow: a 1 MiB real-mode address space, the
// VGA (video memory at A000h, 256 DAC registers), and the few DOS and BIOS
// services a DOS program of this package calls:
//
//   int 21h  AH=06h  direct console output of DL to standard output
//            AH=3Dh  open file DS:DX (ASCIIZ), AL = access (0 read, 2 read/write) -> AX handle
//            AH=3Eh  close handle BX
//            AH=3Fh  read CX bytes from handle BX to DS:DX -> AX bytes read
//            AH=48h  allocate BX paragraphs of conventional memory -> AX segment
//                    (on failure AX = 8 and BX = the largest block there is)
//            A failure sets the carry flag and puts the DOS error number in AX.
//   int 10h  AH=00h  set video mode AL (03h or 13h); clears the screen unless bit 7 of AL is set
//            AX=1012h load CX DAC registers from BX with ES:DX (three bytes each, low six bits kept)
//   int 16h  AH=01h  key test: zero flag clear while a key is waiting (Ctrl-Break counts as one,
//                    and so does a display that has failed);
//                    the key stays in the buffer
//
// Files are host files reached through platform::file_ops() with DOS names
// (dos_name.h). Memory layout, low to high: DOS itself, the program's own
// fixed block (its PSP, code and a 64 KiB data segment, all zero at start),
// then free conventional memory up to `conventional_top`, from which
// function 48h allocates.
//
// One Pc is in force at a time (set_pc); intr() and the program's services
// reach it through pc().
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "pc/devices.h"
#include "pc/display.h"
#include "pc/regs.h"

namespace platform {

inline constexpr std::uint32_t memory_size = 0x100000;  // 1 MiB
inline constexpr std::uint16_t video_segment = 0xA000;

struct PcDevices {
  Display& display;
  Keyboard& keyboard;
  Clock& clock;
  TextSink& console;          // the text screen: the program's console output
  TextSink& standard_output;  // DOS standard output (function 06h)
};

struct PcConfig {
  // The first segment above conventional memory. A lower value leaves less
  // for function 48h (a test can leave too little for a buffer).
  std::uint16_t conventional_top = video_segment;
};

// Lets a test watch or break the DOS services.
struct ServiceHooks {
  // Asked before every DOS call (int 21h); a nonzero answer makes the call
  // fail at once, with the carry flag set and that number in AX.
  std::function<std::uint16_t(const Regs& in)> dos_failure;
  // Told after every interrupt of the registers it was given and left.
  std::function<void(std::uint8_t number, const Regs& in, const Regs& out)> trace;
};

class Pc {
 public:
  explicit Pc(PcDevices devices, PcConfig config = {});
  // Closes every file the program left open, as DOS does at program end.
  ~Pc();
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  void interrupt(std::uint8_t number, Regs& r);

  // Memory. Offsets wrap within their segment and addresses within 1 MiB,
  // as a real-mode CPU addresses them.
  static std::uint32_t linear(Address a);
  std::uint8_t peek(Address a) const;
  void poke(Address a, std::uint8_t value);
  void write(Address to, std::span<const std::uint8_t> bytes);
  void read(Address from, std::span<std::uint8_t> bytes) const;
  // A byte-by-byte string move of `count` bytes (count at most 65,536).
  void move(Address to, Address from, std::uint32_t count);
  std::span<std::uint8_t> memory() { return memory_; }

  // The program's data segment: 64 KiB of its own, zero at start.
  std::uint16_t data_segment() const { return data_segment_; }
  // The largest block function 48h can give now, in paragraphs.
  std::uint16_t largest_free_block() const;

  const Vga& vga() const { return vga_; }

  // Services a program calls directly rather than through an interrupt.
  void delay(std::uint16_t ms);                 // a busy wait; leaves the keyboard alone
  void console_write(std::string_view text);    // text at the console's cursor
  bool break_pressed();                         // Ctrl-Break has been pressed

  ServiceHooks hooks;

 private:
  void dos(Regs& r);
  void video(Regs& r);
  void keyboard_service(Regs& r);
  bool dos_open(Regs& r);
  bool dos_close(Regs& r);
  bool dos_read(Regs& r);
  bool dos_allocate(Regs& r);
  void set_mode(std::uint8_t mode, bool clear);
  void load_dac(std::uint16_t first, std::uint16_t count, Address table);

  struct Block {
    std::uint16_t segment;
    std::uint16_t paragraphs;
  };

  PcDevices devices_;
  std::vector<std::uint8_t> memory_;
  Vga vga_;
  std::uint16_t data_segment_;
  std::uint16_t first_free_segment_;
  std::uint16_t conventional_top_;
  std::vector<Block> blocks_;            // allocated by 48h, in address order
  std::set<std::int16_t> open_handles_;  // opened through 3Dh and not yet closed
};

// The Pc in force; the program must have put one in.
Pc& pc();
// Puts `machine` in force (nullptr: none) and returns the previous one.
Pc* set_pc(Pc* machine);

}  // namespace platform

// The register record of a software interrupt call, and the call itself.
//
// The emulated PC has no CPU: the program is native code, and only its view
// of memory and of the DOS and BIOS services is a PC's. A caller stores the
// input registers a service needs in a Regs record, raises the interrupt with
// intr(), and finds every register and the flags word as the service left
// them in the same record.
#pragma once

#include <cstdint>

namespace platform {

// Ten 16-bit words in the order ax, bx, cx, dx, bp, si, di, ds, es, flags.
struct Regs {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
  std::uint16_t bp = 0;
  std::uint16_t si = 0;
  std::uint16_t di = 0;
  std::uint16_t ds = 0;
  std::uint16_t es = 0;
  std::uint16_t flags = 0;
};

inline constexpr std::uint16_t carry_flag = 0x0001;  // a DOS call failed
inline constexpr std::uint16_t zero_flag = 0x0040;   // the keyboard's "no key waiting"

// The software interrupts the emulated PC serves.
inline constexpr std::uint8_t video_interrupt = 0x10;
inline constexpr std::uint8_t keyboard_interrupt = 0x16;
inline constexpr std::uint8_t dos_interrupt = 0x21;

// The halves of a word register (AH and AL are the halves of AX).
constexpr std::uint8_t high_byte(std::uint16_t word) { return static_cast<std::uint8_t>(word >> 8); }
constexpr std::uint8_t low_byte(std::uint16_t word) { return static_cast<std::uint8_t>(word & 0xFF); }
constexpr std::uint16_t make_word(std::uint8_t high, std::uint8_t low) {
  return static_cast<std::uint16_t>(high << 8 | low);
}

// A real-mode address: linear address = segment * 16 + offset.
struct Address {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

// Raises software interrupt `number` on the PC in force (see pc.h): the
// service reads the registers it needs from `r` and stores every register
// and the flags back into it.
void intr(std::uint8_t number, Regs& r);

}  // namespace platform

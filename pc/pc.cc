/*
 * Runs a program's interrupts against one flat byte array and the host's devices. interrupt()
 * picks a service by number; the service takes its arguments from the Regs, works on memory_, the
 * files or the devices, and leaves its answer in the same Regs. Program addresses go through
 * linear(), and the VGA's view of video memory is a span over the same array, so a poke at A000h
 * changes what the display reads. A Pc must be in force through set_pc() before intr() is called.
 */
#include "pc/pc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files/dos_file.h"
#include "platform/files/dos_name.h"

namespace platform {
namespace {

// Where things sit in conventional memory, in paragraphs.
constexpr std::uint16_t program_segment = 0x0800;     // the program's PSP; DOS lies below it
// With these sizes the data segment is 0800h + 10h + 400h = 0C10h, and free memory starts at
// 1C10h.
constexpr std::uint16_t psp_paragraphs = 0x0010;
constexpr std::uint16_t code_paragraphs = 0x0400;
constexpr std::uint16_t data_paragraphs = 0x1000;     // one whole 64 KiB data segment
constexpr std::uint16_t text_segment = 0xB800;        // video memory of mode 03h
constexpr std::size_t text_screen_bytes = 80 * 25 * 2;

// DOS error numbers of the services below.
constexpr std::uint16_t invalid_function = 1;
constexpr std::uint16_t insufficient_memory = 8;
constexpr std::uint16_t invalid_access_code = 12;

// Borrowed, not owned: ~Pc() clears it if it still points at the machine being destroyed.
Pc* in_force = nullptr;

}  // namespace

// The members are initialised in the order pc.h declares them, and each segment is worked out from
// the one before. The clamp keeps the top between the first free segment, which leaves nothing to
// allocate, and A000h, so no block reaches video memory.
Pc::Pc(PcDevices devices, PcConfig config)
    : devices_(devices),
      memory_(memory_size, 0),
      data_segment_(program_segment + psp_paragraphs + code_paragraphs),
      first_free_segment_(static_cast<std::uint16_t>(data_segment_ + data_paragraphs)),
      conventional_top_(std::clamp(config.conventional_top, first_free_segment_, video_segment)) {
  // The vector is not resized after this, so the span stays valid as long as the Pc.
  vga_.memory = std::span<const std::uint8_t>(memory_).subspan(std::size_t{video_segment} * 16, 0x10000);
}

Pc::~Pc() {
  for (std::int16_t handle : open_handles_) file_ops().close(handle);
  if (in_force == this) in_force = nullptr;
}

// The sum can reach 10FFEFh; the remainder brings what lies past 1 MiB back to the bottom.
std::uint32_t Pc::linear(Address a) { return (std::uint32_t{a.segment} * 16 + a.offset) % memory_size; }

std::uint8_t Pc::peek(Address a) const { return memory_[linear(a)]; }

void Pc::poke(Address a, std::uint8_t value) { memory_[linear(a)] = value; }

// The cast to 16 bits does the wrapping: from offset FFFEh the third byte lands at 0000h.
void Pc::write(Address to, std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i)
    poke({to.segment, static_cast<std::uint16_t>(to.offset + i)}, bytes[i]);
}

void Pc::read(Address from, std::span<std::uint8_t> bytes) const {
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = peek({from.segment, static_cast<std::uint16_t>(from.offset + i)});
}

// Runs upwards, so overlapping ranges matter: with `to` one above `from`, the first byte is copied
// through the whole run.
void Pc::move(Address to, Address from, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i)
    poke({to.segment, static_cast<std::uint16_t>(to.offset + i)},
         peek({from.segment, static_cast<std::uint16_t>(from.offset + i)}));
}

// Measures the gap before each block, then the tail. Blocks must be in order and apart, or the
// unsigned subtraction would wrap to a huge gap.
std::uint16_t Pc::largest_free_block() const {
  std::uint32_t cursor = first_free_segment_;
  std::uint32_t largest = 0;
  for (const Block& b : blocks_) {
    largest = std::max(largest, b.segment - cursor);
    cursor = std::uint32_t{b.segment} + b.paragraphs;
  }
  largest = std::max(largest, conventional_top_ > cursor ? conventional_top_ - cursor : 0);
  return static_cast<std::uint16_t>(largest);
}

void Pc::interrupt(std::uint8_t number, Regs& r) {
  const Regs in = r;
  switch (number) {
    case dos_interrupt: dos(r); break;
    case video_interrupt: video(r); break;
    case keyboard_interrupt: keyboard_service(r); break;
    default: break;  // nothing answers: the registers come back as they went
  }
  if (hooks.trace) hooks.trace(number, in, r);
}

// A service reports success by its return value, and the carry flag is settled once at the end.
// Function 06h returns early and leaves carry as the caller had it.
void Pc::dos(Regs& r) {
  std::uint16_t failure = hooks.dos_failure ? hooks.dos_failure(r) : 0;
  bool ok = false;
  if (failure == 0) {
    switch (high_byte(r.ax)) {
      case 0x06:
        // DL = FFh asks for input, which this console has none of.
        if (low_byte(r.dx) != 0xFF) {
          char c = static_cast<char>(low_byte(r.dx));
          devices_.standard_output.write(std::string_view(&c, 1));
        }
        r.ax = make_word(0x06, low_byte(r.dx));
        r.flags |= zero_flag;
        return;
      case 0x3D: ok = dos_open(r); break;
      case 0x3E: ok = dos_close(r); break;
      case 0x3F: ok = dos_read(r); break;
      case 0x48: ok = dos_allocate(r); break;
      default: r.ax = invalid_function; break;
    }
  } else {
    r.ax = failure;
  }
  if (ok)
    r.flags &= static_cast<std::uint16_t>(~carry_flag);
  else
    r.flags |= carry_flag;
}

bool Pc::dos_open(Regs& r) {
  // The name must end in a NUL within its segment; nothing beyond is read.
  std::string name;
  // DX = FFF0h leaves room for 16 bytes; DX = 0 gives 65,536, too many for 16 bits.
  std::uint32_t room = 0x10000u - r.dx;
  std::uint32_t i = 0;
  for (; i < room; ++i) {
    std::uint8_t c = peek({r.ds, static_cast<std::uint16_t>(r.dx + i)});
    if (c == 0) break;
    name.push_back(static_cast<char>(c));
  }
  if (i == room) {
    r.ax = dos_path_not_found;
    return false;
  }
  DosAccess access;
  switch (low_byte(r.ax) & 0x07) {
    case 0: access = DosAccess::read_only; break;
    case 2: access = DosAccess::read_write; break;
    default: r.ax = invalid_access_code; return false;
  }
  std::int16_t handle = 0;
  if (std::int16_t err = file_ops().open(name, access, handle)) {
    r.ax = static_cast<std::uint16_t>(err);
    return false;
  }
  open_handles_.insert(handle);
  r.ax = static_cast<std::uint16_t>(handle);
  return true;
}

bool Pc::dos_close(Regs& r) {
  auto handle = static_cast<std::int16_t>(r.bx);
  // Erased before the close, so a handle whose close fails is not closed again by the destructor.
  if (open_handles_.erase(handle) == 0) {
    r.ax = dos_bad_handle;
    return false;
  }
  if (std::int16_t err = file_ops().close(handle)) {
    r.ax = static_cast<std::uint16_t>(err);
    return false;
  }
  return true;
}

bool Pc::dos_read(Regs& r) {
  auto handle = static_cast<std::int16_t>(r.bx);
  if (!open_handles_.contains(handle)) {
    r.ax = dos_bad_handle;
    return false;
  }
  std::vector<std::uint8_t> data(r.cx);
  std::size_t total = 0;
  std::int16_t err = 0;
  // A host read may come back short before the end of the file (a pipe);
  // a DOS read of a file does not.
  while (total < data.size()) {
    std::size_t done = 0;
    err = file_ops().read(handle, data.data() + total, data.size() - total, done);
    if (err || done == 0) break;
    total += done;
  }
  // Bytes read before an error still reach memory, though AX then holds the error number and not a
  // count.
  write({r.ds, r.dx}, std::span(data).first(total));
  if (err) {
    r.ax = static_cast<std::uint16_t>(err);
    return false;
  }
  r.ax = static_cast<std::uint16_t>(total);
  return true;
}

bool Pc::dos_allocate(Regs& r) {
  // First fit in address order.
  std::uint32_t cursor = first_free_segment_;
  auto at = blocks_.begin();
  for (; at != blocks_.end(); ++at) {
    if (at->segment - cursor >= r.bx) break;
    cursor = std::uint32_t{at->segment} + at->paragraphs;
  }
  // Reaching the end means no gap between blocks was large enough, so only the space above the
  // last one is left to try.
  if (at == blocks_.end() && (conventional_top_ < cursor || conventional_top_ - cursor < r.bx)) {
    r.bx = largest_free_block();
    r.ax = insufficient_memory;
    return false;
  }
  // Inserting before `at` keeps the address order that both walks over the blocks rely on.
  blocks_.insert(at, Block{static_cast<std::uint16_t>(cursor), r.bx});
  r.ax = static_cast<std::uint16_t>(cursor);
  return true;
}

void Pc::video(Regs& r) {
  if (high_byte(r.ax) == 0x00) {
    std::uint8_t al = low_byte(r.ax);
    // AL = 93h asks for mode 13h with video memory kept.
    set_mode(al & 0x7F, (al & 0x80) == 0);
  } else if (r.ax == 0x1012) {
    load_dac(r.bx, r.cx, {r.es, r.dx});
  }
}

void Pc::set_mode(std::uint8_t mode, bool clear) {
  // An adapter ignores a mode it does not have.
  if (mode != 0x03 && mode != 0x13) return;
  vga_.mode = mode;
  if (clear) {
    if (mode == 0x13) {
      std::fill_n(memory_.begin() + std::size_t{video_segment} * 16, 0x10000, std::uint8_t{0});
    } else {
      std::size_t base = std::size_t{text_segment} * 16;
      for (std::size_t i = 0; i < text_screen_bytes; i += 2) {
        memory_[base + i] = ' ';
        memory_[base + i + 1] = 0x07;  // light grey on black
      }
    }
  }
  devices_.display.mode_set(vga_);
}

void Pc::load_dac(std::uint16_t first, std::uint16_t count, Address table) {
  // The DAC's register index is eight bits wide: a long block wraps round.
  for (std::uint32_t i = 0; i < count; ++i) {
    DacColour& c = vga_.dac[(first + i) & 0xFF];
    for (std::uint32_t k = 0; k < 3; ++k)
      c[k] = peek({table.segment, static_cast<std::uint16_t>(table.offset + i * 3 + k)}) & 0x3F;
  }
  // Both numbers go out unwrapped, so first + count can pass 256 and the display must wrap them
  // itself.
  devices_.display.dac_loaded(vga_, first, count);
}

void Pc::keyboard_service(Regs& r) {
  std::uint8_t ah = high_byte(r.ax);
  if (ah != 0x01 && ah != 0x11) return;
  // Pumped first, so a key or a failure that the display finds now already counts in this test.
  devices_.display.pump(vga_);
  // A display that can no longer show the pictures ends the show as a key does.
  if (devices_.keyboard.key_waiting() || devices_.keyboard.break_pressed() || !devices_.display.failure().empty()) {
    r.flags &= static_cast<std::uint16_t>(~zero_flag);
    r.ax = 0;  // the key's code is not known without taking it
  } else {
    r.flags |= zero_flag;
  }
}

void Pc::delay(std::uint16_t ms) {
  // Lets a window show what the program has just drawn before the clock sleeps.
  devices_.display.pump(vga_);
  devices_.clock.wait(ms);
  devices_.display.pump(vga_);
}

void Pc::console_write(std::string_view text) { devices_.console.write(text); }

bool Pc::break_pressed() { return devices_.keyboard.break_pressed(); }

Pc& pc() {
  if (!in_force) {
    std::fputs("internal error: no emulated PC in force\n", stderr);
    std::abort();
  }
  return *in_force;
}

// Returning the previous machine lets a caller put it back afterwards. Ownership does not change
// hands.
Pc* set_pc(Pc* machine) {
  Pc* previous = in_force;
  in_force = machine;
  return previous;
}

void intr(std::uint8_t number, Regs& r) { pc().interrupt(number, r); }

}  // namespace platform

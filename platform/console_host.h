// Inside the platform layer: what the console's hosts share
// (console_posix.cc, console_win32.cc).
#pragma once

namespace platform {

// How long the rest of an escape sequence may take to arrive. A terminal
// sends a whole sequence at once; the wait only has to cover a slow link.
inline constexpr int sequence_gap_ms = 100;

}  // namespace platform

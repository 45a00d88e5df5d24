// Reading standard input in a program that catches signals (signals.h).
//
// A program that looks at the caught-signal flag and then waits for input
// would miss a signal that came in between: the wait would go on until more
// input came. Here the ending signals are held back while the flag is
// looked at, and let in only by the wait itself, so a signal caught before
// or during the wait always ends it.
#pragma once

#include <cstddef>

namespace platform {

enum class InputRead { data, end, interrupted, failed };

// Reads what standard input has, at most `capacity` bytes, waiting as long
// as needed: `data` with `got` bytes, `end` at the end of input,
// `interrupted` when a signal was caught (signals_caught()), `failed` when
// the host read fails.
InputRead read_standard_input(char* buffer, std::size_t capacity, std::size_t& got);

}  // namespace platform

// Test-only: a small sound index file and a table of ways to damage it, one
// per kind of violation that the invariant check must find. Shared by the
// check's own tests and by those of `inx check`.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace index_check_testing {

// A two-level tree, keys A to J (D and H in the root, leaves at 1030, 2054
// and 3078), and a free list of two released nodes: 4102, then 5126.
std::string sound_file();

struct Damage {
  std::string name;
  std::function<void(std::string& file)> damage;
  std::string expected;  // a text that one of the reported problems holds
  int dups = 1;          // how the file is checked
};

const std::vector<Damage>& damages();

// Little-endian stores into a file image, for making damage.
void poke16(std::string& file, std::size_t at, int value);
void poke32(std::string& file, std::size_t at, int value);

}  // namespace index_check_testing

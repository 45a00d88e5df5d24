// What an index file still holds when its tree cannot be trusted: every
// (key, address) pair of every node that is not released, read safely (as
// the invariant check reads, so any file gives an answer).
//
// The header's free list is not trusted: a run that ended before it wrote
// the header back leaves it stale. A released node is known by its own
// mark (leftmost -2). What this cannot tell: an entry deleted just before
// an interruption (its old node still holds it) from a live one, and two
// legitimate equal pairs of a file with duplicates from one pair seen
// twice; both come back as one live pair.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "index/check.h"

namespace index_inspect {

struct SalvagedEntry {
  std::string key;
  std::int32_t address = 0;
};

struct Salvage {
  bool readable = false;
  std::string error;                   // why, when not readable
  std::vector<SalvagedEntry> entries;  // each pair once, in key order, then by address
  long found = 0;                      // pairs found in the nodes, repeats included
  long repeats = 0;                    // found more than once: dropped
  long too_long = 0;                   // keys of more than 24 bytes: dropped
};

Salvage index_salvage(IndexReader& file);
Salvage index_salvage_file(std::string_view dos_name);

}  // namespace index_inspect

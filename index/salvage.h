// What an index file still holds when its tree cannot be trusted: every
// (key, address) pair of every node that is not released, the root in the
// header block included, read with the check's bounded reading (so any file
// gives an answer). `inx salvage` builds a new file of them; `club reindex`
// takes them when neither member index is sound.
//
// A writer that ends without closing leaves an old root in the header over
// nodes already rewritten, and a stale free list, so neither is followed:
// every block is read as it lies, and a released node is known by its own
// mark (leftmost -2). What this cannot tell: an entry deleted just before an
// interruption (its old node still holds it) from a live one, and two
// legitimate equal pairs of a file with duplicates from one pair seen
// twice; both come back as one pair.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "index/check.h"

namespace index_inspect {

struct Salvage {
  std::string error;  // "" when the whole file was read, else why not
  std::set<std::pair<std::string, std::int32_t>> pairs;  // each pair once
  long found = 0;     // pairs read, repeats included
  long nodes = 0;     // nodes read, the root included
  long released = 0;  // nodes skipped as released
  long unfit = 0;     // keys longer than 24 bytes, which no key record holds
};

Salvage index_salvage(IndexReader& file);
// Opens a DOS name read-only and salvages it; `error` says when it cannot.
Salvage index_salvage_file(std::string_view dos_name);

}  // namespace index_inspect

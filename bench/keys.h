// The keys every engine is given: the same bytes, in the same orders.
//
// Two shapes of key, 8 to 24 bytes each, never holding a NUL:
//   member  names as a club's name index holds them, "SURNAME GIVENNAME"
//           in capitals, built from syllables, so that many keys share long
//           prefixes as real names do;
//   random  bytes 1 to 254, uniformly, so that keys differ early.
// Keys are made from a fixed seed per shape; a set of n keys is the first n
// made, so a smaller set is the start of a larger one. Absent keys come from
// a stream of their own that cannot meet a stored key (given names of their
// own; a byte 255).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

enum class KeyShape { member, random };

const char* shape_name(KeyShape shape);

struct Entry {
  std::string key;
  std::int32_t address;
};

struct KeySet {
  std::vector<std::string> keys;      // distinct, in the order made (a random order)
  std::vector<std::string> sorted;    // the same keys in key order
  std::vector<std::string> absent;    // keys of the same shape that are not in the set
  std::vector<std::size_t> lookup;    // indexes into keys: a second random order
  std::vector<std::size_t> removal;   // a third random order
  // A name index's entries: most keys once, about one in ten a second
  // member of an earlier name, each entry with its own data address.
  std::vector<Entry> with_duplicates;
};

// The address that entry i carries: the offset of record i in a file of
// 1238-byte member records.
std::int32_t address_of_entry(std::size_t i);

// The set of n keys of a shape; made on first use and kept.
const KeySet& key_set(KeyShape shape, std::size_t n);

// Texts for member records: a surname, a given name (each short enough for
// its field) and the key they make.
struct MemberName {
  std::string surname;
  std::string given;
  std::string key;
};
std::vector<MemberName> member_names(std::size_t n, std::uint64_t seed);

}  // namespace bench

/*
 * Makes the benchmark's keys and access orders repeatable by drawing everything from seeded
 * generators. key_set takes the first n distinct keys of a KeyStream, sorts a copy, adds absent
 * keys from a second stream, then shuffles indexes with permutation. Streams and finished sets
 * stay in function-level statics, so a larger set extends the stream that a smaller one began.
 * member_names uses the same name maker directly, without caching.
 */
#include "bench/keys.h"

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <unordered_set>

namespace bench {

namespace {

constexpr std::size_t absent_keys = 100000;

const char* const syllables[] = {
    "AB",  "AN",  "AR",  "BA",  "BE",  "BRO", "CAR", "CHA",  "DA",  "DEN", "EL",  "FER", "GAR", "HAR",
    "HEN", "IN",  "JO",  "KEL", "LA",  "LEE", "MAC", "MAR",  "MC",  "MIL", "MOR", "NEL", "O",   "PAR",
    "PE",  "RO",  "SAN", "SCH", "SON", "STE", "TER", "THOM", "VAN", "WAL", "WIL", "YOUNG"};
const char* const endings[] = {"", "", "", "SON", "TON", "LEY", "MAN", "ER", "S", "EN", "INS", "ELL", "FORD"};
const char* const given_names[] = {
    "ALICE", "ANN",    "ANNE",   "BARBARA", "BETTY",  "CAROL",   "CATHERINE", "DIANA",  "DOROTHY", "EILEEN",
    "ELLEN", "EMMA",   "GRACE",  "HELEN",   "JANE",   "JEAN",    "JOAN",      "JUDITH", "KATE",    "LINDA",
    "LUCY",  "MARGARET", "MARY", "NANCY",   "PATRICIA", "RUTH",  "SARAH",     "SUSAN",  "ALAN",    "ANDREW",
    "BRIAN", "CHARLES", "COLIN", "DAVID",   "DONALD", "EDWARD",  "FRANK",     "GEORGE", "HARRY",   "IAN",
    "JACK",  "JAMES",  "JOHN",   "KEITH",   "KEVIN",  "MARK",    "MICHAEL",   "NEIL",   "PAUL",    "PETER",
    "RICHARD", "ROBERT", "ROGER", "SIMON",  "STEPHEN", "THOMAS", "TONY",      "WALTER", "WILLIAM", "TED"};

template <class T, std::size_t n>
const T& pick(std::mt19937_64& rng, const T (&items)[n]) {
  // A plain modulo on the engine gives the same picks under every standard library; the standard
  // distributions may differ between them.
  return items[rng() % n];
}

// Absent member keys take their given names from a list of their own, and
// absent random keys hold a byte 255, which stored keys never do: no absent
// key can equal a stored one.
const char* const absent_given_names[] = {"ABIGAIL", "BERYL", "CLIVE", "DORA", "EWAN", "FLORA",
                                          "GIDEON", "HILDA", "IVOR",  "JUNE", "KIT",  "LEOPOLD"};

MemberName make_member_name(std::mt19937_64& rng, bool absent = false) {
  for (;;) {
    MemberName name;
    // Short surnames are the common ones.
    std::size_t parts = 1 + rng() % 3;
    for (std::size_t i = 0; i < parts; ++i) name.surname += pick(rng, syllables);
    name.surname += pick(rng, endings);
    name.given = absent ? pick(rng, absent_given_names) : pick(rng, given_names);
    name.key = name.surname + " " + name.given;
    // Names that do not fit are drawn again from scratch: "O ANN" has 5 characters, under the
    // minimum of 8. Each retry uses up more of rng, so changing a limit or a list changes the keys
    // that follow.
    if (name.surname.size() <= 15 && name.given.size() <= 13 && name.key.size() >= 8 && name.key.size() <= 24)
      return name;
  }
}

std::string make_random_key(std::mt19937_64& rng, bool absent = false) {
  // The length is 8 + 0..16, so 8 to 24 bytes.
  std::string key(8 + rng() % 17, '\0');
  for (char& c : key) c = static_cast<char>(1 + rng() % 254);
  if (absent) key[rng() % key.size()] = static_cast<char>(255);
  return key;
}

// The distinct keys of a shape in the order made, made as far as asked:
// the first n are the same however many are made.
class KeyStream {
 public:
  KeyStream(KeyShape shape, std::uint64_t seed, bool absent) : shape_(shape), rng_(seed), absent_(absent) {}
  // Returns every key made so far, which can be more than n, so callers needing exactly n must cut
  // it. A later, larger request may move the strings.
  const std::vector<std::string>& first(std::size_t n) {
    while (keys_.size() < n) {
      std::string key = shape_ == KeyShape::member ? make_member_name(rng_, absent_).key : make_random_key(rng_, absent_);
      // A repeated key is dropped but its draws are spent, so the sequence does not depend on how
      // the requests were split.
      if (seen_.insert(key).second) keys_.push_back(std::move(key));
    }
    return keys_;
  }

 private:
  KeyShape shape_;
  std::mt19937_64 rng_;
  bool absent_;
  std::unordered_set<std::string> seen_;
  std::vector<std::string> keys_;
};

KeyStream& stream(KeyShape shape, bool absent) {
  static std::map<std::pair<KeyShape, bool>, std::unique_ptr<KeyStream>> streams;
  auto& s = streams[{shape, absent}];
  // Adding absent (0 or 1) gives the two streams of a shape different seeds.
  if (!s) s = std::make_unique<KeyStream>(shape, (shape == KeyShape::member ? 0x484f4c56u : 0x52414e44u) + absent, absent);
  return *s;
}

std::vector<std::size_t> permutation(std::size_t n, std::uint64_t seed) {
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::mt19937_64 rng(seed);
  // Fisher-Yates shuffle: place i - 1 swaps with one of places 0 to i - 1. With n of 0 or 1
  // nothing is drawn.
  for (std::size_t i = n; i > 1; --i) std::swap(order[i - 1], order[rng() % i]);
  return order;
}

}  // namespace

const char* shape_name(KeyShape shape) { return shape == KeyShape::member ? "member" : "random"; }

// The result fits 32 bits up to i = 1734639; a million entries end at 1237998762.
std::int32_t address_of_entry(std::size_t i) { return static_cast<std::int32_t>(i * 1238); }

const KeySet& key_set(KeyShape shape, std::size_t n) {
  static std::map<std::pair<KeyShape, std::size_t>, std::unique_ptr<KeySet>> sets;
  auto& s = sets[{shape, n}];
  if (s) return *s;
  const std::vector<std::string>& made = stream(shape, false).first(n);
  s = std::make_unique<KeySet>();
  s->keys.assign(made.begin(), made.begin() + static_cast<std::ptrdiff_t>(n));
  s->sorted = s->keys;
  // Key order is unsigned byte order, a prefix first: std::string's, whose
  // character traits compare char as unsigned char.
  std::sort(s->sorted.begin(), s->sorted.end());
  s->absent = stream(shape, true).first(std::min(n, absent_keys));
  s->lookup = permutation(n, n * 31 + 1);
  s->removal = permutation(n, n * 31 + 2);
  std::mt19937_64 rng(n * 31 + 3);
  s->with_duplicates.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Entry 9 repeats one of keys 0 to 8, entry 19 one of 0 to 18. The first such i is 9, so the
    // modulus is never zero. The address still follows i, which tells entries with equal keys
    // apart.
    const std::string& key = (i % 10 == 9) ? s->keys[rng() % i] : s->keys[i];
    s->with_duplicates.push_back({key, address_of_entry(i)});
  }
  return *s;
}

// Names may repeat here, unlike the keys of a set.
std::vector<MemberName> member_names(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<MemberName> names;
  names.reserve(n);
  for (std::size_t i = 0; i < n; ++i) names.push_back(make_member_name(rng));
  return names;
}

}  // namespace bench

// The workloads, one template for every engine. A CaseRun does one case:
// setup() once (untimed: key sets, and the index that read workloads start
// from), prepare() before each pass (untimed: a fresh file, or a copy of the
// built index for removal), measure() for the pass itself, which counts the
// operations done and checks every result.
//
// The measured pass always includes creating or opening the index and
// closing it, so each engine writes everything back inside the pass: the
// library flushes its pool, SQLite commits its one transaction, LMDB its.
#pragma once

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>

#include "bench/keys.h"
#include "bench/roster_job.h"

namespace bench {

enum class Workload {
  insert_sequential,   // keys in key order into a new index, no duplicates
  insert_random,       // keys in random order into a new index, no duplicates
  insert_random_dups,  // entries in random order into a new index with duplicates, 1 in 10 a repeated key
  find_present,        // index_find of stored keys, random order
  find_absent,         // index_find of keys that are not stored
  walk,                // index_locate of the empty key, then index_next to the end
  remove,              // every key removed, random order, down to an empty index
  roster,              // the roster's job over 2001 member records
};

inline const char* workload_name(Workload w) {
  switch (w) {
    case Workload::insert_sequential: return "insert_sequential";
    case Workload::insert_random: return "insert_random";
    case Workload::insert_random_dups: return "insert_random_dups";
    case Workload::find_present: return "find_present";
    case Workload::find_absent: return "find_absent";
    case Workload::walk: return "walk";
    case Workload::remove: return "remove";
    case Workload::roster: return "roster";
  }
  return "?";
}

struct Case {
  Workload workload;
  KeyShape shape;
  std::size_t n;
};

// Lookups per pass: every key of the smaller sets, 100,000 of the largest.
inline std::size_t lookups(std::size_t n) { return std::min<std::size_t>(n, 100000); }

// Operations a pass of the case does.
inline std::size_t case_operations(const Case& c) {
  switch (c.workload) {
    case Workload::find_present:
    case Workload::find_absent: return lookups(c.n);
    case Workload::roster: return roster_records;
    default: return c.n;
  }
}

template <class Engine>
class CaseRun {
 public:
  explicit CaseRun(Case c) : c_(c) {}

  void setup() {
    if (c_.workload == Workload::roster) {
      const RosterClub& club = roster_club();
      build_if_missing(roster_name_, club.name_entries, true);
      build_if_missing(roster_number_, club.number_entries, false);
      return;
    }
    keys_ = &key_set(c_.shape, c_.n);
    if (reads_built()) build_if_missing(built_, nullptr);
    if (c_.workload == Workload::walk) expected_sum_ = walk_sum(*keys_);
  }

  void prepare() {
    if (c_.workload == Workload::remove)
      Engine::copy_files(built_, work_);
    else if (!reads_built() && c_.workload != Workload::roster)
      Engine::remove_files(work_);
  }

  // The pass; returns the operations done, 0 when a result was wrong.
  std::size_t measure() {
    const KeySet& k = *keys_or_empty();
    std::size_t good = 0;
    switch (c_.workload) {
      case Workload::insert_sequential:
        engine_.create(work_, false);
        for (std::size_t i = 0; i < k.sorted.size(); ++i) good += engine_.insert(k.sorted[i], address_of_entry(i));
        engine_.close();
        return good == c_.n ? c_.n : 0;
      case Workload::insert_random:
        engine_.create(work_, false);
        for (std::size_t i = 0; i < k.keys.size(); ++i) good += engine_.insert(k.keys[i], address_of_entry(i));
        engine_.close();
        return good == c_.n ? c_.n : 0;
      case Workload::insert_random_dups:
        engine_.create(work_, true);
        for (const Entry& e : k.with_duplicates) good += engine_.insert(e.key, e.address);
        engine_.close();
        return good == c_.n ? c_.n : 0;
      case Workload::find_present: {
        std::size_t m = lookups(c_.n);
        engine_.open(built_, false, false);
        for (std::size_t i = 0; i < m; ++i) good += engine_.find(k.keys[k.lookup[i]]);
        engine_.close();
        return good == m ? m : 0;
      }
      case Workload::find_absent: {
        std::size_t m = lookups(c_.n);
        engine_.open(built_, false, false);
        for (std::size_t i = 0; i < m; ++i) good += !engine_.find(k.absent[i]);
        engine_.close();
        return good == m ? m : 0;
      }
      case Workload::walk: {
        // The visit is kept as cheap as an engine's step can be: a sum of
        // the addresses and key sizes, checked against the stored ones.
        engine_.open(built_, false, false);
        std::uint64_t sum = 0;
        std::size_t n = engine_.walk([&](std::string_view key, std::int32_t address) {
          sum += static_cast<std::uint32_t>(address) + key.size();
          return true;
        });
        engine_.close();
        return n == c_.n && sum == expected_sum_ ? c_.n : 0;
      }
      case Workload::remove:
        engine_.open(work_, false, true);
        for (std::size_t i = 0; i < k.removal.size(); ++i)
          good += engine_.remove(k.keys[k.removal[i]], address_of_entry(k.removal[i]));
        engine_.close();
        return good == c_.n ? c_.n : 0;
      case Workload::roster: {
        std::size_t n = roster_job(engine_, second_, roster_number_, roster_name_);
        return n == roster_records ? n : 0;
      }
    }
    return 0;
  }

  // After the passes: an index built by random insertion is kept for the
  // read workloads of the same case, so they need not build their own.
  void finish() {
    if (c_.workload == Workload::insert_random && !std::filesystem::exists(built_)) Engine::copy_files(work_, built_);
  }

  Engine& engine() { return engine_; }
  Engine& second_engine() { return second_; }

 private:
  bool reads_built() const {
    return c_.workload == Workload::find_present || c_.workload == Workload::find_absent ||
           c_.workload == Workload::walk || c_.workload == Workload::remove;
  }

  static std::uint64_t walk_sum(const KeySet& k) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < k.keys.size(); ++i)
      sum += static_cast<std::uint32_t>(address_of_entry(i)) + k.keys[i].size();
    return sum;
  }

  const KeySet* keys_or_empty() {
    static const KeySet none;
    return keys_ ? keys_ : &none;
  }

  // The index of the random insertion workload.
  void build_if_missing(const std::string& file, const std::vector<Entry>* entries, bool dups = false) {
    if (std::filesystem::exists(file)) return;
    Engine builder;
    builder.create(file, dups);
    if (entries) {
      for (const Entry& e : *entries) builder.insert(e.key, e.address);
    } else {
      for (std::size_t i = 0; i < keys_->keys.size(); ++i) builder.insert(keys_->keys[i], address_of_entry(i));
    }
    builder.close();
  }
  void build_if_missing(const std::string& file, const std::vector<Entry>& entries, bool dups) {
    build_if_missing(file, &entries, dups);
  }

  static std::string base(const char* what, const Case& c) {
    return std::string(what) + "-" + Engine::label + "-" + shape_name(c.shape) + "-" + std::to_string(c.n);
  }

  Case c_;
  const KeySet* keys_ = nullptr;
  std::uint64_t expected_sum_ = 0;
  Engine engine_;
  Engine second_;  // the roster's number index
  std::string work_ = Engine::file_name(std::string("work-") + Engine::label);
  std::string built_ = Engine::file_name(base("built", c_));
  std::string roster_name_ = Engine::file_name(std::string("roster-name-") + Engine::label);
  std::string roster_number_ = Engine::file_name(std::string("roster-number-") + Engine::label);
};

}  // namespace bench

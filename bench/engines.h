// The engines under comparison, each behind the same small set of calls, so
// that one workload template drives them all on the same keys:
//
//   create(file, dups)          a new, empty index (any old one removed)
//   open(file, dups, writing)   an existing index
//   close()                     everything written back
//   insert(key, address)        false when refused as a duplicate
//   find(key)                   whether the key is stored
//   remove(key, address)        false when no such entry
//   walk(visit)                 from the first key in key order to the last,
//                               visit(key, address) for each entry until it
//                               returns false; returns the entries visited
//
// Keys are compared as unsigned bytes, a prefix first, by every engine: the
// library by definition, SQLite because the keys are BLOBs, LMDB by its
// default comparison.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench/keys.h"
#include "index/index.h"

namespace bench {

[[noreturn]] inline void engine_failed(const char* engine, const char* what, const char* reason) {
  std::fprintf(stderr, "index_bench: %s: %s: %s\n", engine, what, reason);
  std::exit(1);
}

inline void remove_file(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// The keyed index library of this project: 1024-byte nodes, eight node
// buffers shared by all open files.
class OursEngine {
 public:
  static constexpr const char* label = "ours";
  static std::string file_name(const std::string& base) { return base + ".inx"; }
  static void remove_files(const std::string& file) { remove_file(file); }
  static void copy_files(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  }

  void create(const std::string& file, bool dups) {
    ix_ = IndexFile{};
    index_create(file, ix_, dups ? 1 : 0);
  }
  void open(const std::string& file, bool dups, bool /*writing*/) {
    ix_ = IndexFile{};
    index_open(file, ix_, dups ? 1 : 0);
  }
  void close() { index_close(ix_); }

  bool insert(std::string_view key, std::int32_t address) {
    key_entry_set_key(record_, key);
    key_entry_set_address(record_, address);
    return index_insert(record_, ix_) == 1;
  }
  bool find(std::string_view key) {
    key_entry_set_key(record_, key);
    return index_find(record_, ix_) == 1;
  }
  bool remove(std::string_view key, std::int32_t address) {
    key_entry_set_key(record_, key);
    key_entry_set_address(record_, address);
    return index_delete(record_, ix_) == 1;
  }
  // The roster's walk: locate the empty key, which stands on the first
  // entry, then step on until there is no further key.
  template <class Visit>
  std::size_t walk(Visit&& visit) {
    key_entry_set_key(record_, "");
    if (index_locate(record_, ix_) == -2) return 0;
    std::size_t n = 0;
    do {
      ++n;
      if (!visit(key_entry_key(record_), key_entry_address(record_))) break;
    } while (index_next(record_, ix_) == 1);
    return n;
  }

  IndexFile& index_file() { return ix_; }

 private:
  IndexFile ix_{};  // stays at one address while open: the engine is never moved
  KeyEntry record_{};
};

// No index at all: the entries in key order in memory, kept by file name
// for the life of the process. Only the roster's job uses it, to show what
// the job costs apart from its index.
class NoIndexEngine {
 public:
  static constexpr const char* label = "no-index";
  static std::string file_name(const std::string& base) { return base + ".none"; }
  static void remove_files(const std::string& file) { store()[file].clear(); }
  static void copy_files(const std::string& from, const std::string& to) { store()[to] = store()[from]; }

  void create(const std::string& file, bool) {
    file_ = file;
    store()[file].clear();
  }
  void open(const std::string& file, bool, bool) { file_ = file; }
  void close() {
    if (changed_) std::sort(entries().begin(), entries().end(), before);
    changed_ = false;
  }
  bool insert(std::string_view key, std::int32_t address) {
    entries().push_back({std::string(key), address});
    changed_ = true;
    return true;
  }
  bool find(std::string_view key) {
    auto at = std::lower_bound(entries().begin(), entries().end(), Entry{std::string(key), INT32_MIN}, before);
    return at != entries().end() && at->key == key;
  }
  bool remove(std::string_view key, std::int32_t address) {
    auto at = std::find_if(entries().begin(), entries().end(),
                           [&](const Entry& e) { return e.key == key && e.address == address; });
    if (at == entries().end()) return false;
    entries().erase(at);
    return true;
  }
  template <class Visit>
  std::size_t walk(Visit&& visit) {
    std::size_t n = 0;
    for (const Entry& e : store()[file_]) {
      ++n;
      if (!visit(std::string_view(e.key), e.address)) break;
    }
    return n;
  }

 private:
  static bool before(const Entry& a, const Entry& b) {
    return a.key < b.key || (a.key == b.key && a.address < b.address);
  }
  std::vector<Entry>& entries() { return store()[file_]; }
  static std::map<std::string, std::vector<Entry>>& store() {
    static std::map<std::string, std::vector<Entry>> files;
    return files;
  }
  std::string file_;
  bool changed_ = false;
};

}  // namespace bench

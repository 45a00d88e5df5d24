// The keyed index library: B-tree index files of 1024-byte nodes with
// variable-length string keys, each key carrying a 32-bit data address.
//
// Results are 1 for success, 0 for not found or refused, -2 when there is no
// further key. A failed file operation never returns: it prints a one-line
// report on standard output and ends the program with exit code 1.
//
// The library keeps process-wide state (one pool of eight node buffers shared
// by every open file) and is not reentrant: use it from one thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "index/layout.h"

// The caller's key record, and the layout of an entry: right child, data
// address, and a NUL-terminated key of at most 24 bytes (33 bytes in all).
struct KeyEntry {
  std::array<std::uint8_t, index_layout::key_record_size> bytes{};
};

// Stored blocks as byte images in their file layout (see layout.h).
using Node = std::array<std::uint8_t, index_layout::node_size>;
using HeaderBlock = std::array<std::uint8_t, index_layout::header_size>;

// One level of a cursor: a node position and a byte offset into its entry
// area (an entry's start, -1 before the first entry, `used` after the last).
struct PathLevel {
  std::int32_t position = 0;
  std::int16_t offset = 0;
};

// The handle of one open index file. The caller owns it; it must stay at one
// address while the file is open (the root is known by the address of the
// root image inside it). Start it zero-filled: `IndexFile ix{};`.
struct IndexFile {
  std::int16_t handle = 0;
  std::int16_t header_dirty = 0;
  std::int16_t level = 0;
  std::int16_t dups = 0;
  std::array<PathLevel, index_layout::path_depth> path{};
  HeaderBlock header{};
};

// Building and reading key records. A key holds at most 24 bytes and no NUL;
// these helpers refuse anything else, so no record can hold a longer key.
std::optional<KeyEntry> make_key_entry(std::string_view key, std::int32_t address = 0);
bool key_entry_set_key(KeyEntry& record, std::string_view key);  // leaves right and address
void key_entry_set_address(KeyEntry& record, std::int32_t address);
std::string_view key_entry_key(const KeyEntry& record);  // up to the NUL, never past the record
std::int32_t key_entry_address(const KeyEntry& record);
std::int32_t key_entry_right(const KeyEntry& record);

// Files. Names are DOS names (backslash, drive letters, case ignored).
std::int16_t index_create(std::string_view name, IndexFile& ix, std::int16_t dups);
std::int16_t index_open(std::string_view name, IndexFile& ix, std::int16_t dups);
void index_flush(IndexFile& ix);
std::int16_t index_close(IndexFile& ix);

// The cursor and searches.
std::int16_t index_first(IndexFile& ix);
std::int16_t index_last(IndexFile& ix);
std::int16_t index_next(KeyEntry& out, IndexFile& ix);
std::int16_t index_prev(KeyEntry& out, IndexFile& ix);
std::int16_t index_find(KeyEntry& key, IndexFile& ix);
std::int16_t index_locate(KeyEntry& key, IndexFile& ix);
std::int16_t index_find_entry(KeyEntry& key, IndexFile& ix);

// Changes.
std::int16_t index_insert(KeyEntry& entry, IndexFile& ix);
std::int16_t index_delete(KeyEntry& entry, IndexFile& ix);

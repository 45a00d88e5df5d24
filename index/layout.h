// The stored layout of an index file, field by field.
//
//   file offset 0     HeaderBlock, 1030 bytes, always read and written whole
//     0    1024      root        the root node, in Node layout
//     1024 int32     free_head   first released node, -1 when none
//     1028 int16     height      levels of the tree; 1 = the root is a leaf
//   file offset 1030  nodes of 1024 bytes each, at the positions that name them
//
//   Node (1024 bytes)
//     0    int32     position    where the node lies; in a released node the
//                                next released node (-1 ends the free list)
//     4    int16     used        bytes of the entry area in use, 0..1014
//     6    int32     leftmost    leftmost child; -1 in a leaf, -2 when released
//     10   1014      entries     KeyEntry records back to back, ascending
//
//   KeyEntry (9 to 33 bytes; also the 33-byte key record callers pass in)
//     0    int32     right       child holding the keys after this entry; -1 in a leaf
//     4    int32     address     the data address the key carries
//     8    1..25     key         key bytes and a NUL; at most 24 bytes of key
//
// All integers are little-endian two's complement. Fields are read and
// written through the accessors below, never by casting a struct onto bytes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace index_layout {

inline constexpr int node_size = 1024;
inline constexpr int header_size = 1030;
inline constexpr int entry_capacity = 1014;
inline constexpr int half_capacity = 507;
inline constexpr int longest_key = 24;
inline constexpr int key_record_size = 33;
inline constexpr int entry_overhead = 9;  // right, address and the key's NUL
inline constexpr int path_depth = 8;

// Node fields.
inline constexpr int node_position = 0;
inline constexpr int node_used = 4;
inline constexpr int node_leftmost = 6;
inline constexpr int node_entries = 10;

// HeaderBlock fields behind the root.
inline constexpr int header_free_head = 1024;
inline constexpr int header_height = 1028;

// KeyEntry fields.
inline constexpr int entry_right = 0;
inline constexpr int entry_address = 4;
inline constexpr int entry_key = 8;

// The lowest position a node other than the root can have.
inline constexpr std::int32_t first_node_position = header_size;

inline std::int32_t load32(const std::uint8_t* p) {
  std::uint32_t v = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                    std::uint32_t(p[3]) << 24;
  return static_cast<std::int32_t>(v);
}

inline std::int16_t load16(const std::uint8_t* p) {
  return static_cast<std::int16_t>(std::uint16_t(p[0]) | std::uint16_t(p[1]) << 8);
}

inline void store32(std::uint8_t* p, std::int32_t value) {
  auto v = static_cast<std::uint32_t>(value);
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

inline void store16(std::uint8_t* p, std::int16_t value) {
  auto v = static_cast<std::uint16_t>(value);
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// A node image: 1024 bytes in its file layout.
inline std::int32_t position_of(const std::uint8_t* node) { return load32(node + node_position); }
inline std::int16_t used_of(const std::uint8_t* node) { return load16(node + node_used); }
inline std::int32_t leftmost_of(const std::uint8_t* node) { return load32(node + node_leftmost); }
inline void set_position(std::uint8_t* node, std::int32_t v) { store32(node + node_position, v); }
inline void set_used(std::uint8_t* node, std::int16_t v) { store16(node + node_used, v); }
inline void set_leftmost(std::uint8_t* node, std::int32_t v) { store32(node + node_leftmost, v); }

// The entry that starts at `offset` of a node's entry area.
inline std::uint8_t* entry_at(std::uint8_t* node, int offset) { return node + node_entries + offset; }
inline const std::uint8_t* entry_at(const std::uint8_t* node, int offset) { return node + node_entries + offset; }

// The walk over a node's entry area, the one way through entries that are
// not trusted yet: from offset 0, each entry whose fixed part and key NUL lie
// before `limit` goes to visit(offset, entry, key_length), and the next one
// starts behind its NUL. Returns where the walk ended: `limit` when the
// entries end exactly there, else the offset of the first entry that does
// not fit before it, or for which visit returned false.
template <class Visit>
int entry_walk(const std::uint8_t* node, int limit, Visit&& visit) {
  int offset = 0;
  while (offset < limit) {
    if (offset + entry_overhead > limit) break;
    const std::uint8_t* key = node + node_entries + offset + entry_key;
    const void* nul = std::memchr(key, 0, static_cast<std::size_t>(limit - offset - entry_key));
    if (!nul) break;
    auto length = static_cast<int>(static_cast<const std::uint8_t*>(nul) - key);
    if (!visit(offset, node + node_entries + offset, length)) break;
    offset += length + entry_overhead;
  }
  return offset;
}

// An entry, or a key record.
inline std::int32_t right_of(const std::uint8_t* entry) { return load32(entry + entry_right); }
inline std::int32_t address_of(const std::uint8_t* entry) { return load32(entry + entry_address); }
inline void set_right(std::uint8_t* entry, std::int32_t v) { store32(entry + entry_right, v); }
inline void set_address(std::uint8_t* entry, std::int32_t v) { store32(entry + entry_address, v); }
inline const char* key_of(const std::uint8_t* entry) { return reinterpret_cast<const char*>(entry + entry_key); }

// Size of an entry: the length of its key + 9. Every node image held in
// memory has passed the check, so the NUL is within 25 bytes; the length is
// clamped at 24 all the same, so that bytes changed behind a kept check (see
// index/internal.h) never make an entry longer than a key record.
inline int entry_size(const std::uint8_t* entry) {
  return static_cast<int>(strnlen(key_of(entry), longest_key)) + entry_overhead;
}

// Key order: unsigned bytes, the first difference decides, a prefix first.
// It is std::string_view's own order, whose character traits compare char as
// unsigned char. A stored key (key_of) ends at its NUL and holds none.
// The first eight bytes, and the next eight, when both keys have them, are
// compared as numbers in byte order: most keys differ there, and those of
// one node share long prefixes.
inline int key_compare(std::string_view a, std::string_view b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < 16 && i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little) {
        x = __builtin_bswap64(x);
        y = __builtin_bswap64(y);
      }
      return x < y ? -1 : 1;
    }
  }
  return a.compare(b);
}
inline bool key_less(std::string_view a, std::string_view b) { return key_compare(a, b) < 0; }

// Header fields.
inline std::int32_t free_head_of(const std::uint8_t* header) { return load32(header + header_free_head); }
inline std::int16_t height_of(const std::uint8_t* header) { return load16(header + header_height); }
inline void set_free_head(std::uint8_t* header, std::int32_t v) { store32(header + header_free_head, v); }
inline void set_height(std::uint8_t* header, std::int16_t v) { store16(header + header_height, v); }

}  // namespace index_layout

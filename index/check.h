// Inspection of whole index files: the invariant check, and the safe reading
// that `inx dump` and `inx list` share with it.
//
// Nothing here goes through the node pool or can end the program: the file
// is opened read-only, every read is checked against the file's length, and
// no field is trusted before it has been checked. Damage is reported, and
// every walk is bounded (eight levels, each node visited once), so any file,
// however damaged, gives an answer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "index/index.h"

namespace index_inspect {

// An index file opened read-only for inspection.
class IndexReader {
 public:
  enum class Read { ok, outside, failed };

  IndexReader() = default;
  ~IndexReader();
  IndexReader(const IndexReader&) = delete;
  IndexReader& operator=(const IndexReader&) = delete;

  // Opens a DOS name; 0, or the DOS error number.
  std::int16_t open(std::string_view dos_name);
  std::int64_t length() const { return length_; }
  // `outside` when the block does not lie wholly within the file; `failed`
  // when the host read fails (error() then says why).
  Read read_header(HeaderBlock& out);
  Read read_node(std::int64_t position, Node& out);
  std::int16_t error() const { return error_; }

 private:
  Read read_block(std::int64_t position, std::uint8_t* out, std::size_t count);
  std::int16_t handle_ = 0;
  std::int64_t length_ = 0;
  std::int16_t error_ = 0;
};

// What a DOS error number means, for messages.
std::string dos_error_text(std::int16_t error);

// Whether a position can name a node: 1030 + 1024 * k.
bool on_node_boundary(std::int64_t position);

// A node's entry area taken apart as far as it can be trusted.
struct DecodedEntry {
  int offset = 0;
  std::int32_t right = 0;
  std::int32_t address = 0;
  std::string key;
};

struct DecodedNode {
  std::int32_t position = 0;
  std::int16_t used = 0;
  std::int32_t leftmost = 0;
  std::vector<DecodedEntry> entries;
  // Damage of the fields and the entry area, each naming the offset: `used`
  // outside 0..1014, an entry running past `used`, a key longer than 24
  // bytes. Decoding stops at an entry whose end cannot be found.
  std::vector<std::string> faults;
};

DecodedNode node_decode(const std::uint8_t* node);

struct CheckReport {
  bool readable = false;    // false: the file could not be opened or read
  std::string error;        // why, when not readable
  std::vector<std::string> problems;  // one line per violation, naming the node
  std::int64_t length = 0;
  int height = 0;
  long tree_nodes = 0;      // nodes reached from the root, the root included
  long free_nodes = 0;      // nodes reached from the free list
  long entries = 0;
  bool sound() const { return readable && problems.empty(); }
};

// Called for each entry of the tree in key order, with the node it lies in.
using EntryVisitor = std::function<void(std::int32_t node, const DecodedEntry& entry)>;

// Checks a whole file against the B-tree's invariants and reports every
// violation found: key order (unsigned bytes, a prefix first) across the
// whole tree, strictly increasing with dups 0 and non-decreasing with dups
// 1; every leaf at depth `height`; `used` within 0..1014, every node below
// the root non-empty, entries ending exactly at `used`, keys of at most 24
// bytes; child fields all -1 in a leaf and all node positions in an internal
// node; each node's position field naming where it lies; the free list
// (leftmost -2, ending in -1); every node slot of the file reached exactly
// once from the root or the free list; a length of 1030 + 1024 * k.
// Nodes of any fill are valid, and the root's own position field is not
// judged: after a root collapse it names a released node.
CheckReport index_check(IndexReader& file, int dups, const EntryVisitor& visit = {});
CheckReport index_check_file(std::string_view dos_name, int dups, const EntryVisitor& visit = {});

}  // namespace index_inspect

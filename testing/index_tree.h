// Test-only helpers: lay out index files of a chosen shape byte by byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "index/index.h"
#include "platform/files/dos_file.h"

namespace index_testing {

// A node of a tree to lay out: its entries, and either no children (a leaf)
// or one more child than entries.
struct TreeNode {
  std::vector<std::pair<std::string, std::int32_t>> entries;
  std::vector<TreeNode> children;
};

// Writes a sound index file holding `root`; nodes get positions
// 1030 + 1024 * k in depth-first order. Returns the positions in that order.
std::vector<std::int32_t> write_tree(const std::string& path, const TreeNode& root);

// Any node graph, laid out as it is given, for damaged files that no tree
// gives (children shared between entries): nodes[0] is the root, nodes[k]
// lies at node_at(k). Each node gets its own position; nothing is checked.
struct RawEntry {
  std::int32_t right;
  std::int32_t address;
  std::string key;
};
struct RawNode {
  std::int32_t leftmost;
  std::vector<RawEntry> entries;
};
inline std::int32_t node_at(int k) { return 1030 + 1024 * (k - 1); }
std::string raw_file(const std::vector<RawNode>& nodes, int height);

// What the file of an open `ix` holds on disk now, read through its own
// handle: on Windows a second open of a file in use is refused.
std::string on_disk(const IndexFile& ix);

// A leaf of single-key entries with addresses 1, 2, 3, ...
TreeNode leaf(const std::vector<std::string>& keys, std::int32_t first_address = 1);

// D and H in the root over the leaves A B C, E F G and I J (addresses 1 to 10).
TreeNode two_levels();
// A to X without D (23 keys), three levels: M in the root, E I and Q U below it, each key's
// address its own letter's code.
TreeNode three_levels();

// A key record for a key the test knows to fit (at most 24 bytes, no NUL).
KeyEntry key(const std::string& k, std::int32_t address = 0);

// Every entry of an open file in cursor order, as "KEY@ADDRESS".
std::vector<std::string> walk(IndexFile& ix);
std::vector<std::string> walk_back(IndexFile& ix);
std::string show(const KeyEntry& e);

}  // namespace index_testing

/*
 * Turns trees described in memory into index file bytes, and shows open index files as text. For
 * write_tree, lay_children gives each node below the root its position and fill writes a node's
 * fields once its children's positions are known; the root itself lives in the header, at position
 * 0. raw_file takes the links as given instead, so it can lay out graphs that are no tree.
 */
#include "testing/index_tree.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "index/layout.h"

namespace index_testing {

using namespace index_layout;

namespace {

// positions[i] and images[i] belong to the same node and grow together, in file order.
struct Laid {
  std::vector<std::int32_t> positions;
  std::vector<std::vector<std::uint8_t>> images;
};

// The count alone gives the place: with two nodes laid out, the next is at 1030 + 1024 * 2 = 3078.
std::int32_t next_position(const Laid& l) { return first_node_position + node_size * static_cast<int>(l.positions.size()); }

// `kids` is empty for a leaf. Otherwise kids[0] holds the keys before the first entry, and kids[i
// + 1] those between entry i and the next.
void fill(std::uint8_t* node, const TreeNode& n, std::int32_t position, const std::vector<std::int32_t>& kids) {
  set_position(node, position);
  set_leftmost(node, kids.empty() ? -1 : kids[0]);
  int used = 0;
  for (std::size_t i = 0; i < n.entries.size(); ++i) {
    const auto& [key, address] = n.entries[i];
    std::uint8_t* e = entry_at(node, used);
    // Checked before the entry is written, so a node too full throws instead of running past its
    // image. With 10 bytes for a one-letter key, 101 entries fit in 1014.
    if (used + static_cast<int>(key.size()) + entry_overhead > entry_capacity) throw std::runtime_error("node overflow");
    set_right(e, kids.empty() ? -1 : kids[i + 1]);
    set_address(e, address);
    std::memcpy(e + entry_key, key.data(), key.size());
    e[entry_key + key.size()] = 0;
    used += static_cast<int>(key.size()) + entry_overhead;
  }
  set_used(node, static_cast<std::int16_t>(used));
}

// Lays out the children of `n` (depth first) and returns their positions.
std::vector<std::int32_t> lay_children(Laid& l, const TreeNode& n) {
  // fill relies on this when it reads kids[i + 1].
  if (!n.children.empty() && n.children.size() != n.entries.size() + 1) throw std::runtime_error("bad tree shape");
  std::vector<std::int32_t> kids;
  for (const TreeNode& c : n.children) {
    std::int32_t pos = next_position(l);
    // An index and not a pointer, because the recursive call appends to `images` and may move its
    // elements.
    std::size_t slot = l.positions.size();
    // The place is taken before the recursion, so a parent comes before its children in the file
    // and no descendant gets the same position.
    l.positions.push_back(pos);
    l.images.emplace_back(node_size, 0);
    std::vector<std::int32_t> grand = lay_children(l, c);
    fill(l.images[slot].data(), c, pos, grand);
    kids.push_back(pos);
  }
  return kids;
}

// Follows first children alone, so the leaves must all lie at one depth for the header's height to
// be right.
int depth(const TreeNode& n) { return n.children.empty() ? 1 : 1 + depth(n.children[0]); }

}  // namespace

std::vector<std::int32_t> write_tree(const std::string& path, const TreeNode& root) {
  Laid l;
  std::vector<std::int32_t> kids = lay_children(l, root);
  std::vector<std::uint8_t> header(header_size, 0);
  fill(header.data(), root, 0, kids);
  set_free_head(header.data(), -1);
  set_height(header.data(), static_cast<std::int16_t>(depth(root)));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(header.data()), header_size);
  // Written in the order of their positions without gaps, so each node lands at the offset its
  // position names.
  for (const auto& img : l.images) out.write(reinterpret_cast<const char*>(img.data()), node_size);
  return l.positions;
}

std::string raw_file(const std::vector<RawNode>& nodes, int height) {
  // The root is part of the header, so three nodes take 1030 + 1024 * 2 = 3078 bytes. `nodes` must
  // hold at least the root.
  std::string bytes(static_cast<std::size_t>(header_size + node_size * (static_cast<int>(nodes.size()) - 1)), '\0');
  auto* file = reinterpret_cast<std::uint8_t*>(bytes.data());
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    std::uint8_t* node = k == 0 ? file : file + node_at(static_cast<int>(k));
    set_position(node, k == 0 ? 0 : node_at(static_cast<int>(k)));
    set_leftmost(node, nodes[k].leftmost);
    int used = 0;
    // The caller must keep a node's entries within its capacity; unlike fill, this loop does not
    // count.
    for (const RawEntry& e : nodes[k].entries) {
      std::uint8_t* at = entry_at(node, used);
      set_right(at, e.right);
      set_address(at, e.address);
      std::memcpy(at + entry_key, e.key.data(), e.key.size());
      at[entry_key + e.key.size()] = 0;
      used += static_cast<int>(e.key.size()) + entry_overhead;
    }
    set_used(node, static_cast<std::int16_t>(used));
  }
  set_free_head(file, -1);
  // Stored as given, so it may disagree with the graph.
  set_height(file, static_cast<std::int16_t>(height));
  return bytes;
}

TreeNode leaf(const std::vector<std::string>& keys, std::int32_t first_address) {
  TreeNode n;
  for (const std::string& k : keys) n.entries.emplace_back(k, first_address++);
  return n;
}

TreeNode two_levels() {
  TreeNode root;
  root.entries = {{"D", 4}, {"H", 8}};
  root.children = {leaf({"A", "B", "C"}, 1), leaf({"E", "F", "G"}, 5), leaf({"I", "J"}, 9)};
  return root;
}

TreeNode three_levels() {
  auto inner = [](const std::string& keys) {
    TreeNode n;
    n.entries = {{std::string(1, keys[3]), keys[3]}, {std::string(1, keys[7]), keys[7]}};
    for (int i = 0; i < 3; ++i) {
      std::vector<std::string> ks;
      for (int j = 0; j < 3; ++j) ks.push_back(std::string(1, keys[i * 4 + j]));
      n.children.push_back(leaf(ks, static_cast<std::int32_t>(keys[i * 4])));
    }
    return n;
  };
  TreeNode root;
  root.entries = {{"M", 'M'}};
  root.children = {inner("ABCEFGHIJKL"), inner("NOPQRSTUVWX")};
  return root;
}

KeyEntry key(const std::string& k, std::int32_t address) { return *make_key_entry(k, address); }

std::string show(const KeyEntry& e) {
  return std::string(key_entry_key(e)) + "@" + std::to_string(key_entry_address(e));
}

std::vector<std::string> walk(IndexFile& ix) {
  std::vector<std::string> out;
  // The walk moves the file's own cursor. It ends at the first result other than 1, so an error
  // shows as a list cut short.
  index_first(ix);
  KeyEntry e;
  while (index_next(e, ix) == 1) out.push_back(show(e));
  return out;
}

std::vector<std::string> walk_back(IndexFile& ix) {
  std::vector<std::string> out;
  index_last(ix);
  KeyEntry e;
  while (index_prev(e, ix) == 1) out.push_back(show(e));
  return out;
}

std::string on_disk(const IndexFile& ix) {
  platform::FileOps& files = platform::system_file_ops();
  std::int64_t length = 0;
  if (files.length(ix.handle, length) != 0) throw std::runtime_error("on_disk: no length");
  std::string bytes(static_cast<std::size_t>(length), '\0');
  std::size_t done = 0;
  // A read can report success and still bring fewer bytes, so the count is checked as well.
  if (files.read_at(ix.handle, 0, bytes.data(), bytes.size(), done) != 0 || done != bytes.size())
    throw std::runtime_error("on_disk: short read");
  return bytes;
}

}  // namespace index_testing

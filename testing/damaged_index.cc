/*
 * Builds a valid index file image in memory and a table of edits that break it, each paired with a
 * text the check should report. sound_file writes a small tree through index_tree, reads the bytes
 * back and appends a free list; a Damage then changes such an image at fixed positions. Those
 * positions rest on the exact shape of the tree, so a change to two_levels, to the order of nodes
 * or to the key lengths moves the fields the table aims at.
 */
#include "testing/damaged_index.h"

#include "index/layout.h"
#include "testing/index_tree.h"
#include "testing/files.h"

namespace index_check_testing {

using namespace index_layout;

// The value is cut to 16 bits. Nothing checks or grows the string, so at + 2 must not pass its
// end.
void poke16(std::string& file, std::size_t at, int value) {
  store16(reinterpret_cast<std::uint8_t*>(file.data() + at), static_cast<std::int16_t>(value));
}

void poke32(std::string& file, std::size_t at, int value) {
  store32(reinterpret_cast<std::uint8_t*>(file.data() + at), static_cast<std::int32_t>(value));
}

std::string sound_file() {
  // The directory and its file go on return, so the image has to be in memory by then.
  testing_support::ScratchDir dir;
  index_testing::write_tree(dir.file("t.inx"), index_testing::two_levels());
  std::string file = testing_support::read_file(dir.file("t.inx"));
  // Two released nodes, 4102 then 5126, holding stale entries as released
  // nodes do.
  for (int link : {5126, -1}) {
    // The tree takes 1030 + 3 * 1024 = 4102 bytes, so the appended nodes land at 4102 and 5126,
    // just where the links point. Each starts as a copy of leaf A B C.
    std::string node(file.substr(1030, node_size));
    // In a released node the position field holds the next free node instead of its own place,
    // with -1 at the end of the list; a leftmost of -2 marks it as released.
    poke32(node, node_position, link);
    poke32(node, node_leftmost, -2);
    file += node;
  }
  // write_tree leaves the list empty (-1); without this store both new nodes would be reached from
  // nowhere.
  poke32(file, header_free_head, 4102);
  return file;
}

namespace {

// Where fields of the sound file lie.
constexpr std::size_t root = 0, leaf_abc = 1030, leaf_efg = 2054, leaf_ij = 3078, free1 = 4102, free2 = 5126;
// Offsets count from the node's first entry. A one-letter key makes an entry of 10 bytes, so
// entries start at 0, 10 and 20. entry(root, 10) is thus the right child field of H, and
// key_at(leaf_abc, 20) the letter C.
constexpr std::size_t entry(std::size_t node, std::size_t offset) { return node + node_entries + offset; }
constexpr std::size_t key_at(std::size_t node, std::size_t offset) { return entry(node, offset) + entry_key; }

// Each edit expects a fresh sound image. The expected texts follow from its numbers: leaf A B C
// uses 30 bytes, so a used of 29 cuts the entry at 20 short by one, and child 1030 + 1024 * 50 =
// 52230 lies past the 6150 bytes of the file. Turning separator D into B is reported at the root,
// since C in the left leaf comes before it in key order.
std::vector<Damage> make_damages() {
  return {
      {"keys out of order in a leaf",
       [](std::string& f) { f[key_at(leaf_abc, 10)] = 'C', f[key_at(leaf_abc, 20)] = 'B'; },
       "node 1030 offset 20: key \"B\" sorts before \"C\""},
      {"separator below a key of its left subtree", [](std::string& f) { f[key_at(root, 0)] = 'B'; },
       "node 0 (root) offset 0: key \"B\" sorts before \"C\""},
      {"key of a right subtree below its separator", [](std::string& f) { f[key_at(leaf_efg, 0)] = 'C'; },
       "node 2054 offset 0: key \"C\" sorts before \"D\""},
      {"equal keys in a dups 0 file", [](std::string& f) { f[key_at(leaf_efg, 0)] = 'D'; },
       "node 2054 offset 0: key \"D\" repeats the key at node 0 (root) offset 0", 0},
      {"height above the leaves' depth", [](std::string& f) { poke16(f, header_height, 3); },
       "node 1030: leaf at depth 2, not 3"},
      {"height out of range", [](std::string& f) { poke16(f, header_height, 0); }, "header: height 0 outside 1..8"},
      {"used above 1014", [](std::string& f) { poke16(f, leaf_efg + node_used, 1015); },
       "node 2054: used 1015 outside 0..1014"},
      {"used below 0", [](std::string& f) { poke16(f, leaf_efg + node_used, -1); }, "node 2054: used -1 outside"},
      {"empty node below the root", [](std::string& f) { poke16(f, leaf_ij + node_used, 0); },
       "node 3078: empty, below the root"},
      {"empty root over children", [](std::string& f) { poke16(f, root + node_used, 0); },
       "node 0 (root): empty but not a leaf"},
      {"entry running past used", [](std::string& f) { poke16(f, leaf_abc + node_used, 29); },
       "node 1030 offset 20: entry runs past used 29"},
      {"key without its NUL", [](std::string& f) { f[key_at(leaf_ij, 10) + 1] = 'x'; },
       "node 3078 offset 10: entry runs past used 20 (its key has no NUL"},
      {"position field naming another place", [](std::string& f) { poke32(f, leaf_efg + node_position, 3078); },
       "node 2054: position field says 3078"},
      {"child in the header", [](std::string& f) { poke32(f, entry(root, 10), 0); },
       "node 0 (root) offset 10: right child 0 is not a node position"},
      {"child past the end of the file", [](std::string& f) { poke32(f, entry(root, 10), 1030 + 1024 * 50); },
       "right child 52230 lies outside the file (6150 bytes)"},
      {"child between node boundaries", [](std::string& f) { poke32(f, entry(root, 10), 2055); },
       "right child 2055 is not on a node boundary"},
      {"right child in a leaf", [](std::string& f) { poke32(f, entry(leaf_abc, 0), 2054); },
       "node 1030 offset 0: right child 2054 in a leaf"},
      {"no child in an internal node", [](std::string& f) { poke32(f, entry(root, 0), -1); },
       "node 0 (root) offset 0: right child -1 in an internal node"},
      {"node shared by two parents' fields", [](std::string& f) { poke32(f, entry(root, 10), 2054); },
       "right child 2054 was already reached"},
      {"cycle in the tree", [](std::string& f) { poke32(f, leaf_abc + node_leftmost, 1030); },
       "node 1030: leftmost child 1030 was already reached"},
      {"released node in the tree", [](std::string& f) { poke32(f, leaf_ij + node_leftmost, -2); },
       "node 3078: released (leftmost -2) but reached from the root"},
      {"released node whose leftmost is not -2", [](std::string& f) { poke32(f, free1 + node_leftmost, -1); },
       "free node 4102: leftmost -1, not -2"},
      {"free list not ending in -1", [](std::string& f) { poke32(f, free2 + node_position, 1030 + 1024 * 100); },
       "free node 5126: next 103430 lies outside the file"},
      {"free list in a cycle", [](std::string& f) { poke32(f, free2 + node_position, 4102); },
       "free node 5126: next 4102 was already reached"},
      {"free list running into the tree", [](std::string& f) { poke32(f, header_free_head, 2054); },
       "header: free_head 2054 was already reached"},
      {"free list head in the header", [](std::string& f) { poke32(f, header_free_head, 5); },
       "header: free_head 5 is not a node position"},
      {"node reached from nowhere", [](std::string& f) { poke32(f, free1 + node_position, -1); },
       "node 5126: reached neither from the root nor from the free list"},
      {"length not a whole number of nodes", [](std::string& f) { f += std::string(10, '\0'); },
       "file: length 6160 is not 1030 + 1024 * k (10 bytes past the last whole node)"},
      {"file shorter than the header", [](std::string& f) { f.resize(1000); },
       "file: 1000 bytes, shorter than the 1030-byte header"},
  };
}

}  // namespace

const std::vector<Damage>& damages() {
  // Built on the first call and kept until the program ends, so a reference to an element stays
  // valid between tests.
  static const std::vector<Damage> table = make_damages();
  return table;
}

}  // namespace index_check_testing

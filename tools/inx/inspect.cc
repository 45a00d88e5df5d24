// inx dump, list and check: looking inside a file without the library's
// node pool, so that a damaged file is shown as it is instead of ending the
// program.
#include <cstdio>
#include <unordered_set>

#include "index/check.h"
#include "index/key_text.h"
#include "index/layout.h"
#include "platform/text/shown_text.h"
#include "tools/inx/inx.h"

namespace inx {

using namespace index_inspect;
using namespace index_layout;
using index_text::key_quoted;

namespace {

// A line of a report, which names the file as the user gave it; the keys
// in it are quoted already (key_text.h).
void print_line(const std::string& text) {
  // The one way out for the reports here. Callers pass the line without its end, since the newline
  // is added after shown_text has seen the text.
  put_out(platform::shown_text(text) + "\n");
}

std::string plural(std::int64_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string node_title(std::int64_t position) {
  return position == 0 ? "node 0 (root)" : "node " + std::to_string(position);
}

// `image` is the node's raw bytes and `position` the place they were read from. The title shows
// that place and the line after it the position stored in the node, so a node that names another
// place shows up as a difference between the two.
void dump_node(const std::uint8_t* image, std::int64_t position) {
  DecodedNode node = node_decode(image);
  // In a released node, marked by leftmost -2, the position field holds the next free node, so it
  // is printed as a link and no entries are shown. The root is kept out of this: with -2 in it, it
  // is still dumped in full.
  if (position != 0 && node.leftmost == -2) {
    print_line(node_title(position) + ": released, next " + std::to_string(node.position));
    return;
  }
  print_line(node_title(position) + ": position " + std::to_string(node.position) + ", used " +
             std::to_string(node.used) + ", leftmost " + std::to_string(node.leftmost));
  for (const DecodedEntry& e : node.entries) {
    char offset[16];
    std::snprintf(offset, sizeof offset, "%6d", e.offset);
    print_line(std::string("  ") + offset + "  " + key_quoted(e.key) + "  address " + std::to_string(e.address) +
               "  right " + std::to_string(e.right));
  }
  for (const std::string& f : node.faults) print_line("  ! " + f);
}

// The free list as far as it can be followed, and why it stops if it stops
// anywhere but at -1.
std::string free_list(IndexReader& file, std::int32_t head) {
  // Otherwise each position is printed before it is tested, so the one that ends the walk is the
  // last on the line. For head 4102 linked to 5126 the result is "free list: 4102 5126 -1".
  if (head == -1) return "free list: empty";
  std::string out = "free list:";
  std::unordered_set<std::int32_t> seen;
  for (std::int32_t position = head;;) {
    out += " " + std::to_string(position);
    if (position == -1) return out;
    if (!on_node_boundary(position)) return out + " (not a node position)";
    // This also bounds the loop: a position enters the set once, so links 4102, 5126, 4102 stop at
    // the third step.
    if (!seen.insert(position).second) return out + " (a cycle)";
    Node image;
    if (file.read_node(position, image) != IndexReader::Read::ok) return out + " (outside the file)";
    // A node on the list without the released mark is noted, and the walk still goes on through
    // its position field.
    if (leftmost_of(image.data()) != -2) out += " (leftmost " + std::to_string(leftmost_of(image.data())) + ")";
    position = position_of(image.data());
  }
}

bool open_for(std::string_view command, IndexReader& file, const std::string& name) {
  if (std::int16_t err = file.open(name)) {
    complain(command, name + ": cannot open: " + dos_error_text(err));
    return false;
  }
  return true;
}

bool one_file(std::string_view command, const Args& args) {
  if (args.size() == 1) return true;
  complain(command, "expects one FILE (see inx " + std::string(command) + " --help)");
  return false;
}

}  // namespace

// Returns 2 for bad arguments or a failed read, 1 for a file too short to hold a header, and 0
// otherwise, even when nodes have faults: a dump shows damage but does not judge it.
int run_dump(const Args& args) {
  if (!one_file("dump", args)) return 2;
  const std::string& name = args[0];
  IndexReader file;
  if (!open_for("dump", file, name)) return 2;
  HeaderBlock header;
  switch (file.read_header(header)) {
    case IndexReader::Read::failed:
      complain("dump", name + ": cannot read: " + dos_error_text(file.error()));
      return 2;
    case IndexReader::Read::outside:
      print_line(name + ": " + plural(file.length(), "byte", "bytes") + ", shorter than the 1030-byte header");
      return 1;
    case IndexReader::Read::ok: break;
  }
  // A file of 6150 bytes gives (6150 - 1030) / 1024 = 5 nodes and no rest. Bytes after the last
  // whole node are counted in the first line but not dumped.
  std::int64_t nodes = (file.length() - header_size) / node_size;
  std::int64_t rest = (file.length() - header_size) % node_size;
  std::string shape = name + ": " + plural(file.length(), "byte", "bytes") + ": the header";
  shape += rest ? ", " + plural(nodes, "node", "nodes") + " and " + plural(rest, "byte", "bytes") + " more"
                : " and " + plural(nodes, "node", "nodes");
  print_line(shape);
  print_line("header: height " + std::to_string(height_of(header.data())) + ", free_head " +
             std::to_string(free_head_of(header.data())));
  // The header block is decoded as a node too, because the root lies at its start.
  dump_node(header.data(), 0);
  // Nodes are taken in file order and not through the tree's links, so those that no parent names
  // are shown as well.
  for (std::int64_t k = 0; k < nodes; ++k) {
    std::int64_t position = header_size + k * node_size;
    Node image;
    if (file.read_node(position, image) != IndexReader::Read::ok) {
      complain("dump", name + ": cannot read at position " + std::to_string(position) + ": " +
                           dos_error_text(file.error()));
      return 2;
    }
    dump_node(image.data(), position);
  }
  print_line(free_list(file, free_head_of(header.data())));
  return 0;
}

int run_list(const Args& args) {
  if (!one_file("list", args)) return 2;
  const std::string& name = args[0];
  IndexReader file;
  if (!open_for("list", file, name)) return 2;
  // The callback prints during the walk, so entries found before some damage are already out when
  // the report comes back. The 1 allows duplicates, so equal keys do not make a list fail.
  CheckReport report = index_check(file, 1, [](std::int32_t, const DecodedEntry& e) {
    print_line(key_quoted(e.key) + " " + std::to_string(e.address));
  });
  if (!report.readable) {
    complain("list", name + ": " + report.error);
    return 2;
  }
  if (!report.problems.empty()) {
    complain("list", name + " is damaged (" + plural(static_cast<std::int64_t>(report.problems.size()), "problem", "problems") +
                         "); the list may be incomplete: inx check " + name + " shows where");
    return 1;
  }
  return 0;
}

int run_check(const Args& args) {
  std::vector<std::string> names;
  // Stands when no --dups is given: duplicates are then no problem.
  int dups = 1;
  if (!names_and_dups("check", args, names, dups)) return 2;
  if (names.size() != 1) {
    complain("check", names.empty() ? "expects a FILE (see inx check --help)" : "expects one FILE (see inx check --help)");
    return 2;
  }
  const std::string& name = names[0];
  CheckReport report = index_check_file(name, dups);
  if (!report.readable) {
    complain("check", name + ": " + report.error);
    return 2;
  }
  // Each problem gets its own line with the file's name in front. The summary below is reached
  // only when there are none.
  for (const std::string& p : report.problems) print_line(name + ": " + p);
  if (!report.problems.empty()) return 1;
  print_line(name + ": sound: height " + std::to_string(report.height) + ", " +
             plural(report.tree_nodes, "node", "nodes") + ", " + plural(report.entries, "entry", "entries") + ", " +
             plural(report.free_nodes, "released node", "released nodes"));
  return 0;
}

}  // namespace inx

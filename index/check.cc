// The invariant check of whole index files, and the safe reading it is
// built on. Every field is checked before it is used to reach anything else:
// child and free-list positions must be node positions inside the file, each
// node is read at most once (so loops and shared nodes end the walk there),
// and the tree is descended at most eight levels deep.
#include "index/check.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "index/key_text.h"
#include "index/layout.h"
#include "platform/files/dos_file.h"

namespace index_inspect {

using namespace index_layout;

// A zero handle_ means that no file is open, so a reader whose open never succeeded closes
// nothing.
IndexReader::~IndexReader() {
  if (handle_ != 0) platform::file_ops().close(handle_);
}

// The new file is opened and measured before the old handle is closed. On any error the reader
// therefore keeps the file and length it had, and the new handle is not leaked. The length is
// taken once here, and all later bounds tests rest on it.
std::int16_t IndexReader::open(std::string_view dos_name) {
  std::int16_t handle = 0;
  if (std::int16_t err = platform::file_ops().open(dos_name, platform::DosAccess::read_only, handle)) return err;
  std::int64_t length = 0;
  if (std::int16_t err = platform::file_ops().length(handle, length)) {
    platform::file_ops().close(handle);
    return err;
  }
  if (handle_ != 0) platform::file_ops().close(handle_);
  handle_ = handle;
  length_ = length;
  return 0;
}

// Reads all of count bytes or reports why not. Outside means that the range does not fit the
// length taken at open, and it leaves error_ alone; failed means that the reading itself went
// wrong, with the code in error_.
IndexReader::Read IndexReader::read_block(std::int64_t position, std::uint8_t* out, std::size_t count) {
  if (handle_ == 0) {
    error_ = 6;
    return Read::failed;
  }
  // Subtracting from length_ avoids a sum that could overflow. With 2054 bytes, a 1024-byte read
  // at 1030 just fits (1024 left), while one at 1031 is outside (1023 left).
  if (position < 0 || position > length_ || static_cast<std::int64_t>(count) > length_ - position) return Read::outside;
  std::size_t done = 0;
  if (std::int16_t err = platform::file_ops().read_at(handle_, position, out, count, done)) {
    error_ = err;
    return Read::failed;
  }
  if (done != count) {
    error_ = 161;  // the file became shorter while it was being read
    return Read::failed;
  }
  return Read::ok;
}

IndexReader::Read IndexReader::read_header(HeaderBlock& out) { return read_block(0, out.data(), out.size()); }

IndexReader::Read IndexReader::read_node(std::int64_t position, Node& out) {
  return read_block(position, out.data(), out.size());
}

std::string dos_error_text(std::int16_t error) {
  switch (error) {
    case 2: return "file not found";
    case 3: return "path not found";
    case 4: return "too many open files";
    case 5: return "access denied";
    case 6: return "invalid handle";
    case 152: return "drive not ready";
    case 161: return "read fault";
    case 162: return "general failure";
    default: return "DOS error " + std::to_string(error);
  }
}

// Tests alignment only, not the end of the file, which callers must check themselves. 1030 and
// 2054 pass; 0 does not, because the root lies in the header block.
bool on_node_boundary(std::int64_t position) {
  return position >= first_node_position && (position - first_node_position) % node_size == 0;
}

// Decodes as much as can be read and lists the faults beside it instead of giving up. Keys are
// copied into the entries, so the result stays valid after the node's buffer is gone.
DecodedNode node_decode(const std::uint8_t* node) {
  DecodedNode d;
  d.position = position_of(node);
  d.used = used_of(node);
  d.leftmost = leftmost_of(node);
  int limit = d.used;
  // The used count comes from the file, so it is clamped before the walk: a negative count gives
  // no entries, and one too large stops at the entry capacity.
  if (d.used < 0 || d.used > entry_capacity) {
    d.faults.push_back("used " + std::to_string(d.used) + " outside 0.." + std::to_string(entry_capacity));
    limit = d.used < 0 ? 0 : entry_capacity;
  }
  const std::string end = limit == d.used ? "used " + std::to_string(d.used) : "the end of the node";
  auto at = [](int offset) { return "offset " + std::to_string(offset) + ": "; };
  int stop = entry_walk(node, limit, [&](int offset, const std::uint8_t* entry, int length) {
    d.entries.push_back({offset, right_of(entry), address_of(entry), std::string(key_of(entry), length)});
    if (length > longest_key)
      d.faults.push_back(at(offset) + "key of " + std::to_string(length) + " bytes, longer than " +
                         std::to_string(longest_key));
    return true;
  });
  // Right, address and at least the key's NUL must lie before the limit.
  if (stop < limit)
    d.faults.push_back(at(stop) + "entry runs past " + end +
                       (stop + entry_overhead > limit ? "" : " (its key has no NUL before it)"));
  return d;
}

namespace {

std::string node_name(std::int64_t position) {
  return position == 0 ? "node 0 (root)" : "node " + std::to_string(position);
}

// One object serves one run: the reached set, the previous key and the leaf depth build up over
// the walk and are not reset.
class Checker {
 public:
  Checker(IndexReader& file, int dups, const EntryVisitor& visit, CheckReport& report)
      : file_(file), dups_(dups), visit_(visit), report_(report) {}

  void run() {
    report_.length = file_.length();
    HeaderBlock header;
    switch (file_.read_header(header)) {
      case IndexReader::Read::failed: return unreadable(0);
      case IndexReader::Read::outside:
        problem("file: " + std::to_string(file_.length()) + " bytes, shorter than the " +
                std::to_string(header_size) + "-byte header");
        return;
      case IndexReader::Read::ok: break;
    }
    // The header was read, so this cannot be negative. A length of 3000 leaves 1970 bytes after
    // the header, one whole node and 946 bytes past it. The check still goes on with the whole
    // nodes.
    std::int64_t past = (file_.length() - header_size) % node_size;
    if (past != 0)
      problem("file: length " + std::to_string(file_.length()) + " is not 1030 + 1024 * k (" + std::to_string(past) +
              " bytes past the last whole node)");
    report_.height = height_of(header.data());
    // A believable height fixes the depth at which leaves must lie. Otherwise leaf_depth_ stays 0
    // and the first leaf met sets it.
    if (report_.height >= 1 && report_.height <= path_depth)
      leaf_depth_ = report_.height;
    else
      problem("header: height " + std::to_string(report_.height) + " outside 1.." + std::to_string(path_depth));

    // The root is decoded from the header block itself, as position 0 at depth 1.
    visit_node(header.data(), 0, 1);
    if (failed_) return;
    walk_free_list(free_head_of(header.data()));
    if (failed_) return;
    // This sweep needs both walks complete, hence the returns on failure above; after a broken-off
    // walk, sound nodes would be listed as unreached.
    for (std::int64_t p = first_node_position; p + node_size <= file_.length(); p += node_size)
      if (!reached_.count(p)) problem(node_name(p) + ": reached neither from the root nor from the free list");
  }

 private:
  void problem(std::string text) { report_.problems.push_back(std::move(text)); }

  // A read error says nothing about the index's structure, so it is kept apart from the problems
  // and ends the check through failed_.
  void unreadable(std::int64_t position) {
    failed_ = true;
    report_.readable = false;
    report_.error = "cannot read at position " + std::to_string(position) + ": " + dos_error_text(file_.error());
  }

  // Reads the node that a child or free-list field names, if that field can
  // name one; `where` introduces the field in messages. Each node once.
  bool reach(const std::string& where, std::int32_t position, Node& image) {
    std::string said = where + std::to_string(position);
    if (position < first_node_position) {
      problem(said + " is not a node position");
      return false;
    }
    if (!on_node_boundary(position)) {
      problem(said + " is not on a node boundary (1030 + 1024 * k)");
      return false;
    }
    // Widened to 64 bits because a position near the top of the 32-bit range would overflow when
    // the node size is added.
    if (std::int64_t{position} + node_size > file_.length()) {
      problem(said + " lies outside the file (" + std::to_string(file_.length()) + " bytes)");
      return false;
    }
    // Marked before the read and shared by tree and free list, so a node that is in both is
    // reported when the free list comes to it.
    if (!reached_.insert(position).second) {
      problem(said + " was already reached: a shared node or a cycle");
      return false;
    }
    switch (file_.read_node(position, image)) {
      case IndexReader::Read::ok: return true;
      case IndexReader::Read::outside:
        problem(said + " lies outside the file");
        return false;
      case IndexReader::Read::failed: unreadable(position); return false;
    }
    return false;
  }

  // An offset of -1 stands for the leftmost child; other values are the offset of the entry whose
  // right child is followed. The depth is the child's own.
  void descend(std::int32_t parent, int offset, std::int32_t child, int depth) {
    std::string where = node_name(parent) + (offset < 0 ? ": leftmost child " : " offset " + std::to_string(offset) + ": right child ");
    if (child == -1) {
      problem(where + "-1 in an internal node");
      return;
    }
    // Marking the child as reached keeps the final sweep from reporting it a second time. Nodes
    // below it are not followed and can still turn up there as unreached.
    if (depth > path_depth) {
      // Deeper than any cursor can follow: say so once, go no further.
      if (child >= first_node_position) reached_.insert(child);
      problem(where + std::to_string(child) + " would lie at depth " + std::to_string(depth) + ", deeper than " +
              std::to_string(path_depth) + " levels");
      return;
    }
    Node image;
    if (reach(where, child, image)) visit_node(image.data(), child, depth);
  }

  void visit_node(const std::uint8_t* image, std::int32_t position, int depth) {
    DecodedNode node = node_decode(image);
    const std::string name = node_name(position);
    ++report_.tree_nodes;
    // Faults tied to an entry begin with "offset" and follow the node's name after a space; the
    // others follow a colon.
    for (const std::string& f : node.faults) problem(name + (f.rfind("offset", 0) == 0 ? " " : ": ") + f);
    if (position != 0 && node.position != position)
      problem(name + ": position field says " + std::to_string(node.position));
    if (position != 0 && node.used == 0) problem(name + ": empty, below the root");
    if (node.leftmost == -2) {
      // A released node: its entries are stale, so nothing below is judged.
      problem(name + ": released (leftmost -2) but reached from the root");
      return;
    }
    bool leaf = node.leftmost == -1;
    // An empty root is valid only as a leaf, which is how an empty index looks.
    if (position == 0 && node.used == 0 && !leaf) problem(name + ": empty but not a leaf");
    if (leaf) {
      if (leaf_depth_ == 0) leaf_depth_ = depth;
      // With height 3 in the header, a leaf at depth 2 is reported as "not 3 (the height)".
      if (depth != leaf_depth_)
        problem(name + ": leaf at depth " + std::to_string(depth) + ", not " + std::to_string(leaf_depth_) +
                (report_.height == leaf_depth_ ? " (the height)" : " (the first leaf's depth)"));
      for (const DecodedEntry& e : node.entries) {
        if (e.right != -1)
          problem(name + " offset " + std::to_string(e.offset) + ": right child " + std::to_string(e.right) +
                  " in a leaf");
        in_order(position, e);
      }
      return;
    }
    // Leftmost subtree first, then each entry followed by its right subtree, gives the keys in
    // ascending order across the whole tree. With A and C in the left leaf, M in the root and P in
    // the right leaf, the order is A, C, M, P, so comparing neighbours is enough.
    descend(position, -1, node.leftmost, depth + 1);
    for (const DecodedEntry& e : node.entries) {
      // A failed read below must stop the walk before another entry is counted or handed to the
      // visitor.
      if (failed_) return;
      in_order(position, e);
      descend(position, e.offset, e.right, depth + 1);
    }
  }

  void in_order(std::int32_t position, const DecodedEntry& e) {
    if (have_previous_) {
      int c = index_layout::key_compare(previous_key_, e.key);
      std::string here = node_name(position) + " offset " + std::to_string(e.offset) + ": key " +
                         index_text::key_quoted(e.key);
      std::string there = "the key at " + node_name(previous_node_) + " offset " + std::to_string(previous_offset_);
      if (c > 0)
        problem(here + " sorts before " + index_text::key_quoted(previous_key_) + ", " + there +
                ", which comes before it");
      else if (c == 0 && dups_ == 0)
        problem(here + " repeats " + there + " (no duplicates in a dups 0 file)");
    }
    // The key becomes the previous one even when it was out of order. In 10, 50, 20, 30 only 20 is
    // reported, as 30 is compared with 20. Misplaced and repeated entries are still counted and
    // visited.
    have_previous_ = true;
    previous_key_ = e.key;
    previous_node_ = position;
    previous_offset_ = e.offset;
    ++report_.entries;
    if (visit_) visit_(position, e);
  }

  // A head of -1 is an empty list. A looped list ends as well, because reach refuses a node it has
  // already seen.
  void walk_free_list(std::int32_t head) {
    std::string where = "header: free_head ";
    for (std::int32_t position = head; position != -1;) {
      Node image;
      if (!reach(where, position, image)) return;
      ++report_.free_nodes;
      std::int32_t leftmost = leftmost_of(image.data());
      if (leftmost != -2)
        problem("free " + node_name(position) + ": leftmost " + std::to_string(leftmost) + ", not -2");
      where = "free " + node_name(position) + ": next ";
      // In a free node the position field holds the next free node, not its own place. The link is
      // followed even when the leftmost mark is wrong.
      position = position_of(image.data());
    }
  }

  IndexReader& file_;
  int dups_;
  const EntryVisitor& visit_;
  CheckReport& report_;
  std::unordered_set<std::int64_t> reached_;
  // 0 until a leaf depth is known, from the header's height or the first leaf.
  int leaf_depth_ = 0;
  bool failed_ = false;
  bool have_previous_ = false;
  std::string previous_key_;
  std::int32_t previous_node_ = 0;
  int previous_offset_ = 0;
};

}  // namespace

// The report starts as readable and loses that only on a read error, so a damaged file gives a
// readable report with problems. The visitor may already have received entries when a later read
// fails.
CheckReport index_check(IndexReader& file, int dups, const EntryVisitor& visit) {
  CheckReport report;
  report.readable = true;
  Checker(file, dups, visit, report).run();
  return report;
}

CheckReport index_check_file(std::string_view dos_name, int dups, const EntryVisitor& visit) {
  IndexReader file;
  if (std::int16_t err = file.open(dos_name)) {
    CheckReport report;
    report.error = "cannot open: " + dos_error_text(err);
    return report;
  }
  return index_check(file, dups, visit);
}

}  // namespace index_inspect

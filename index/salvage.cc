/*
 * Reads the header image first, as the root lies in it, then the node blocks in file order. Each
 * image goes through take_node, which adds to one Salvage. A failed read ends the pass but keeps
 * what was gathered.
 */
#include "index/salvage.h"

#include "index/layout.h"

namespace index_inspect {

namespace {

void take_node(const std::uint8_t* image, Salvage& s) {
  DecodedNode node = node_decode(image);
  if (node.leftmost == -2) {
    ++s.released;
    return;
  }
  ++s.nodes;
  for (const DecodedEntry& e : node.entries) {
    if (e.key.size() > static_cast<std::size_t>(index_layout::longest_key)) {
      ++s.unfit;
      continue;
    }
    ++s.found;
    // The set drops a repeated pair that found still counts, so found minus pairs.size() is the
    // number of repeats.
    s.pairs.emplace(e.key, e.address);
  }
}

}  // namespace

Salvage index_salvage(IndexReader& file) {
  Salvage s;
  HeaderBlock header;
  switch (file.read_header(header)) {
    case IndexReader::Read::failed:
      s.error = "cannot read at position 0: " + dos_error_text(file.error());
      return s;
    case IndexReader::Read::outside: return s;  // not even a root: nothing to take
    case IndexReader::Read::ok: break;
  }
  take_node(header.data(), s);
  // A partial block at the end is not read: in a file of 2500 bytes the node at 1030 ends at 2054
  // and is taken, the next would end at 3078.
  for (std::int64_t position = index_layout::first_node_position; position + index_layout::node_size <= file.length();
       position += index_layout::node_size) {
    Node image;
    if (file.read_node(position, image) != IndexReader::Read::ok) {
      s.error = "cannot read at position " + std::to_string(position) + ": " + dos_error_text(file.error());
      return s;
    }
    take_node(image.data(), s);
  }
  return s;
}

Salvage index_salvage_file(std::string_view dos_name) {
  IndexReader file;
  if (std::int16_t error = file.open(dos_name)) {
    Salvage s;
    s.error = "cannot open: " + dos_error_text(error);
    return s;
  }
  return index_salvage(file);
}

}  // namespace index_inspect

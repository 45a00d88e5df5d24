#include "index/salvage.h"

#include <algorithm>
#include <set>

#include "index/layout.h"

namespace index_inspect {

Salvage index_salvage(IndexReader& file) {
  Salvage s;
  std::set<std::pair<std::string, std::int32_t>> seen;
  HeaderBlock header;
  if (file.read_header(header) == IndexReader::Read::failed) {
    s.error = dos_error_text(file.error());
    return s;
  }
  for (std::int64_t position = index_layout::header_size; position + index_layout::node_size <= file.length();
       position += index_layout::node_size) {
    Node node;
    IndexReader::Read read = file.read_node(position, node);
    if (read == IndexReader::Read::failed) {
      s.error = dos_error_text(file.error());
      return s;
    }
    if (read != IndexReader::Read::ok) break;
    DecodedNode d = node_decode(node.data());
    if (d.leftmost == -2) continue;  // released
    for (const DecodedEntry& e : d.entries) {
      ++s.found;
      if (e.key.size() > static_cast<std::size_t>(index_layout::longest_key)) {
        ++s.too_long;
        continue;
      }
      if (!seen.emplace(e.key, e.address).second) ++s.repeats;
    }
  }
  for (const auto& [key, address] : seen) s.entries.push_back({key, address});
  // The set's order is std::string's: bytes as char. Keys go by unsigned bytes.
  std::stable_sort(s.entries.begin(), s.entries.end(), [](const SalvagedEntry& a, const SalvagedEntry& b) {
    return std::lexicographical_compare(a.key.begin(), a.key.end(), b.key.begin(), b.key.end(),
                                        [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
  });
  s.readable = true;
  return s;
}

Salvage index_salvage_file(std::string_view dos_name) {
  IndexReader file;
  if (std::int16_t error = file.open(dos_name)) {
    Salvage s;
    s.error = dos_error_text(error);
    return s;
  }
  return index_salvage(file);
}

}  // namespace index_inspect

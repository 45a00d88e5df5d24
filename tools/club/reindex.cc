// club reindex: both indexes built afresh from the records that an index
// still reaches, keeping every stored key it finds and the order of equal
// names; a rekey under the other code page than the keys follow is refused.
#include <algorithm>
#include <map>
#include <ostream>
#include <set>

#include "index/index.h"
#include "index/salvage.h"
#include "platform/text/shown_text.h"
#include "roster/member_files.h"
#include "tools/club/commands.h"
#include "tools/club/plan.h"

namespace club {

namespace {

// The entries an index gives: all of a sound one, else what a salvage of
// its nodes finds.
std::vector<Entry> entries_of(const IndexContents& ix, const std::string& dos_name, bool& salvaged, long& repeats) {
  salvaged = false;
  if (!ix.present) return {};
  if (ix.report.sound()) return ix.entries;
  salvaged = true;
  index_inspect::Salvage s = index_inspect::index_salvage_file(dos_name);
  repeats = s.found - static_cast<long>(s.pairs.size());
  std::vector<Entry> entries;
  for (const auto& [key, address] : s.pairs) entries.push_back({key, address});
  return entries;
}

}  // namespace

int reindex_club(const std::string& dir, bool all_records, bool rekey, const ImportOptions& options, std::ostream& out,
                 std::ostream& err) {
  Change change;
  ClubFiles files;
  std::string error;
  if (!read_club_files(change, dir, Change::Mode::change, files, err)) return 1;
  if (!files.data_present) {
    err << "club: " << shown(change.dir() / member_files::members_data) << ": not there; nothing to index\n";
    return 1;
  }
  // Keys of the other code page are sound: rekeyed under this one, members would move out of order.
  if (std::optional<std::string> wrong = rekey ? wrong_code_page(files, options.page) : std::nullopt) {
    err << "club: " << shown(change.dir() / member_files::name_index) << ": " << *wrong << "; nothing was changed\n";
    return 1;
  }
  bool numbers_salvaged = false, names_salvaged = false;
  long number_repeats = 0, name_repeats = 0;
  std::vector<Entry> numbers = entries_of(files.numbers, member_files::number_index, numbers_salvaged, number_repeats);
  std::vector<Entry> names = entries_of(files.names, member_files::name_index, names_salvaged, name_repeats);

  // The records: those the first sound index reaches, else those the
  // number index's salvage finds; every record only when asked.
  std::set<std::int32_t> records;
  std::vector<std::int32_t> back;  // records no index reached, with --all-records
  std::string source;
  const std::vector<Entry>* from = nullptr;
  if (files.numbers.present && files.numbers.report.sound())
    from = &numbers, source = member_files::number_index;
  else if (files.names.present && files.names.report.sound())
    from = &names, source = member_files::name_index;
  else
    from = &numbers, source = std::string("what a salvage of ") + member_files::number_index + " found";
  for (const Entry& e : *from)
    if (files.record_boundary(e.address)) records.insert(e.address);
  if (all_records) {
    for (std::int64_t a = 0; a < files.record_count(); ++a) {
      auto at = static_cast<std::int32_t>(a * member_layout::record_size);
      if (!records.count(at)) back.push_back(at);
    }
  }

  // Stored keys win; club's rule only for a record no index names (for
  // every record with `rekey`).
  std::map<std::int32_t, std::string> number_keys, name_keys;
  if (!rekey) {
    for (const Entry& e : numbers) number_keys.emplace(e.address, e.key);
    for (const Entry& e : names) name_keys.emplace(e.address, e.key);
  }

  IndexFile number_ix{}, name_ix{};
  index_create(change.work_name(member_files::number_index), number_ix, 0);
  index_create(change.work_name(member_files::name_index), name_ix, 1);
  // The records the index reaches first: a removed record that comes back
  // with a live member's number is the one left out, never the member.
  std::vector<std::int32_t> order(records.begin(), records.end());
  order.insert(order.end(), back.begin(), back.end());
  long indexed = 0;
  std::vector<std::int32_t> brought_back;
  std::vector<IndexChange> name_entries;  // in the order of the records, inserted after them
  for (std::int32_t at : order) {
    Member m = member_of(files.record_at(at));
    auto nk = number_keys.find(at);
    auto mk = name_keys.find(at);
    std::string number_key = nk != number_keys.end() ? nk->second : m.number();
    std::string name = mk != name_keys.end() ? mk->second : name_key(m, options.page);
    std::optional<KeyEntry> number_entry = make_key_entry(number_key, at), name_entry = make_key_entry(name, at);
    if (!number_entry || !name_entry || index_find(*number_entry, number_ix) == 1) {
      err << "club: note: the record at " << at << " (" << shown_member(m, options.page) << ") is left out: "
          << (number_entry && name_entry ? "its number " + in_quotes(options.page, number_key) + " is another record's" +
                                               (records.count(at) ? "" : " (a live member's: it stays removed)")
                                         : std::string("its key does not fit an index entry"))
          << "\n";
      continue;
    }
    number_entry = make_key_entry(number_key, at);
    index_insert(*number_entry, number_ix);
    name_entries.push_back({true, name, at});
    ++indexed;
    if (!records.count(at)) brought_back.push_back(at);
  }
  if (!brought_back.empty())
    err << "club: warning: --all-records brings back " << brought_back.size()
        << " records that no index reached (members removed earlier, most likely):\n";
  for (std::int32_t at : brought_back)
    err << "club:   " << at << " " << shown_member(member_of(files.record_at(at)), options.page) << "\n";
  // Members with equal names stay in the order the old name index had
  // them (the rest after them, by record).
  std::map<std::int32_t, std::size_t> old_place;
  for (const Entry& e : names) old_place.emplace(e.address, old_place.size());
  auto place = [&](std::int32_t at) {
    auto p = old_place.find(at);
    return std::pair{p != old_place.end() ? p->second : old_place.size(), at};
  };
  std::map<std::string, std::vector<std::size_t>> equal;  // key -> where it stands in name_entries
  for (std::size_t i = 0; i < name_entries.size(); ++i) equal[name_entries[i].key].push_back(i);
  for (const auto& [key, at] : equal) {
    std::vector<std::int32_t> addresses;
    for (std::size_t i : at) addresses.push_back(name_entries[i].address);
    std::sort(addresses.begin(), addresses.end(), [&](std::int32_t a, std::int32_t b) { return place(a) < place(b); });
    for (std::size_t k = 0; k < at.size(); ++k) name_entries[at[k]].address = addresses[k];
  }
  keep_order_of_equal_keys(name_entries);
  for (const IndexChange& c : name_entries) {
    std::optional<KeyEntry> entry = make_key_entry(c.key, c.address);  // fits: checked above
    index_insert(*entry, name_ix);
  }
  index_close(number_ix);
  index_close(name_ix);
  if (numbers_salvaged || names_salvaged)
    err << "club: note: a salvage reads every node that is not released: an entry deleted just before the index "
           "was damaged can come back\n";
  if (!change.commit({member_files::number_index, member_files::name_index}, "club reindex", error, err)) {
    err << "club: " << platform::shown_text(error) << "\n";
    return 1;
  }
  out << "club: " << shown(dir) << ": both indexes rebuilt with " << indexed << " members from " << source
      << "; the old files are in " << shown(change.backup()) << "\n";
  change.end_if_signalled();
  return 0;
}

}  // namespace club

// An index file from outside: opened, walked forwards and backwards,
// searched, checked with the invariant check, and changed by a few
// insertions and deletions, then flushed, closed and opened again.
//
// Input: one byte of options (bit 0: dups; the other bits choose the
// operations), then the file's bytes. Besides libFuzzer's byte mutations, a
// quarter of the mutations damage the file's structure (see
// mutate_structure), which byte changes seldom hit on.
//
// inx dump, list and check must show every file as it is, and inx check
// agree with the invariant check. Every file must give an answer: the work
// runs to its end, or ends with the library's fatal report and exit code 1,
// and nothing else. A file that the invariant check finds sound must never
// end that way, and every answer on it must agree with the entries the
// check saw: the walks give them in order, the searches find what is there,
// and after the changes the file is still sound and holds exactly the
// model's entries.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "index/check.h"
#include "index/index.h"
#include "index/internal.h"
#include "testing/memory_files.h"
#include "tools/inx/inx.h"

namespace {

using namespace index_layout;
using fuzzing::fail;
using fuzzing::printable;

constexpr char file_name[] = "fuzz.inx";

struct Entry {
  std::string key;
  std::int32_t address;
  bool operator==(const Entry&) const = default;
};

std::string show(const std::vector<Entry>& entries) {
  std::string s;
  for (const Entry& e : entries) s += "\"" + printable(e.key, 30) + "\"@" + std::to_string(e.address) + " ";
  return s;
}

Entry entry_of(const KeyEntry& e) { return {std::string(key_entry_key(e)), key_entry_address(e)}; }

// A small deterministic generator, so that an input always does the same.
struct Rng {
  std::uint32_t s;
  std::uint32_t next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  int below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

struct Run {
  std::int16_t dups = 0;
  bool sound = false;
  std::vector<Entry> model;  // key order; for a sound file, what it holds
  std::size_t walk_limit = 0;
  Rng rng{1};
  std::string log;  // the operations so far, for failure messages
  IndexFile ix{};

  void check(bool ok, const std::string& what) {
    if (!ok) fail(what + "\n  dups " + std::to_string(dups) + ", operations: " + log + "\n  model: " + show(model));
  }

  std::size_t lower(const std::string& k) const {
    return static_cast<std::size_t>(
        std::lower_bound(model.begin(), model.end(), k,
                         [](const Entry& e, const std::string& v) { return index_layout::key_less(e.key, v); }) -
        model.begin());
  }
  bool present(const std::string& k) const {
    std::size_t i = lower(k);
    return i < model.size() && model[i].key == k;
  }
  std::size_t index_of(const std::string& k, std::int32_t a) const {
    for (std::size_t i = lower(k); i < model.size() && model[i].key == k; ++i)
      if (model[i].address == a) return i;
    return model.size();
  }

  std::vector<Entry> walk_forward(IndexFile& f) {
    std::vector<Entry> got;
    index_first(f);
    KeyEntry e{};
    while (got.size() <= walk_limit && index_next(e, f) == 1) got.push_back(entry_of(e));
    return got;
  }
  std::vector<Entry> walk_backward(IndexFile& f) {
    std::vector<Entry> got;
    index_last(f);
    KeyEntry e{};
    while (got.size() <= walk_limit && index_prev(e, f) == 1) got.push_back(entry_of(e));
    std::reverse(got.begin(), got.end());
    return got;
  }

  // Keys near the ones stored: the same, shorter, one byte on, one byte
  // more; and some that are nowhere.
  std::string probe_key() {
    std::string k;
    if (!model.empty() && rng.below(4) != 0) k = model[static_cast<std::size_t>(rng.below(int(model.size())))].key;
    switch (rng.below(6)) {
      case 0: break;
      case 1: k = k.substr(0, static_cast<std::size_t>(rng.below(int(k.size()) + 1))); break;
      case 2:
        if (!k.empty() && static_cast<unsigned char>(k.back()) < 0xff) k.back() = static_cast<char>(k.back() + 1);
        break;
      case 3:
        if (k.size() < static_cast<std::size_t>(longest_key)) k += static_cast<char>(1 + rng.below(255));
        break;
      default: {
        int length = rng.below(3) == 0 ? rng.below(4) : 16 + rng.below(longest_key - 15);
        k.clear();
        for (int i = 0; i < length; ++i) k += "AMZamz\x01\x7f\x80\xff"[rng.below(10)];
      }
    }
    return k;
  }

  std::int32_t probe_address(const std::string& k) {
    std::size_t i = lower(k);
    if (i < model.size() && model[i].key == k && rng.below(4) != 0) {
      while (i + 1 < model.size() && model[i + 1].key == k && rng.below(2)) ++i;
      return model[i].address;
    }
    return static_cast<std::int32_t>(rng.next());
  }

  KeyEntry record(const std::string& k, std::int32_t a) {
    KeyEntry e = *make_key_entry(k, a);
    store32(e.bytes.data() + entry_right, static_cast<std::int32_t>(rng.next()));  // not an input
    return e;
  }

  void searches() {
    for (int n = 0; n < 6; ++n) {
      std::string k = probe_key();
      std::int32_t a = probe_address(k);
      log += "search \"" + printable(k, 30) + "\"@" + std::to_string(a) + "; ";
      std::size_t lb = lower(k);
      bool has = present(k);

      KeyEntry e = record(k, a);
      KeyEntry before = e;
      std::int16_t r = index_find(e, ix);
      if (sound) {
        check(r == (has ? 1 : 0), "find gave " + std::to_string(r));
        check(has ? entry_of(e) == model[lb] : e.bytes == before.bytes, "find handed back the wrong record");
      }

      e = record(k, a);
      before = e;
      r = index_locate(e, ix);
      if (sound) {
        int want = lb == model.size() ? -2 : has ? 1 : 0;
        check(r == want, "locate gave " + std::to_string(r) + ", not " + std::to_string(want));
        check(lb == model.size() ? e.bytes == before.bytes : entry_of(e) == model[lb],
              "locate handed back the wrong record");
      }

      e = record(k, a);
      before = e;
      r = index_find_entry(e, ix);
      if (sound) {
        std::size_t i = dups ? index_of(k, a) : has ? lb : model.size();
        check(r == (i < model.size() ? 1 : 0), "find_entry gave " + std::to_string(r));
        check(i < model.size() ? entry_of(e) == model[i] : e.bytes == before.bytes,
              "find_entry handed back the wrong record");
      }
    }
  }

  void insert() {
    std::string k = probe_key();
    auto a = static_cast<std::int32_t>(rng.next());
    log += "insert \"" + printable(k, 30) + "\"@" + std::to_string(a) + "; ";
    KeyEntry e = record(k, a);
    std::int16_t r = index_insert(e, ix);
    if (!sound) return;
    if (dups == 0 && present(k)) return check(r == 0, "a duplicate was inserted with dups 0");
    if (r == 0) {
      // Refused only when the tree would need a ninth level.
      return check(height_of(ix.header.data()) == path_depth, "insert refused a key");
    }
    check(r == 1, "insert gave " + std::to_string(r));
    model.insert(model.begin() + static_cast<std::ptrdiff_t>(lower(k)), Entry{k, a});
  }

  void remove() {
    std::string k = probe_key();
    std::int32_t a = probe_address(k);
    log += "delete \"" + printable(k, 30) + "\"@" + std::to_string(a) + "; ";
    KeyEntry e = record(k, a);
    std::int16_t r = index_delete(e, ix);
    if (!sound) return;
    std::size_t i = dups ? index_of(k, a) : present(k) ? lower(k) : model.size();
    check(r == (i < model.size() ? 1 : 0), "delete gave " + std::to_string(r));
    if (r == 1) model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
  }

  void agree_with_check(const char* when) {
    std::vector<Entry> seen;
    index_inspect::CheckReport report = index_inspect::index_check_file(
        file_name, dups, [&](std::int32_t, const index_inspect::DecodedEntry& d) { seen.push_back({d.key, d.address}); });
    check(report.sound(), std::string("the file is no longer sound ") + when + ": " +
                              (report.problems.empty() ? report.error : report.problems.front()));
    check(seen == model, std::string("the file holds other entries ") + when + ": " + show(seen));
  }

  void body() {
    check(index_open(file_name, ix, dups) == 1, "open gave a result other than 1");
    std::vector<Entry> forward = walk_forward(ix);
    if (sound) check(forward == model, "the forward walk gave " + show(forward));
    std::vector<Entry> backward = walk_backward(ix);
    if (sound) check(backward == model, "the backward walk gave (reversed) " + show(backward));
    if (!sound) {
      // Probes near what the walk found make the searches worth something.
      model = forward;
      std::sort(model.begin(), model.end(), [](const Entry& x, const Entry& y) { return index_layout::key_less(x.key, y.key); });
    }

    searches();
    int changes = 1 + rng.below(40);
    for (int n = 0; n < changes; ++n) rng.below(5) < 3 ? insert() : remove();
    if (rng.below(2)) searches();

    index_flush(ix);
    if (sound) agree_with_check("after the changes");
    std::vector<Entry> after = walk_forward(ix);
    if (sound) check(after == model, "the walk after the changes gave " + show(after));
    check(index_close(ix) == 1, "close gave a result other than 1");

    IndexFile again{};
    index_open(file_name, again, dups);
    std::vector<Entry> reopened = walk_backward(again);
    if (sound) check(reopened == model, "the file opened again gave " + show(reopened));
    index_close(again);
  }
};

// Damage that byte mutations seldom make: a child field pointed at another
// node (nodes shared between entries, loops), a node's entries copied over
// another's, the height or the free list head changed.
std::size_t mutate_structure(std::uint8_t* data, std::size_t size, Rng& rng) {
  std::uint8_t* file = data + 1;
  int nodes = static_cast<int>((size - 1 - header_size) / node_size);  // below the root
  auto node = [&](int k) { return k == 0 ? file : file + header_size + node_size * (k - 1); };
  auto position = [](int k) { return k == 0 ? 0 : header_size + node_size * (k - 1); };
  int k = rng.below(nodes + 1);
  std::uint8_t* n = node(k);
  switch (rng.below(4)) {
    case 0: {  // a child of node k pointed at node j
      std::int32_t to = position(1 + rng.below(nodes));
      int used = std::clamp<int>(used_of(n), 0, entry_capacity);
      std::vector<int> rights;
      for (int o = 0; o < used;) {
        const std::uint8_t* e = entry_at(n, o);
        const void* nul = std::memchr(e + entry_key, 0, static_cast<std::size_t>(std::min(25, used - o - entry_key)));
        if (o + entry_key >= used || !nul) break;
        rights.push_back(o);
        o += static_cast<int>(static_cast<const std::uint8_t*>(nul) - e) + 1;
      }
      int pick = rng.below(static_cast<int>(rights.size()) + 1);
      if (pick == static_cast<int>(rights.size()))
        set_leftmost(n, to);
      else
        set_right(entry_at(n, rights[static_cast<std::size_t>(pick)]), to);
      break;
    }
    case 1: {  // node j's fields and entries over node k's, its position kept
      std::uint8_t* from = node(rng.below(nodes + 1));
      std::memmove(n + node_used, from + node_used, node_size - node_used);
      break;
    }
    case 2: set_height(file, static_cast<std::int16_t>(1 + rng.below(9))); break;
    default: set_free_head(file, rng.below(3) == 0 ? -1 : position(1 + rng.below(nodes))); break;
  }
  return size;
}

}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
  Rng rng{seed | 1};
  if (size >= 1 + header_size + node_size && rng.below(4) == 0) return mutate_structure(data, size, rng);
  return LLVMFuzzerMutate(data, size, max_size);
}

// inx salvage of the same file: a sound file of what it kept whatever the
// damage, and of a sound file exactly its entries, each pair once.
void check_salvage(const Run& run) {
  inx::SalvageCounts counts;
  std::string why;
  fuzzing::Outcome o =
      fuzzing::run_guarded([&] { why = inx::salvage_run(file_name, "salvaged.inx", run.dups, counts); });
  if (o.exited) fail("inx salvage ended the program with " + std::to_string(o.code) + ": " + printable(o.out));
  if (!why.empty()) fail("inx salvage could not read a file in memory: " + why);
  std::set<std::pair<std::string, std::int32_t>> kept;
  index_inspect::CheckReport report = index_inspect::index_check_file(
      "salvaged.inx", run.dups, [&](std::int32_t, const index_inspect::DecodedEntry& d) { kept.emplace(d.key, d.address); });
  if (!report.sound())
    fail("inx salvage made an unsound file: " + (report.problems.empty() ? report.error : report.problems.front()));
  if (report.entries != counts.kept || static_cast<long>(kept.size()) != counts.kept)
    fail("inx salvage kept " + std::to_string(counts.kept) + " pairs, the file holds " + std::to_string(report.entries));
  if (!run.sound) return;
  std::set<std::pair<std::string, std::int32_t>> model;
  for (const auto& e : run.model) model.emplace(e.key, e.address);
  if (kept != model) fail("inx salvage of a sound file kept other pairs than it holds");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);
  testing_support::MemoryFiles files;
  platform::UseFileOps use(files);
  files.put(file_name, file);
  // Each input is a program of its own: the pool starts empty.
  index_detail::library_reset();

  Run run;
  run.dups = data[0] & 1;
  run.rng.s = 0x9e3779b9u ^ (data[0] >> 1) * 0x01000193u;
  run.walk_limit = file.size() / entry_overhead + 16;

  index_inspect::CheckReport report = index_inspect::index_check_file(
      file_name, run.dups,
      [&](std::int32_t, const index_inspect::DecodedEntry& d) { run.model.push_back({d.key, d.address}); });
  run.sound = report.sound();

  // inx dump, list and check read the file as it is, without the library.
  int codes[3] = {-1, -1, -1};
  fuzzing::Outcome shown = fuzzing::run_guarded([&] {
    codes[0] = inx::run_dump({file_name});
    codes[1] = inx::run_list({file_name});
    codes[2] = inx::run_check({file_name, "--dups", std::to_string(run.dups)});
  });
  if (shown.exited) fail("inx dump, list or check ended the program with " + std::to_string(shown.code));
  for (int c : codes)
    if (c < 0 || c > 1) fail("inx dump, list or check gave exit code " + std::to_string(c));
  if ((codes[2] == 0) != run.sound) fail("inx check and the invariant check disagree");
  if (!run.sound) run.model.clear();
  if (run.sound && report.entries != static_cast<long>(run.model.size()))
    fail("the check counted " + std::to_string(report.entries) + " entries but showed " +
         std::to_string(run.model.size()));

  check_salvage(run);
  index_detail::library_reset();  // the run's calls start as a program's would
  fuzzing::Outcome o = fuzzing::run_guarded([&] { run.body(); });
  if (run.sound && (o.exited || !o.out.empty()))
    run.check(false, "a sound file ended the program (exit " + std::to_string(o.code) + "): " + printable(o.out));
  if (o.exited && (o.code != 1 || !fuzzing::is_index_fatal_report(o.out)))
    fail("the program ended with exit code " + std::to_string(o.code) + " and output \"" + printable(o.out) +
         "\", not the fatal report");
  if (!o.exited && !o.out.empty()) fail("output without a fatal end: " + printable(o.out));
  if (!o.err.empty()) fail("the library wrote to standard error: " + printable(o.err));
  fuzzing::note(std::string(run.sound ? "sound" : "damaged") + ", dups " + std::to_string(run.dups) + ", " +
                std::to_string(run.model.size()) + " entries: " +
                (o.exited ? "fatal report " + printable(o.out) : "ran to its end") + " after " + run.log);
  return 0;
}

// inx salvage: the entries of an index file that an interrupted writer left
// unsound, gathered from every node it holds and built into a new file.
//
// The reading of the nodes is index/salvage.h's, which club reindex shares.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <utility>

#include "index/check.h"
#include "index/index.h"
#include "index/key_text.h"
#include "index/salvage.h"
#include "platform/files/dos_name.h"
#include "platform/process/signals.h"
#include "platform/text/shown_text.h"
#include "tools/inx/inx.h"
#include "tools/inx/new_file.h"
#include "platform/files/host_path.h"

namespace inx {

using namespace index_inspect;
using namespace index_layout;

namespace {

// Compares the files themselves, not their names, so a link or another spelling of the path is
// recognised. With ec given, equivalent returns false instead of throwing when a file is missing,
// so an output that does not exist yet counts as different.
bool same_file(const std::string& a_dos, const std::string& b_host) {
  platform::HostName a = platform::dos_host_name(a_dos);
  std::error_code ec;
  return !a.error && std::filesystem::equivalent(platform::host_path(a.path), platform::host_path(b_host), ec);
}

std::string count(long n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

}  // namespace

// A reason comes back only from before out is created. An interrupted run also returns "", so the
// caller must look at counts.interrupted before it uses the new file.
std::string salvage_run(const std::string& file, const std::string& out, int dups, SalvageCounts& counts) {
  IndexReader reader;
  if (std::int16_t err = reader.open(file)) return "cannot open: " + dos_error_text(err);
  Salvage g = index_salvage(reader);
  if (!g.error.empty()) return g.error;
  counts.found = g.found;
  counts.nodes = g.nodes;
  counts.released = g.released;
  counts.unfit = g.unfit;
  counts.repeats = g.found - static_cast<long>(g.pairs.size());

  IndexFile ix{};
  index_create(out, ix, static_cast<std::int16_t>(dups));
  for (const auto& [key, address] : g.pairs) {
    // Looked at between inserts, so a signal never cuts one short, and the break still leads to
    // index_close.
    if (platform::signals_caught()) {
      counts.interrupted = true;
      break;
    }
    KeyEntry entry = *make_key_entry(key, address);
    if (index_insert(entry, ix) == 1) {
      ++counts.kept;
      continue;
    }
    KeyEntry probe = *make_key_entry(key);
    // Tells the two refusals apart. With dups 0 the first address inserted for a key stays: of (K,
    // 5) and then (K, 9), 5 is kept and 9 is dropped and reported. With dups 1 an equal key is no
    // ground for refusal, so the search is skipped.
    if (dups == 0 && index_find(probe, ix) == 1) {
      ++counts.equal_keys;
      complain("salvage", "dropped " + index_text::key_quoted(key) + " " + std::to_string(address) +
                              ": the key is kept with another address (--dups 0)");
    } else {
      ++counts.too_deep;
    }
  }
  // The root is written by the close, so this must come before the caller renames the file into
  // place.
  index_close(ix);
  return "";
}

int run_salvage(const Args& args) {
  std::vector<std::string> names;
  int dups = 1;
  if (!names_and_dups("salvage", args, names, dups)) return 2;
  if (names.size() != 2) {
    complain("salvage", "expects FILE OUT (see inx salvage --help)");
    return 2;
  }
  const std::string& name = names[0];
  const std::string& out_name = names[1];

  // Caught from before the temporary is made, so that no signal can end the
  // run between its making and the handlers and leave it behind.
  catch_interruptions();
  NewFile out;
  if (std::string why = out.prepare(out_name); !why.empty()) {
    complain("salvage", out_name + ": " + why + "; nothing written");
    return 1;
  }
  // Possible only after prepare, which finds the host path behind out_name.
  if (same_file(name, out.host_target())) {
    complain("salvage", out_name + " is " + name + ": the salvage goes into a new file, the damaged one is kept");
    return 2;
  }
  SalvageCounts c;
  if (std::string why = salvage_run(name, out.temporary(), dups, c); !why.empty()) {
    complain("salvage", name + ": " + why);
    return 2;
  }
  if (c.interrupted) {
    // Discarded by hand, because the program ends by the signal below and the destructor of out
    // would not run.
    out.discard();
    complain("salvage", signal_name(platform::signals_caught()) + ": " + out_name + " not written");
    platform::signals_end_if_caught();
  }
  if (std::string why = out.commit(); !why.empty()) {
    complain("salvage", out_name + ": cannot put the new file in place: " + why + "; nothing written");
    return 1;
  }

  // The parts add up to the entries found: 120 found with 20 repeats leave 100 pairs, for example
  // 97 kept, 2 equal keys and 1 too deep.
  std::string summary = name + ": " + count(c.found, "entry", "entries") + " found in " +
                        count(c.nodes, "node", "nodes") + " (" + count(c.released, "released node", "released nodes") +
                        " skipped), " + std::to_string(c.kept) + " kept in " + out_name + ", " +
                        count(c.repeats, "repeat", "repeats") + " dropped";
  if (c.equal_keys) summary += ", " + count(c.equal_keys, "equal key", "equal keys") + " dropped";
  if (c.too_deep) summary += ", " + std::to_string(c.too_deep) + " refused for a ninth level";
  if (c.unfit) summary += ", " + count(c.unfit, "key", "keys") + " longer than 24 bytes skipped";
  put_out(platform::shown_text(summary) + "\n");
  // A signal that came too late to stop the inserts still decides how the program ends, though the
  // new file is in place by now.
  platform::signals_end_if_caught();
  return 0;
}

}  // namespace inx

// The writers of index files interrupted at random moments: build/bin/inx
// run in children, sent SIGINT, SIGTERM, SIGHUP or SIGKILL while they work
// or wait for input. HOLV_CRASH_SEED picks the moments (each test prints the
// seed it used); HOLV_CRASH_RUNS sets the runs of each kind (a long run:
// HOLV_CRASH_RUNS=200).
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "index/index.h"
#include "index/internal.h"
#include "platform/files/dos_file.h"
#include "testing/files.h"
#include "testing/interrupted_run.h"
#include "testing/process.h"
#include "testing/recording_files.h"

using testing_support::bin;
using testing_support::ChildResult;
using testing_support::InterruptedRun;
using testing_support::read_file;
using testing_support::run_interrupted;
using testing_support::run_program;
using testing_support::ScratchDir;
using testing_support::write_file;

namespace {

unsigned knob(const char* name, unsigned fallback) {
  const char* v = std::getenv(name);
  return v && *v ? static_cast<unsigned>(std::strtoul(v, nullptr, 10)) : fallback;
}

unsigned seed_for(const char* test) {
  unsigned seed = knob("HOLV_CRASH_SEED", std::random_device{}());
  std::printf("%s: HOLV_CRASH_SEED=%u\n", test, seed);
  return seed;
}

int runs() { return static_cast<int>(knob("HOLV_CRASH_RUNS", 4)); }

ChildResult inx(const std::vector<std::string>& args, const std::string& cwd, const std::string& input = {}) {
  std::vector<std::string> argv{bin("inx")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, input, cwd);
}

using Entries = std::set<std::pair<std::string, std::int32_t>>;

std::string listing(const Entries& entries) {
  std::string s;
  for (const auto& [key, address] : entries) s += "\"" + key + "\" " + std::to_string(address) + "\n";
  return s;
}

// `inx list` of a file that must be sound, checked as a file with or without
// duplicates ("1" or "0").
std::string sound_listing(const ScratchDir& dir, const std::string& name, const std::string& context,
                          const std::string& dups = "0") {
  ChildResult check = inx({"check", name, "--dups", dups}, dir.path());
  EXPECT_EQ(check.exit_code, 0) << context << check.out << check.err;
  return inx({"list", name}, dir.path()).out;
}

// Keys long enough that a few thousand make a tree of three levels, in an
// order of their own.
std::vector<std::string> shuffled_keys(int n, std::mt19937& random) {
  std::vector<std::string> keys;
  for (int i = 0; i < n; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "MEMBER %06d, THE CLUB", i * 37 % 1000003);
    keys.push_back(key);
  }
  std::shuffle(keys.begin(), keys.end(), random);
  return keys;
}

// One call of a script; each prints one line.
struct Op {
  enum Kind { create, insert, remove, flush, close } kind;
  std::string key;
  std::int32_t address = 0;
};

// Inserts `n` keys, then deletes most of them in another order, flushing
// after every `flush_every` changes (0: never), and closes.
std::vector<Op> writer_ops(int n, int flush_every, std::mt19937& random) {
  std::vector<std::string> keys = shuffled_keys(n, random);
  std::vector<Op> ops{{Op::create, "", 0}};
  int changes = 0;
  auto change = [&](Op op) {
    ops.push_back(op);
    if (flush_every && ++changes % flush_every == 0) ops.push_back({Op::flush, "", 0});
  };
  for (int i = 0; i < n; ++i) change({Op::insert, keys[i], i});
  std::vector<int> order(n);
  for (int i = 0; i < n; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), random);
  for (int i = 0; i < n * 9 / 10; ++i) change({Op::remove, keys[order[i]], order[i]});
  ops.push_back({Op::close, "", 0});
  return ops;
}

std::string script_of(const std::vector<Op>& ops) {
  std::string s;
  for (const Op& op : ops) switch (op.kind) {
      case Op::create: s += "a create W.INX 0\n"; break;
      case Op::insert: s += "a insert \"" + op.key + "\" " + std::to_string(op.address) + "\n"; break;
      case Op::remove: s += "a delete \"" + op.key + "\" " + std::to_string(op.address) + "\n"; break;
      case Op::flush: s += "a flush\n"; break;
      case Op::close: s += "a close\n"; break;
    }
  return s;
}

// The entries after the first `count` calls.
Entries model_after(const std::vector<Op>& ops, std::size_t count) {
  Entries e;
  for (std::size_t i = 0; i < count && i < ops.size(); ++i) {
    if (ops[i].kind == Op::insert) e.emplace(ops[i].key, ops[i].address);
    if (ops[i].kind == Op::remove) e.erase({ops[i].key, ops[i].address});
  }
  return e;
}

std::size_t lines_of(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// How long an uninterrupted run takes, so that the moments chosen fall
// across the whole of it.
std::chrono::microseconds duration_of(const std::vector<std::string>& argv, const std::string& input,
                                      const std::string& setup_name, const std::function<void(const ScratchDir&)>& setup) {
  ScratchDir dir;
  setup(dir);
  InterruptedRun r = run_interrupted(argv, dir.path(), input, 0, {}, 1);
  EXPECT_TRUE(r.exit_code == 0) << setup_name << r.err;
  return r.took;
}

// A moment within a run of `whole` length (or a little after it), and how a
// failure names it.
std::chrono::microseconds moment(std::chrono::microseconds whole, std::mt19937& random) {
  return std::chrono::microseconds(random() % (whole.count() * 11 / 10 + 1));
}
std::string describe(const std::string& sig, std::chrono::microseconds after, unsigned seed) {
  return sig + " at " + std::to_string(after.count()) + " us, seed " + std::to_string(seed) + ": ";
}

struct SignalCase {
  int sig;
  const char* name;
};
const SignalCase catchable[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};

TEST(InxCrash, AScriptStoppedBySignalsClosesItsFileWithEveryCompletedCallInIt) {
  unsigned seed = seed_for("script, caught signals");
  std::mt19937 random(seed);
  std::vector<Op> ops = writer_ops(4000, 0, random);
  std::string script = script_of(ops);
  std::vector<std::string> argv{bin("inx"), "script"};
  auto nothing = [](const ScratchDir&) {};
  std::chrono::microseconds whole = duration_of(argv, script, "script", nothing);
  int interrupted = 0;
  for (int run = 0; run < runs(); ++run)
    for (const SignalCase& s : catchable) {
      ScratchDir dir;
      auto after = moment(whole, random);
      InterruptedRun r = run_interrupted(argv, dir.path(), script, s.sig, after, random());
      std::string context = describe(s.name, after, seed);
      std::size_t lines = ops.size();
      if (r.exit_code == 128 + s.sig && r.err.empty()) {
        // Before it took the signals over: it had not begun.
        EXPECT_EQ(r.out, "") << context;
        EXPECT_FALSE(std::filesystem::exists(dir.file("W.INX"))) << context;
        continue;
      }
      if (r.exit_code == 128 + s.sig) {
        ++interrupted;
        // "inx script: SIGINT after line N[: closed a]": lines 1 to N ran.
        std::string said = "inx script: " + std::string(s.name) + " after line ";
        ASSERT_EQ(r.err.rfind(said, 0), 0u) << context << r.err;
        lines = std::stoul(r.err.substr(said.size()));
        bool open = lines > 0 && lines < ops.size();
        EXPECT_EQ(r.err, said + std::to_string(lines) + (open ? ": closed a" : "") + "\n") << context;
      } else {
        ASSERT_EQ(r.exit_code, 0) << context << r.err;  // it was done before the signal came
      }
      // Every call that ran printed its line.
      EXPECT_EQ(lines_of(r.out), lines) << context;
      if (lines == 0) continue;
      EXPECT_EQ(sound_listing(dir, "W.INX", context), listing(model_after(ops, lines))) << context;
    }
  std::printf("%d of %d runs ended by the signal\n", interrupted, runs() * 3);
}

// inx build over an old file: `old` entries, then `fresh` ones given.
struct BuildCase {
  Entries old, fresh;
  std::string input;
  std::vector<std::string> argv{bin("inx"), "build", "B.INX", "0"};
  void put_old(const ScratchDir& dir) const {
    std::string lines;
    for (const auto& [key, address] : old) lines += key + "\t" + std::to_string(address) + "\n";
    ChildResult made = inx({"build", "B.INX", "0"}, dir.path(), lines);
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }
};

BuildCase build_case(std::mt19937& random) {
  BuildCase c;
  std::vector<std::string> keys = shuffled_keys(6000, random);
  for (int i = 0; i < 300; ++i) c.old.emplace("OLD " + keys[i].substr(0, 18), i);
  for (int i = 0; i < 6000; ++i) {
    c.fresh.emplace(keys[i], i);
    c.input += keys[i] + "\t" + std::to_string(i) + "\n";
  }
  return c;
}

// A build over the old file, sent `sig` at a random moment: how it ended
// and the file it left, which must be sound.
struct BuildRun {
  InterruptedRun r;
  std::string now, context;
};
BuildRun interrupted_build(const BuildCase& c, const ScratchDir& dir, const std::string& name, int sig,
                           std::chrono::microseconds whole, std::mt19937& random, unsigned seed) {
  c.put_old(dir);
  auto after = moment(whole, random);
  BuildRun b;
  b.r = run_interrupted(c.argv, dir.path(), c.input, sig, after, random());
  b.context = describe(name, after, seed);
  b.now = sound_listing(dir, "B.INX", b.context);
  return b;
}

// The seed, the build and how long it takes uninterrupted.
struct BuildTest {
  unsigned seed;
  std::mt19937 random;
  BuildCase c;
  std::chrono::microseconds whole;
  explicit BuildTest(const char* name)
      : seed(seed_for(name)), random(seed), c(build_case(random)),
        whole(duration_of(c.argv, c.input, "build", [&](const ScratchDir& dir) { c.put_old(dir); })) {}
};

// The temporaries of ours left in a directory.
std::vector<std::string> leftovers(const ScratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().filename().string().rfind(".B.INX.inx-", 0) == 0) names.push_back(e.path().filename().string());
  return names;
}

TEST(InxCrash, ABuildStoppedBySignalsLeavesTheOldFileOrTheNewOne) {
  BuildTest t("build, caught signals");
  auto& [seed, random, c, whole] = t;
  int old_kept = 0;
  for (int run = 0; run < runs(); ++run)
    for (const SignalCase& s : catchable) {
      ScratchDir dir;
      auto [r, now, context] = interrupted_build(c, dir, s.name, s.sig, whole, random, seed);
      if (r.exit_code == 128 + s.sig) {
        // Stopped between insertions, or after the rename.
        EXPECT_TRUE(now == listing(c.old) || now == listing(c.fresh)) << context << r.err;
        old_kept += now == listing(c.old);
      } else {
        EXPECT_EQ(r.exit_code, 0) << context << r.err;
        EXPECT_EQ(now, listing(c.fresh)) << context;
      }
      EXPECT_EQ(leftovers(dir), std::vector<std::string>{}) << context;
    }
  std::printf("%d of %d builds stopped with the old file kept\n", old_kept, runs() * 3);
}

TEST(InxCrash, AKilledBuildLeavesTheOldFileOrTheNewOneAndTheNextRunRemovesItsTemporary) {
  BuildTest t("build, SIGKILL");
  auto& [seed, random, c, whole] = t;
  int old_kept = 0, left = 0;
  for (int run = 0; run < runs() * 3; ++run) {
    ScratchDir dir;
    auto [r, now, context] = interrupted_build(c, dir, "SIGKILL", SIGKILL, whole, random, seed);
    EXPECT_TRUE(now == listing(c.old) || now == listing(c.fresh)) << context << r.err;
    old_kept += now == listing(c.old);
    left += !leftovers(dir).empty();
    // The next build removes what the killed one left.
    ChildResult next = inx({"build", "B.INX", "0"}, dir.path(), "NEXT\t1\n");
    EXPECT_EQ(next.exit_code, 0) << context << next.err;
    EXPECT_EQ(leftovers(dir), std::vector<std::string>{}) << context;
    EXPECT_EQ(inx({"list", "B.INX"}, dir.path()).out, "\"NEXT\" 1\n") << context;
  }
  std::printf("%d of %d killed builds kept the old file, %d left a temporary\n", old_kept, runs() * 3, left);
}

void apply(const Op& op, IndexFile& ix, const std::string& path) {
  KeyEntry e = *make_key_entry(op.key, op.address);
  switch (op.kind) {
    case Op::create: index_create(path, ix, 0); break;
    case Op::insert: index_insert(e, ix); break;
    case Op::remove: index_delete(e, ix); break;
    case Op::flush: index_flush(ix); break;
    case Op::close: index_close(ix); break;
  }
}

void put_write(std::string& file, std::int64_t position, const std::string& bytes) {
  auto at = static_cast<std::size_t>(position);
  if (file.size() < at + bytes.size()) file.resize(at + bytes.size());
  file.replace(at, bytes.size(), bytes);
}

// Whether `killed` is the file `before` with the one write that made `after`
// of it stopped part way: no shorter than `before`, no longer than `after`,
// each byte the one or the other (outside the write they are the same).
bool part_way(const std::string& before, const std::string& after, const std::string& killed) {
  if (killed.size() < before.size() || killed.size() > after.size()) return false;
  for (std::size_t i = 0; i < killed.size(); ++i)
    if (killed[i] != after[i] && (i >= before.size() || killed[i] != before[i])) return false;
  return true;
}

// Where each entry lies in a file image: the node position (0: the root).
std::map<std::pair<std::string, std::int32_t>, std::int64_t> entry_nodes(const std::string& file) {
  using namespace index_layout;
  std::map<std::pair<std::string, std::int32_t>, std::int64_t> at;
  for (std::int64_t p = 0; p + node_size <= static_cast<std::int64_t>(file.size());
       p = p == 0 ? first_node_position : p + node_size) {
    auto* node = reinterpret_cast<const std::uint8_t*>(file.data() + p);
    if (leftmost_of(node) == -2) continue;
    for (int o = 0; o < used_of(node); o += entry_size(entry_at(node, o)))
      at[{key_of(entry_at(node, o)), address_of(entry_at(node, o))}] = p;
  }
  return at;
}

TEST(InxCrash, ASalvageOfAKilledScriptHoldsEveryEntryItsCompletedCallsLeftInTheFile) {
  unsigned seed = seed_for("script, SIGKILL, salvage");
  std::mt19937 random(seed);
  const int flush_every = 8;
  std::vector<Op> ops = writer_ops(3000, flush_every, random);
  std::string script = script_of(ops);
  std::vector<std::string> argv{bin("inx"), "script"};
  std::chrono::microseconds whole = duration_of(argv, script, "script", [](const ScratchDir&) {});
  long extras = 0, at_risk = 0, lost = 0, mid_flush = 0, torn_writes = 0, strange = 0;
  for (int run = 0; run < runs() * 3; ++run) {
    ScratchDir dir;
    auto after = moment(whole, random);
    InterruptedRun r = run_interrupted(argv, dir.path(), script, SIGKILL, after, random());
    std::string context = describe("SIGKILL", after, seed);
    std::size_t done = lines_of(r.out);
    if (!r.sent || done == 0) continue;  // done before the kill, or killed before the file was made
    std::string killed = read_file(dir.file("W.INX"));

    // The same calls through the library here: the file as the last flush
    // the writer reported left it, then every write of the calls after it up
    // to the next flush, one of which the kill came after.
    std::size_t flushed = 0;
    for (std::size_t i = 0; i < done; ++i)
      if (ops[i].kind == Op::flush) flushed = i + 1;
    std::size_t window_end = flushed;
    while (window_end + 1 < ops.size() && ops[window_end].kind != Op::flush) ++window_end;
    ScratchDir replay;
    std::string path = replay.file("R.INX");
    std::string image;
    // The library's calls, recorded on their way to the host's files.
    testing_support::RecordingFiles recorder;
    std::size_t from = 0;
    {
      platform::UseFileOps recording(recorder);
      index_detail::library_reset();
      IndexFile ix{};
      for (std::size_t i = 0; i <= window_end; ++i) {
        if (i == flushed) {
          image = read_file(path);
          from = recorder.log().size();
        }
        apply(ops[i], ix, path);
      }
      if (ops[window_end].kind != Op::close) platform::file_ops().close(ix.handle);
    }
    std::vector<testing_support::RecordedCall> window;  // the writes since the last flush
    for (std::size_t i = from; i < recorder.log().size(); ++i)
      if (recorder.log()[i].kind == testing_support::FileCall::write_at) window.push_back(recorder.log()[i]);

    // The killed writer's file is that file with the first k of those writes,
    // the last of them perhaps stopped part way. A write inside the file is a
    // copy into its memory map (unless HOLV_MMAP=0), which the kill can stop
    // between any two of the copy's stores, in whatever order it makes them;
    // one past the end is a pwrite, which the system stops between pages.
    // Either way each byte of that write is its old value or its new one, and
    // nothing else differs.
    std::string step = image;
    std::size_t k = 0;
    bool matched = step == killed, torn = false;
    while (!matched && k < window.size()) {
      const testing_support::RecordedCall& w = window[k++];
      std::string before = step;
      put_write(step, w.position, w.bytes);
      matched = step == killed;
      if (!matched && part_way(before, step, killed)) matched = torn = true;
    }
    torn_writes += torn;
    ASSERT_TRUE(matched) << context << "the killed writer's file is no prefix of the library's writes"
                         << " (" << window.size() << " writes since the flush after line " << flushed << ")";
    mid_flush += k > 0 && k < window.size();

    // What the file must give back: every entry of the last reported flush
    // whose node no write after it touched.
    std::set<std::int64_t> touched;  // 0: the header, and the root in it
    for (std::size_t i = 0; i < k; ++i) touched.insert(window[i].position);
    Entries held = model_after(ops, flushed), must;
    auto where = entry_nodes(image);
    for (const auto& e : held) {
      auto w = where.find(e);
      if (w == where.end() || !touched.count(w->second)) must.insert(e);
    }

    ChildResult s = inx({"salvage", "W.INX", "OUT.INX"}, dir.path());
    ASSERT_EQ(s.exit_code, 0) << context << s.err;
    // A file with duplicates, salvage's own kind: a torn node can hold a key
    // with an address it never had beside the entry that has it.
    std::string salvaged = sound_listing(dir, "OUT.INX", context, "1");
    Entries got;
    std::istringstream lines(salvaged);
    for (std::string line; std::getline(lines, line);) {
      std::size_t q = line.rfind("\" ");
      got.emplace(line.substr(1, q - 1), std::stol(line.substr(q + 2)));
    }
    for (const auto& e : must) EXPECT_TRUE(got.count(e)) << context << "lost \"" << e.first << "\" " << e.second;
    Entries live = model_after(ops, done), ever;
    for (const Op& op : ops)
      if (op.kind == Op::insert) ever.emplace(op.key, op.address);
    std::map<std::string, std::pair<int, int>> by_key;  // pairs of the key, and those never inserted
    for (const auto& e : got) {
      extras += ever.count(e) && !live.count(e);
      strange += !ever.count(e);
      by_key[e.first].first += 1;
      by_key[e.first].second += !ever.count(e);
    }
    // Each key was inserted once, with one address; only a write stopped
    // part way mixes a node's old and new bytes into a pair never inserted.
    for (const auto& [key, n] : by_key) {
      EXPECT_LE(n.first - n.second, 1) << context << "\"" << key << "\" with two addresses it had";
      EXPECT_TRUE(n.second == 0 || torn) << context << "\"" << key << "\" with an address it never had, no write torn";
    }
    for (const auto& e : held) lost += !got.count(e);
    at_risk += static_cast<long>(held.size() - must.size());
    EXPECT_NE(s.out.find(std::to_string(got.size()) + " kept in OUT.INX"), std::string::npos) << context << s.out;
  }
  std::printf("salvage: %ld deleted entries came back, %ld of the %ld entries in nodes rewritten after the last "
              "flush were lost; %ld kills fell between writes of one flush window, %ld in the middle of a write; "
              "%ld pairs never inserted\n",
              extras, lost, at_risk, mid_flush, torn_writes, strange);
}

}  // namespace

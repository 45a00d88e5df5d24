// index_bench: the keyed index library against SQLite and LMDB, on the same
// keys in the same run, reported side by side as ratios.
//
//   index_bench [--dir=D] [--sizes=4,5,6] [--shapes=member,random] [benchmark flags]
//       every workload at 10^4, 10^5 and 10^6 keys on every engine, then
//       the tables: throughputs and ratios, the library's file calls by
//       cause, and the floor those calls put under its time
//   index_bench audit [--dir=D] [--sizes=...] [--shapes=...]
//       the library's file operations per operation, each judged against
//       the least its rules allow
//   index_bench io ENGINE WORKLOAD SHAPE N [setup] [--dir=D]
//       one pass of one case (or only its setup), for counting the system
//       calls of any engine from outside (bench/syscalls)
//
// Files are made in D (default: the current directory). The roster job
// needs LPT1 set to a printer that is not standard output, e.g. /dev/null.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <string_view>
#include <vector>

#include "bench/audited_pass.h"
#include "bench/engines.h"
#include "bench/peers.h"
#include "bench/workloads.h"
#include "platform/files/mapped_file.h"

namespace bench {

namespace {

constexpr Workload key_workloads[] = {Workload::insert_sequential, Workload::insert_random,
                                      Workload::insert_random_dups, Workload::find_present,
                                      Workload::find_absent,        Workload::walk,
                                      Workload::remove};

struct Options {
  std::vector<std::size_t> sizes{10000, 100000, 1000000};
  std::vector<KeyShape> shapes{KeyShape::member, KeyShape::random};
  std::string dir = ".";
};

[[noreturn]] void usage_error(const std::string& what) {
  std::fprintf(stderr, "index_bench: %s (index_bench --help tells more)\n", what.c_str());
  std::exit(2);
}

const char usage[] =
    "usage: index_bench [--dir=D] [--sizes=4,5,6] [--shapes=member,random] [--benchmark_...]\n"
    "       index_bench audit [--dir=D] [--sizes=...] [--shapes=...]\n"
    "       index_bench io ENGINE WORKLOAD SHAPE N [setup] [--dir=D]\n"
    "       index_bench memory [--dir=D] [--sizes=...] [--shapes=...]\n"
    "\n"
    "Benchmarks the keyed index library against SQLite and LMDB on the same keys and prints the\n"
    "throughputs side by side with their ratios, the library's file calls per operation by cause,\n"
    "and the floor those calls put under its time. `audit` prints the library's file calls only;\n"
    "`io` runs one pass of one case for counting system calls from outside (bench/syscalls).\n"
    "Files are made in D (default: the current directory). Sizes are powers of ten. The roster's\n"
    "job needs LPT1 set to a printer that is not standard output, e.g. LPT1=/dev/null.\n"
    "ENGINE: ours, sqlite, sqlite-default, lmdb. WORKLOAD: insert_sequential, insert_random,\n"
    "insert_random_dups, find_present, find_absent, walk, remove, roster. SHAPE: member, random.\n"
    "Google Benchmark's own flags (--benchmark_filter=REGEX and the rest) are passed on.\n"
    "Exit codes: 0 done, 1 a result was wrong or a file could not be used, 2 a bad argument.\n";

// Takes this program's own options out of argv, leaving the rest.
Options take_options(int& argc, char** argv) {
  Options o;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(usage, stdout);
      std::exit(0);
    } else if (a.starts_with("--sizes=")) {
      o.sizes.clear();
      for (std::string_view rest = a.substr(8); !rest.empty();) {
        std::string_view item = rest.substr(0, rest.find(','));
        rest.remove_prefix(std::min(rest.size(), item.size() + 1));
        if (item != "4" && item != "5" && item != "6") usage_error("--sizes takes 4, 5 and 6 (powers of ten)");
        o.sizes.push_back(item == "4" ? 10000 : item == "5" ? 100000 : 1000000);
      }
    } else if (a.starts_with("--shapes=")) {
      o.shapes.clear();
      for (std::string_view rest = a.substr(9); !rest.empty();) {
        std::string_view item = rest.substr(0, rest.find(','));
        rest.remove_prefix(std::min(rest.size(), item.size() + 1));
        if (item != "member" && item != "random") usage_error("--shapes takes member and random");
        o.shapes.push_back(item == "member" ? KeyShape::member : KeyShape::random);
      }
    } else if (a.starts_with("--dir=")) {
      o.dir = std::string(a.substr(6));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  std::error_code error;
  std::filesystem::create_directories(o.dir, error);
  std::filesystem::current_path(o.dir, error);
  if (error) usage_error("cannot work in " + o.dir + ": " + error.message());
  return o;
}

// Iterations of a run: enough passes that a run of the fast workloads
// lasts tens of milliseconds.
int iterations_for(const Case& c) {
  if (c.workload == Workload::roster) return 50;
  if (c.workload == Workload::walk) return c.n <= 10000 ? 100 : c.n <= 100000 ? 10 : 2;
  return c.n <= 10000 ? 10 : c.n <= 100000 ? 3 : 1;
}

// The machine may be busy with other work; each case runs several times
// and the fastest run counts. The largest sets run once, for time.
int repetitions_for(const Case& c) { return c.n >= 1000000 ? 1 : 3; }

// The audited passes of the benchmark run, by row of the tables
// ("workload | keys | n").
std::map<std::string, AuditedPass> audits;

std::string row_name(const Case& c) {
  return std::string(workload_name(c.workload)) + " | " + shape_name(c.shape) + " | " + std::to_string(c.n);
}


template <class Engine>
void run_case(benchmark::State& state, Case c) {
  if (c.workload == Workload::roster && !roster_printer_ready()) {
    state.SkipWithError("set LPT1 to a printer that is not standard output, e.g. LPT1=/dev/null");
    return;
  }
  CaseRun<Engine> run(c);
  run.setup();
  std::size_t items = 0;
  for (auto _ : state) {
    state.PauseTiming();
    run.prepare();
    state.ResumeTiming();
    std::size_t done = run.measure();
    if (done == 0) {
      state.SkipWithError("a result was wrong");
      break;
    }
    items += done;
  }
  run.finish();
  state.SetItemsProcessed(static_cast<std::int64_t>(items));
  // The file calls are the same in every repetition: count them once.
  if constexpr (std::is_same_v<Engine, OursEngine>) {
    if (audits.count(row_name(c))) return;
    AuditedPass pass = audited_pass(run);
    if (pass.ops == 0 || !pass.findings.empty())
      state.SkipWithError(pass.ops == 0 ? "a result was wrong" : pass.findings.front().c_str());
    else
      audits[row_name(c)] = pass;
  }
}

template <class Engine>
void register_case(const Case& c) {
  std::string name = std::string(workload_name(c.workload)) + "/" + shape_name(c.shape) + "/" +
                     std::to_string(c.n) + "/" + Engine::label;
  benchmark::RegisterBenchmark(name.c_str(), [c](benchmark::State& s) { run_case<Engine>(s, c); })
      ->Iterations(iterations_for(c))
      ->Repetitions(repetitions_for(c))
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

std::vector<Case> cases(const Options& o) {
  std::vector<Case> all;
  for (Workload w : key_workloads)
    for (KeyShape shape : o.shapes)
      for (std::size_t n : o.sizes) all.push_back({w, shape, n});
  all.push_back({Workload::roster, KeyShape::member, roster_records});
  return all;
}

// Collects each benchmark's throughput and, at the end, prints them side by
// side with the library's ratio to each peer, then what the library's file
// calls alone must cost on this machine.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // The rows of the tables, in this order whatever order the runs came in.
  explicit RatioReporter(std::vector<std::string> rows) : ConsoleReporter(OO_Tabular), order_(std::move(rows)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      auto rate = r.counters.find("items_per_second");
      if (rate == r.counters.end()) continue;
      std::vector<std::string> parts = split(r.benchmark_name());
      if (parts.size() < 4) continue;
      Row& out = rows_[parts[0] + " | " + parts[1] + " | " + parts[2]];
      out.rate[parts[3]].add_rate(rate->second.value);
    }
    // The repetitions one by one; their statistics would only crowd the screen.
    std::vector<Run> shown;
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) shown.push_back(r);
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    throughput_table();
    calls_table();
    floor_table();
    std::fflush(stdout);
  }

 private:
  // The best of the runs of one thing: the most per second.
  struct Best {
    double value = 0;
    void add_rate(double rate) { value = std::max(value, rate); }
  };
  struct Row {
    std::map<std::string, Best> rate;  // operations per second, by engine
  };

  static std::vector<std::string> split(const std::string& name) {
    std::vector<std::string> parts;
    for (std::size_t at = 0; at <= name.size();) {
      std::size_t slash = std::min(name.find('/', at), name.size());
      parts.push_back(name.substr(at, slash - at));
      at = slash + 1;
    }
    return parts;
  }

  double rate(const std::string& row, const char* engine) {
    auto& r = rows_[row].rate;
    auto it = r.find(engine);
    return it == r.end() ? 0 : it->second.value;
  }

  // The goal of a row against one peer, or 0 for none: ours/lmdb at least
  // 1 on lookups and the walk and 0.8 on insertion and removal; ours/sqlite
  // at least 2 with either cache, on every workload but the roster's job,
  // whose ceiling is its in-memory baseline (within 1.2x of no-index).
  static double goal(const std::string& row, const char* engine) {
    bool roster = row.starts_with("roster ");
    if (std::strcmp(engine, "no-index") == 0) return roster ? 1 / 1.2 : 0;
    if (roster) return 0;
    if (std::strcmp(engine, "lmdb") == 0)
      return row.starts_with("find_") || row.starts_with("walk ") ? 1.0 : 0.8;
    return 2.0;
  }

  void throughput_table() {
    std::printf("\nThroughput in thousands of operations per second, the best of the repetitions; ratio = ours / peer "
                "(above 1: ours is faster).\n"
                "Goals: ours/sqlite and ours/sqlite-default >= 2 on every workload but the roster's job; ours/lmdb "
                ">= 1 on lookups and the walk, >= 0.8 on insertion and removal; the roster's job within 1.2x of its "
                "in-memory baseline (ours/no-index >= 0.83).\n\n");
    std::printf("| workload | keys | n | ours | sqlite | ours/sqlite | sqlite-default | ours/sqlite-default | lmdb | "
                "ours/lmdb | no-index | ours/no-index | goal |\n");
    std::printf("|---|---|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|---|\n");
    for (const std::string& row : order_) {
      double ours = rate(row, "ours");
      std::printf("| %s | %s |", row.c_str(), kilo(ours).c_str());
      std::string verdicts;
      for (const char* e : {"sqlite", "sqlite-default", "lmdb", "no-index"}) {
        double peer = rate(row, e);
        std::printf(" %s | %s |", kilo(peer).c_str(), ratio(ours, peer).c_str());
        double g = goal(row, e);
        if (ours > 0 && peer > 0 && g > 0)
          verdicts += (verdicts.empty() ? "" : ", ") + std::string(e) + (ours / peer >= g ? " met" : " missed");
      }
      std::printf(" %s |\n", verdicts.c_str());
    }
  }

  // The library's file calls per operation by cause, each required by its
  // rules (io_audit.h); excess counts any call beyond them.
  void calls_table() {
    std::printf("\nThe library's file calls per operation (an untimed pass with every call judged): reads are node "
                "misses, free-list links and headers; writes are evictions of dirty nodes, write-backs at close, new "
                "nodes written at once (splits, root growth), released nodes and headers. No call is a seek: each is "
                "one positioned read or write (see lseek in the system call table).\n\n");
    std::printf("| workload | keys | n | misses | links | headers | evictions | at close | new nodes | releases | "
                "header writes | fstat | excess |\n");
    std::printf("|---|---|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n");
    for (const std::string& row : order_) {
      auto it = audits.find(row);
      if (it == audits.end()) continue;
      const IoCounts& k = it->second.counts;
      double ops = double(it->second.ops);
      auto per = [&](std::uint64_t n) { return fixed(double(n) / ops, 3); };
      std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", row.c_str(), per(k.node_reads).c_str(),
                  per(k.link_reads).c_str(), per(k.header_reads).c_str(), per(k.evictions).c_str(),
                  per(k.close_write_backs).c_str(), per(k.new_nodes).c_str(), per(k.releases).c_str(),
                  per(k.header_writes).c_str(), per(k.lengths + k.excess_lengths).c_str(),
                  per(k.excess_reads + k.excess_writes + k.excess_lengths).c_str());
    }
  }

  // The least time per operation that the library's rules allow on this
  // machine: what its required file calls (each one system call) take, with
  // no computing at all; for the roster's job, plus the job with no index.
  // Their share of the library's time comes from the audited pass, and is
  // applied to the best timed run, so that a busy spell of the machine
  // during one of the two does not skew the figure.
  void floor_table() {
    std::printf("\nFloor: the time the library's file calls (all of them required, see above) take per operation: "
                "their share of its time, timed call by call in the audited pass, applied to its best time, so "
                "that both come at the machine's speed of the moment; for the roster, plus the job with no index. "
                "What is left is computing. Best = the peer's time / the floor: "
                "the most the ratio can be under the pool's rules. CPU for 2x = the computing time per operation a "
                "ratio of 2 leaves the library (half the peer's time less the floor); CPU now = its time less the "
                "floor. Then the same against LMDB and its goal (1 for lookups and the walk, 0.8 for insertion "
                "and removal).\n\n");
    std::printf("| workload | keys | n | reads/op | writes/op | fstat/op | file calls' share | ours us/op | "
                "floor us/op | sqlite us/op | best ours/sqlite | CPU for 2x us/op | CPU now us/op | lmdb us/op | "
                "best ours/lmdb | CPU for the lmdb goal us/op |\n");
    std::printf("|---|---|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n");
    for (const std::string& row : order_) {
      auto it = audits.find(row);
      if (it == audits.end()) continue;
      const IoCounts& k = it->second.counts;
      double ops = double(it->second.ops);
      double reads = double(k.reads()), writes = double(k.writes());
      double ours = rate(row, "ours"), sqlite = rate(row, "sqlite"), lmdb = rate(row, "lmdb");
      if (ours <= 0 || sqlite <= 0) continue;
      double share = file_call_share(it->second);
      double floor = share / ours;
      if (double none = rate(row, "no-index"); none > 0) floor += 1 / none;
      if (floor <= 0) continue;
      std::printf("| %s | %s | %s | %s | %.0f%% | %s | %s | %s | %s | %s | %s |", row.c_str(),
                  fixed(reads / ops, 3).c_str(), fixed(writes / ops, 3).c_str(),
                  fixed(double(k.lengths + k.excess_lengths) / ops, 3).c_str(), 100 * share, micro(1 / ours).c_str(),
                  micro(floor).c_str(), micro(1 / sqlite).c_str(), fixed((1 / sqlite) / floor).c_str(),
                  micro_signed(0.5 / sqlite - floor).c_str(), micro_signed(1 / ours - floor).c_str());
      if (double g = goal(row, "lmdb"); g > 0 && lmdb > 0)
        std::printf(" %s | %s | %s |\n", micro(1 / lmdb).c_str(), fixed((1 / lmdb) / floor).c_str(),
                    micro_signed(1 / (g * lmdb) - floor).c_str());
      else
        std::printf(" | | |\n");
    }
  }

  static std::string kilo(double per_second) {
    if (per_second <= 0) return "-";
    char buf[32];
    double k = per_second / 1000;
    std::snprintf(buf, sizeof buf, k >= 100 ? "%.0f" : k >= 10 ? "%.1f" : "%.2f", k);
    return buf;
  }
  static std::string micro(double seconds) {
    char buf[32];
    double us = seconds * 1e6;
    std::snprintf(buf, sizeof buf, us >= 10 ? "%.1f" : us >= 1 ? "%.2f" : "%.3f", us);
    return buf;
  }
  static std::string micro_signed(double seconds) { return seconds < 0 ? "-" + micro(-seconds) : micro(seconds); }
  static std::string fixed(double v, int decimals = 2) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
  }
  static std::string ratio(double ours, double peer) { return ours > 0 && peer > 0 ? fixed(ours / peer) : "-"; }

  std::vector<std::string> order_;
  std::map<std::string, Row> rows_;
};

// --- audit -------------------------------------------------------------

std::string per_op(std::uint64_t count, std::size_t ops) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", ops ? double(count) / double(ops) : 0.0);
  return buf;
}

int audit(const Options& o) {
  if (!roster_printer_ready()) usage_error("set LPT1 to a printer that is not standard output, e.g. LPT1=/dev/null");
  std::printf("Per operation. Reads: node misses + free-list links + headers + excess. Writes: evictions + at close"
              " + new nodes + releases + headers + excess.\n\n");
  std::printf("| workload | keys | n | reads | misses | links | headers | writes | evictions | at close | "
              "new nodes | releases | headers | fstat | seeks | excess calls | trace |\n");
  std::printf("|---|---|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|---|\n");
  int bad = 0;
  for (const Case& c : cases(o)) {
    CaseRun<OursEngine> run(c);
    run.setup();
    AuditedPass pass = audited_pass(run);
    run.finish();
    std::size_t ops = pass.ops;
    const IoCounts& k = pass.counts;
    std::uint64_t excess = k.excess_reads + k.excess_writes + k.excess_lengths;
    std::printf("| %s | %s | %zu | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | 0 | %llu | %016llx |\n",
                workload_name(c.workload), shape_name(c.shape), c.n, per_op(k.reads(), ops).c_str(),
                per_op(k.node_reads, ops).c_str(), per_op(k.link_reads, ops).c_str(),
                per_op(k.header_reads, ops).c_str(), per_op(k.writes(), ops).c_str(),
                per_op(k.evictions, ops).c_str(), per_op(k.close_write_backs, ops).c_str(),
                per_op(k.new_nodes, ops).c_str(), per_op(k.releases, ops).c_str(),
                per_op(k.header_writes, ops).c_str(), per_op(k.lengths + k.excess_lengths, ops).c_str(),
                static_cast<unsigned long long>(excess),
                static_cast<unsigned long long>(pass.digest));
    std::fflush(stdout);
    if (ops == 0) {
      std::fprintf(stderr, "index_bench: %s: a result was wrong\n", workload_name(c.workload));
      ++bad;
    }
    for (const std::string& f : pass.findings) {
      std::fprintf(stderr, "index_bench: %s/%s/%zu: %s\n", workload_name(c.workload), shape_name(c.shape), c.n,
                   f.c_str());
      ++bad;
    }
  }
  return bad ? 1 : 0;
}

// --- memory --------------------------------------------------------------

// A field of /proc/self/status, in KiB (Linux).
long status_kib(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long value = -1;
  std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') value = std::atol(line + n + 1);
  std::fclose(f);
  return value;
}

// What reading a whole index file of the largest set costs in memory: the
// address space (VmSize) and the resident set (VmRSS, of it RssFile: pages
// of the page cache mapped in) grown while a walk over every entry and a
// find of every tenth key hold the file open. With the map, the file's pages
// count as resident while mapped (they are the page cache's, shared, not the
// program's own); with HOLV_MMAP=0 they do not.
int memory(const Options& o) {
  std::size_t n = o.sizes.empty() ? 1000000 : o.sizes.back();
  for (KeyShape shape : o.shapes) {
    Case c{Workload::walk, shape, n};
    CaseRun<OursEngine> run(c);
    run.setup();
    const KeySet& keys = key_set(shape, n);
    std::string path = OursEngine::file_name(std::string("built-ours-") + shape_name(shape) + "-" + std::to_string(n));
    long size0 = status_kib("VmSize"), rss0 = status_kib("VmRSS"), file0 = status_kib("RssFile");
    IndexFile ix{};
    index_open(path, ix, 0);
    KeyEntry k = *make_key_entry("");
    std::size_t walked = 0;
    for (int r = index_locate(k, ix); r != -2; r = index_next(k, ix)) ++walked;
    std::size_t found = 0;
    for (std::size_t i = 0; i < keys.keys.size(); i += 10) {
      KeyEntry e = *make_key_entry(keys.keys[i]);
      found += index_find(e, ix) == 1;
    }
    long size1 = status_kib("VmSize"), rss1 = status_kib("VmRSS"), file1 = status_kib("RssFile");
    index_close(ix);
    long size2 = status_kib("VmSize"), rss2 = status_kib("VmRSS");
    std::printf("%s keys, %zu: file %lld KiB; walked %zu, found %zu; while open: address space +%ld KiB, resident +%ld KiB "
                "(page cache mapped in +%ld KiB); after close: address space %+ld KiB, resident %+ld KiB (map %s)\n",
                shape_name(shape), n, static_cast<long long>(std::filesystem::file_size(path) / 1024), walked, found,
                size1 - size0, rss1 - rss0, file1 - file0, size2 - size0, rss2 - rss0,
                platform::mapping_enabled() ? "on" : "off, HOLV_MMAP=0");
  }
  return 0;
}

// --- io ------------------------------------------------------------------

template <class Engine>
int io_pass(const Case& c, bool setup_only) {
  // Both runs of a pair start from nothing, so their setups are the same.
  for (const char* what : {"built", "work", "roster-name", "roster-number"}) {
    Engine::remove_files(Engine::file_name(std::string(what) + "-" + Engine::label + "-" + shape_name(c.shape) +
                                           "-" + std::to_string(c.n)));
    Engine::remove_files(Engine::file_name(std::string(what) + "-" + Engine::label));
  }
  CaseRun<Engine> run(c);
  run.setup();
  run.prepare();
  std::size_t ops = setup_only ? case_operations(c) : run.measure();
  std::printf("ops %zu\n", ops);
  return ops ? 0 : 1;
}

int io(int argc, char** argv) {
  if (argc < 6) usage_error("io takes ENGINE WORKLOAD SHAPE N [setup]");
  std::string_view engine = argv[2], workload = argv[3], shape = argv[4];
  std::string_view keys = argv[5];
  if (argc > 7 || (argc == 7 && std::string_view(argv[6]) != "setup")) usage_error("io takes ENGINE WORKLOAD SHAPE N [setup]");
  bool setup_only = argc == 7;
  if (shape != "member" && shape != "random") usage_error("unknown key shape " + std::string(shape));
  std::size_t n = 0;
  auto [end, error] = std::from_chars(keys.data(), keys.data() + keys.size(), n);
  if (error != std::errc() || end != keys.data() + keys.size() || n < 1 || n > 1000000)
    usage_error("N must be a number of keys from 1 to 1000000");
  Case c{Workload::roster, shape == "random" ? KeyShape::random : KeyShape::member, n};
  bool known = false;
  for (Workload w : key_workloads)
    if (workload == workload_name(w)) c.workload = w, known = true;
  if (workload == "roster") known = true, c.n = roster_records;
  if (!known) usage_error("unknown workload " + std::string(workload));
  if (c.workload == Workload::roster && !roster_printer_ready()) usage_error("set LPT1, e.g. LPT1=/dev/null");
  if (engine == OursEngine::label) return io_pass<OursEngine>(c, setup_only);
  if (engine == SqliteSmallCache::label) return io_pass<SqliteSmallCache>(c, setup_only);
  if (engine == SqliteDefaultCache::label) return io_pass<SqliteDefaultCache>(c, setup_only);
  if (engine == LmdbEngine::label) return io_pass<LmdbEngine>(c, setup_only);
  usage_error("unknown engine " + std::string(engine));
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  using namespace bench;
  Options options = take_options(argc, argv);
  if (argc > 1 && std::string_view(argv[1]) == "audit") return audit(options);
  if (argc > 1 && std::string_view(argv[1]) == "io") return io(argc, argv);
  if (argc > 1 && std::string_view(argv[1]) == "memory") return memory(options);

  // Repetitions of all the benchmarks run in random order, so that a spell
  // of other work on the machine does not fall on all runs of one engine.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  if (std::none_of(args.begin(), args.end(), [](const char* a) {
        return std::string_view(a).starts_with("--benchmark_enable_random_interleaving");
      }))
    args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
  std::vector<std::string> rows;
  for (const Case& c : cases(options)) {
    register_case<OursEngine>(c);
    register_case<SqliteSmallCache>(c);
    register_case<SqliteDefaultCache>(c);
    register_case<LmdbEngine>(c);
    if (c.workload == Workload::roster) register_case<NoIndexEngine>(c);
    rows.push_back(row_name(c));
  }
  RatioReporter reporter(rows);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

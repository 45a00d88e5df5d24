// Fault injection at the index library's file-access seam. One realistic run
// (create; inserts that split leaves, grow the root and evict dirty nodes;
// deletions that merge, release nodes and collapse the root; flush; close;
// open again; walk; close) is first run cleanly with every file operation
// recorded. Then, for every single operation of the run in turn, a run in a
// child process has that one operation fail (and, for reads and writes,
// separately come up one byte short). Each must end with the library's
// report for that operation and exit code 1, write nothing after the
// failure, and leave the file holding exactly what was written before it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "index/index.h"
#include "index/internal.h"
#include "platform/dos_file.h"
#include "testing/files.h"
#include "testing/process.h"

using testing_support::file_exists;
using testing_support::first_difference;
using testing_support::read_file;
using testing_support::run_in_child;
using testing_support::ScratchDir;

namespace {

enum class Kind { create, open, close, read, write, length };

const char* kind_name(Kind k) {
  static const char* const names[] = {"creates", "opens", "closes", "reads", "writes", "length queries"};
  return names[static_cast<int>(k)];
}

struct Operation {
  Kind kind;
  std::int64_t position;
  std::string bytes;  // what a write wrote
  explicit Operation(Kind k, std::int64_t p = 0, std::string b = {}) : kind(k), position(p), bytes(std::move(b)) {}
};

// The host's files, with every call recorded; call number `fail_at` (from
// 0) fails with a DOS error, or moves one byte fewer when `short_transfer`.
// A call after that one is a fault of the library: it is told on standard
// error.
class FaultyFiles final : public platform::FileOps {
 public:
  std::vector<Operation> log;
  long fail_at = -1;
  bool short_transfer = false;

  std::int16_t create(std::string_view n, std::int16_t& h) override {
    if (next(Operation(Kind::create))) return 5;
    return host().create(n, h);
  }
  std::int16_t open(std::string_view n, platform::DosAccess a, std::int16_t& h) override {
    if (next(Operation(Kind::open))) return 2;
    return host().open(n, a, h);
  }
  std::int16_t close(std::int16_t h) override {
    if (next(Operation(Kind::close))) return 6;
    return host().close(h);
  }
  std::int16_t read_at(std::int16_t h, std::int64_t p, void* b, std::size_t c, std::size_t& d) override {
    if (next(Operation(Kind::read, p))) {
      if (!short_transfer) return 161;
      return host().read_at(h, p, b, c - 1, d);
    }
    return host().read_at(h, p, b, c, d);
  }
  std::int16_t write_at(std::int16_t h, std::int64_t p, const void* b, std::size_t c, std::size_t& d) override {
    if (next(Operation(Kind::write, p, std::string(static_cast<const char*>(b), c)))) {
      if (!short_transfer) return 162;
      return host().write_at(h, p, b, c - 1, d);
    }
    return host().write_at(h, p, b, c, d);
  }
  std::int16_t read(std::int16_t h, void* b, std::size_t c, std::size_t& d) override { return host().read(h, b, c, d); }
  std::int16_t length(std::int16_t h, std::int64_t& l) override {
    if (next(Operation(Kind::length))) return 162;
    return host().length(h, l);
  }

 private:
  static platform::FileOps& host() { return platform::host_file_ops(); }
  // Records the call; true when it is the one to fail.
  bool next(Operation op) {
    if (fail_at >= 0 && static_cast<long>(log.size()) > fail_at)
      std::fprintf(stderr, "%s after the failure\n", kind_name(op.kind));
    log.push_back(std::move(op));
    return static_cast<long>(log.size()) - 1 == fail_at;
  }
};

// Mostly 24-byte keys, so that nodes fill after 30 entries; a fixed mix.
std::string key(int i) {
  std::string k = "KEY-" + std::to_string(i * 7919 % 1000);
  k.resize(24, static_cast<char>('a' + i % 26));
  return k;
}

// 300 keys grow the tree to two levels of about twenty leaves, more than
// the pool holds; HOLV_FAULT_KEYS=1000 (make soak) grows it to three.
int keys_inserted() {
  const char* v = std::getenv("HOLV_FAULT_KEYS");
  int n = v && *v ? std::atoi(v) : 300;
  return n < 100 ? 100 : n;
}
constexpr int keys_kept = 12;

struct Shape {
  int deepest = 0, last_height = 0;
  std::int32_t free_head = -1;
  std::vector<std::string> walked;
};

// The run. Each run is a program of its own: the library starts as at
// program start.
Shape realistic_run(const std::string& path) {
  index_detail::library_reset();
  Shape shape;
  IndexFile ix{};
  index_create(path, ix, 1);
  const int inserted = keys_inserted();
  for (int i = 0; i < inserted; ++i) {
    KeyEntry e = *make_key_entry(key(i), i * 1238);
    index_insert(e, ix);
    shape.deepest = std::max<int>(shape.deepest, index_layout::height_of(ix.header.data()));
  }
  // A step prime to the count visits each key once, in a scattered order.
  int step = 37;
  while (std::gcd(step, inserted) != 1) ++step;
  for (int i = 0; i < inserted - keys_kept; ++i) {
    int k = (i * step) % inserted;
    KeyEntry e = *make_key_entry(key(k), k * 1238);
    index_delete(e, ix);
  }
  index_flush(ix);
  index_close(ix);
  IndexFile again{};
  index_open(path, again, 1);
  KeyEntry e{};
  while (index_next(e, again) == 1) shape.walked.push_back(std::string(key_entry_key(e)));
  shape.last_height = index_layout::height_of(again.header.data());
  shape.free_head = index_layout::free_head_of(again.header.data());
  index_close(again);
  return shape;
}

std::string report(Kind k, std::int64_t position) {
  const char* m[] = {"ERROR - CANNOT OPEN/CLOSE FILE", "ERROR WHILE READING FILE", "ERROR WHILE WRITING FILE"};
  int message = 0;
  switch (k) {
    case Kind::create:
    case Kind::open: message = 0, position = 0; break;
    case Kind::read: message = 1; break;
    case Kind::write: message = 2; break;
    case Kind::close: message = 2, position = 0; break;
    case Kind::length: message = 1, position = 0; break;
  }
  return "\n  " + std::string(m[message]) + " - Record Number " + std::to_string(position) + "\n";
}

// The file's bytes after the writes of the clean run before operation
// `until` (and, for a short write, all but the last byte of that one); no
// file at all while nothing has created it.
struct Image {
  bool exists = false;
  std::string bytes;
};

Image written_before(const std::vector<Operation>& log, std::size_t until, bool short_write) {
  Image image;
  for (std::size_t i = 0; i <= until && i < log.size(); ++i) {
    const Operation& op = log[i];
    bool failing = i == until;
    if (op.kind == Kind::create && !failing) image = {true, ""};
    if (op.kind != Kind::write || (failing && !short_write)) continue;
    std::string bytes = failing ? op.bytes.substr(0, op.bytes.size() - 1) : op.bytes;
    auto at = static_cast<std::size_t>(op.position);
    if (image.bytes.size() < at + bytes.size()) image.bytes.resize(at + bytes.size(), '\0');
    image.bytes.replace(at, bytes.size(), bytes);
  }
  return image;
}

// With HOLV_FAULT_LOG=FILE the clean run's operations go to FILE, one a
// line (kind, position, bytes written in hex), so that two builds can be
// shown to make the same calls.
void dump(const std::vector<Operation>& log, const char* path) {
  FILE* f = std::fopen(path, "w");
  if (!f) {
    std::perror(path);
    return;
  }
  for (const Operation& op : log) {
    std::fprintf(f, "%s %lld ", kind_name(op.kind), static_cast<long long>(op.position));
    for (unsigned char c : op.bytes) std::fprintf(f, "%02x", c);
    std::fputc('\n', f);
  }
  std::fclose(f);
}

class IndexFaults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    clean_dir = new ScratchDir;
    FaultyFiles files;
    {
      platform::UseFileOps use(files);
      clean_shape = new Shape(realistic_run(clean_dir->file("clean.inx")));
    }
    clean_log = new std::vector<Operation>(files.log);
    if (const char* to = std::getenv("HOLV_FAULT_LOG")) dump(*clean_log, to);
  }
  static void TearDownTestSuite() {
    delete clean_log;
    delete clean_shape;
    delete clean_dir;
  }

  // Fails each operation of the given kind in turn; returns how many.
  int inject_each(Kind kind, bool short_transfer) {
    int injected = 0;
    for (std::size_t n = 0; n < clean_log->size(); ++n) {
      const Operation& op = (*clean_log)[n];
      if (op.kind != kind) continue;
      ++injected;
      ScratchDir dir;
      std::string path = dir.file("f.inx");
      auto r = run_in_child([&] {
        FaultyFiles files;
        files.fail_at = static_cast<long>(n);
        files.short_transfer = short_transfer;
        platform::UseFileOps use(files);
        realistic_run(path);
      });
      std::string what = std::string(short_transfer ? "short " : "failed ") + kind_name(kind) + ": operation " +
                         std::to_string(n) + " (position " + std::to_string(op.position) + ")";
      std::string want = report(kind, op.position);
      EXPECT_EQ(r.exit_code, 1) << what;
      EXPECT_EQ(r.out, want) << what << ": " << first_difference(want, r.out);
      EXPECT_EQ(r.err, "") << what;
      Image image = written_before(*clean_log, n, short_transfer && kind == Kind::write);
      EXPECT_EQ(file_exists(path), image.exists) << what;
      if (image.exists) {
        std::string bytes = read_file(path);
        EXPECT_EQ(bytes, image.bytes) << what << ": the file is not what was written before the failure: "
                                      << first_difference(image.bytes, bytes);
      }
      if (::testing::Test::HasFailure()) break;  // one broken case says enough
    }
    if (!::testing::Test::HasFailure())
      std::printf("%d %s %s injected, each with the report and exit code 1\n", injected,
                  short_transfer ? "short" : "failed", kind_name(kind));
    return injected;
  }

  static ScratchDir* clean_dir;
  static Shape* clean_shape;
  static std::vector<Operation>* clean_log;
};

ScratchDir* IndexFaults::clean_dir = nullptr;
Shape* IndexFaults::clean_shape = nullptr;
std::vector<Operation>* IndexFaults::clean_log = nullptr;

TEST_F(IndexFaults, TheRunSplitsGrowsMergesAndCollapses) {
  EXPECT_GE(clean_shape->deepest, keys_inserted() >= 1000 ? 3 : 2) << "the root grew";
  EXPECT_EQ(clean_shape->last_height, 1) << "the root collapsed back to a leaf";
  EXPECT_NE(clean_shape->free_head, -1) << "nodes were released";
  EXPECT_EQ(clean_shape->walked.size(), static_cast<std::size_t>(keys_kept));
  std::map<Kind, int> count;
  for (const Operation& op : *clean_log) ++count[op.kind];
  for (Kind k : {Kind::create, Kind::open, Kind::close, Kind::read, Kind::write, Kind::length})
    EXPECT_GT(count[k], 0) << kind_name(k);
  // Node writes other than at their creation: dirty nodes evicted from the pool.
  std::map<std::int64_t, int> writes_at;
  for (const Operation& op : *clean_log)
    if (op.kind == Kind::write) ++writes_at[op.position];
  int rewritten = 0;
  for (const auto& [position, n] : writes_at) rewritten += position != 0 && n > 1;
  EXPECT_GT(rewritten, 0);
}

TEST_F(IndexFaults, EachCreateAndOpenFails) {
  EXPECT_GT(inject_each(Kind::create, false) + inject_each(Kind::open, false), 0);
}
TEST_F(IndexFaults, EachReadFails) { EXPECT_GT(inject_each(Kind::read, false), 0); }
TEST_F(IndexFaults, EachReadComesUpShort) { EXPECT_GT(inject_each(Kind::read, true), 0); }
TEST_F(IndexFaults, EachWriteFails) { EXPECT_GT(inject_each(Kind::write, false), 0); }
TEST_F(IndexFaults, EachWriteComesUpShort) { EXPECT_GT(inject_each(Kind::write, true), 0); }
TEST_F(IndexFaults, EachCloseFails) { EXPECT_GT(inject_each(Kind::close, false), 0); }
TEST_F(IndexFaults, EachLengthQueryFails) { EXPECT_GT(inject_each(Kind::length, false), 0); }

}  // namespace

// Fault injection at the index library's file-access seam. One realistic run
// (create; inserts that split leaves, grow the root and evict dirty nodes;
// deletions that merge, release nodes and collapse the root; flush; close;
// open again; walk; close) is first run cleanly with every file operation
// recorded. Then, for every single operation of the run in turn, a run in a
// child process (this test program in a role of its own, since the
// library's fatal path ends the process) has that one operation fail (and, for reads and writes,
// separately come up one byte short). Each must end with the library's
// report for that operation and exit code 1, write nothing after the
// failure, and leave the file holding exactly what was written before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "index/index.h"
#include "index/internal.h"
#include "platform/files/dos_file.h"
#include "testing/child_role.h"
#include "testing/files.h"
#include "testing/process.h"
#include "testing/recording_files.h"

using testing_support::Child;
using testing_support::ChildResult;
using testing_support::file_exists;
using testing_support::first_difference;
using testing_support::in_role;
using testing_support::read_file;
using testing_support::ScratchDir;

namespace {

using testing_support::FileCall;
using testing_support::RecordedCall;
using testing_support::RecordingFiles;

const char* kind_name(FileCall k) {
  static const char* const names[] = {"creates", "opens",           "closes",        "reads",
                                      "writes",  "sequential reads", "length queries"};
  return names[static_cast<int>(k)];
}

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

std::string report(FileCall k, std::int64_t position) {
  const char* m[] = {"ERROR - CANNOT OPEN/CLOSE FILE", "ERROR WHILE READING FILE", "ERROR WHILE WRITING FILE"};
  int message = 0;
  switch (k) {
    case FileCall::create:
    case FileCall::open: message = 0, position = 0; break;
    case FileCall::read_at:
    case FileCall::read: message = 1; break;
    case FileCall::write_at: message = 2; break;
    case FileCall::close: message = 2, position = 0; break;
    case FileCall::length: message = 1, position = 0; break;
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

Image written_before(const std::vector<RecordedCall>& log, std::size_t until, bool short_write) {
  Image image;
  for (std::size_t i = 0; i <= until && i < log.size(); ++i) {
    const RecordedCall& op = log[i];
    bool failing = i == until;
    if (op.kind == FileCall::create && !failing) image = {true, ""};
    if (op.kind != FileCall::write_at || (failing && !short_write)) continue;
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
void dump(const std::vector<RecordedCall>& log, const char* path) {
  FILE* f = std::fopen(path, "w");
  if (!f) {
    std::perror(path);
    return;
  }
  for (const RecordedCall& op : log) {
    std::fprintf(f, "%s %lld ", kind_name(op.kind), static_cast<long long>(op.position));
    for (unsigned char c : op.bytes) std::fprintf(f, "%02x", c);
    std::fputc('\n', f);
  }
  std::fclose(f);
}

// The child's part: the run with call number NTH of KIND failing (or, with
// "short", coming up one byte short), on the file PATH. A call after the
// failed one is a fault of the library.
const bool fault_role = testing_support::child_role("index-fault", [](const std::vector<std::string>& args) {
  RecordingFiles files;
  files.fail(static_cast<FileCall>(std::stoi(args.at(0))), std::stoi(args.at(1)), args.at(2) == "short");
  files.after_failure = [](const RecordedCall& c) { std::fprintf(stderr, "%s after the failure\n", kind_name(c.kind)); };
  platform::UseFileOps use(files);
  realistic_run(args.at(3));
  return 0;
});

// Children started at once: a process takes a good part of a second to
// start under wine, where one at a time would take minutes.
constexpr std::size_t children_at_once = 4;

class IndexFaults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    clean_dir = new ScratchDir;
    RecordingFiles files;
    {
      platform::UseFileOps use(files);
      clean_shape = new Shape(realistic_run(clean_dir->file("clean.inx")));
    }
    clean_log = new std::vector<RecordedCall>(files.log());
    if (const char* to = std::getenv("HOLV_FAULT_LOG")) dump(*clean_log, to);
  }
  static void TearDownTestSuite() {
    delete clean_log;
    delete clean_shape;
    delete clean_dir;
  }

  // Fails each operation of the given kind in turn; returns how many.
  int inject_each(FileCall kind, bool short_transfer) {
    std::vector<std::size_t> cases;  // the operations of that kind, by their place in the log
    for (std::size_t n = 0; n < clean_log->size(); ++n)
      if ((*clean_log)[n].kind == kind) cases.push_back(n);
    // Each batch of children runs side by side; their results are judged
    // in order, and the first broken case says enough.
    for (std::size_t first = 0; first < cases.size() && !::testing::Test::HasFailure(); first += children_at_once) {
      std::size_t end = std::min(cases.size(), first + children_at_once);
      std::vector<std::unique_ptr<ScratchDir>> dirs;
      std::vector<std::unique_ptr<Child>> children;
      for (std::size_t c = first; c < end; ++c) {
        dirs.push_back(std::make_unique<ScratchDir>());
        children.push_back(std::make_unique<Child>(
            in_role("index-fault", {std::to_string(static_cast<int>(kind)), std::to_string(c + 1),
                                    short_transfer ? "short" : "failed", dirs.back()->file("f.inx")})));
      }
      for (std::size_t c = first; c < end && !::testing::Test::HasFailure(); ++c) {
        ChildResult r = children[c - first]->wait();
        std::string path = dirs[c - first]->file("f.inx");
        std::size_t n = cases[c];
        const RecordedCall& op = (*clean_log)[n];
        std::string what = std::string(short_transfer ? "short " : "failed ") + kind_name(kind) + ": operation " +
                           std::to_string(n) + " (position " + std::to_string(op.position) + ")";
        std::string want = report(kind, op.position);
        EXPECT_EQ(r.exit_code, 1) << what;
        EXPECT_EQ(r.out, want) << what << ": " << first_difference(want, r.out);
        EXPECT_EQ(r.err, "") << what;
        Image image = written_before(*clean_log, n, short_transfer && kind == FileCall::write_at);
        EXPECT_EQ(file_exists(path), image.exists) << what;
        if (image.exists) {
          std::string bytes = read_file(path);
          EXPECT_EQ(bytes, image.bytes) << what << ": the file is not what was written before the failure: "
                                        << first_difference(image.bytes, bytes);
        }
      }
    }
    int injected = static_cast<int>(cases.size());
    if (!::testing::Test::HasFailure())
      std::printf("%d %s %s injected, each with the report and exit code 1\n", injected,
                  short_transfer ? "short" : "failed", kind_name(kind));
    return injected;
  }

  static ScratchDir* clean_dir;
  static Shape* clean_shape;
  static std::vector<RecordedCall>* clean_log;
};

ScratchDir* IndexFaults::clean_dir = nullptr;
Shape* IndexFaults::clean_shape = nullptr;
std::vector<RecordedCall>* IndexFaults::clean_log = nullptr;

TEST_F(IndexFaults, TheRunSplitsGrowsMergesAndCollapses) {
  EXPECT_GE(clean_shape->deepest, keys_inserted() >= 1000 ? 3 : 2) << "the root grew";
  EXPECT_EQ(clean_shape->last_height, 1) << "the root collapsed back to a leaf";
  EXPECT_NE(clean_shape->free_head, -1) << "nodes were released";
  EXPECT_EQ(clean_shape->walked.size(), static_cast<std::size_t>(keys_kept));
  std::map<FileCall, int> count;
  for (const RecordedCall& op : *clean_log) ++count[op.kind];
  for (FileCall k : {FileCall::create, FileCall::open, FileCall::close, FileCall::read_at, FileCall::write_at, FileCall::length})
    EXPECT_GT(count[k], 0) << kind_name(k);
  // Node writes other than at their creation: dirty nodes evicted from the pool.
  std::map<std::int64_t, int> writes_at;
  for (const RecordedCall& op : *clean_log)
    if (op.kind == FileCall::write_at) ++writes_at[op.position];
  int rewritten = 0;
  for (const auto& [position, n] : writes_at) rewritten += position != 0 && n > 1;
  EXPECT_GT(rewritten, 0);
}

TEST_F(IndexFaults, EachCreateAndOpenFails) {
  EXPECT_GT(inject_each(FileCall::create, false) + inject_each(FileCall::open, false), 0);
}
TEST_F(IndexFaults, EachReadFails) { EXPECT_GT(inject_each(FileCall::read_at, false), 0); }
TEST_F(IndexFaults, EachReadComesUpShort) { EXPECT_GT(inject_each(FileCall::read_at, true), 0); }
TEST_F(IndexFaults, EachWriteFails) { EXPECT_GT(inject_each(FileCall::write_at, false), 0); }
TEST_F(IndexFaults, EachWriteComesUpShort) { EXPECT_GT(inject_each(FileCall::write_at, true), 0); }
TEST_F(IndexFaults, EachCloseFails) { EXPECT_GT(inject_each(FileCall::close, false), 0); }
TEST_F(IndexFaults, EachLengthQueryFails) { EXPECT_GT(inject_each(FileCall::length, false), 0); }

}  // namespace

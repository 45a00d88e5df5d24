#include "platform/files/mapped_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "testing/files.h"
#include "testing/process.h"

using platform::DosAccess;
using platform::MappedFileOps;
using testing_support::run_in_child;
using testing_support::ScratchDir;
using testing_support::write_file;

namespace {

const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

// The seam with its map calls failing where `fails` says (by call number,
// from 0, counting map and remap together).
class FailingMaps final : public MappedFileOps {
 public:
  FailingMaps(std::function<bool(int call, bool remap)> fails, platform::FileOps& target = platform::system_file_ops())
      : MappedFileOps(target), fails_(std::move(fails)) {}
  int calls = 0;

 protected:
  void* map(int fd, std::size_t length, bool& writable) override {
    return fails_(calls++, false) ? nullptr : MappedFileOps::map(fd, length, writable);
  }
  void* remap(void* base, std::size_t old_length, std::size_t new_length) override {
    return fails_(calls++, true) ? nullptr : MappedFileOps::remap(base, old_length, new_length);
  }

 private:
  std::function<bool(int, bool)> fails_;
};

// The host's files as on a host that cannot lock them: a program that cuts
// a file the seam has open is one that could, since it took no lock.
class NoLocks final : public platform::ForwardingFileOps {
 public:
  NoLocks() : ForwardingFileOps(platform::system_file_ops()) {}
  bool locked(std::int16_t) override { return false; }
};

struct Read {
  std::int16_t error = 0;
  std::size_t done = 0;
  std::string bytes;
};

Read read_through(platform::FileOps& ops, std::int16_t handle, std::int64_t position, std::size_t count) {
  Read r;
  std::string buffer(count, '\x55');
  r.error = ops.read_at(handle, position, buffer.data(), count, r.done);
  r.bytes = buffer.substr(0, r.done);
  return r;
}

// The one result the map may give that pread does not: after a cut that
// the seam has not heard of, the bytes behind the new end in the page that
// holds it read as the page holds them (zeros, or what was copied there
// since), with no fault.
bool in_page(const Read& mapped, const Read& pread, std::int64_t position, std::size_t count, std::int64_t length) {
  std::int64_t end = position + static_cast<std::int64_t>(count);
  auto page_end = static_cast<std::int64_t>((static_cast<std::size_t>(length) + page - 1) / page * page);
  if (mapped.error != 0 || mapped.done != count || end <= length || end > page_end) return false;
  std::size_t kept = position < length ? static_cast<std::size_t>(length - position) : 0;
  return mapped.bytes.substr(0, kept) == pread.bytes;
}

// Random reads through the seam and through pread on the same file, with
// writes and appends through the seam and (when `cuts`) cuts through a
// descriptor of its own in between: every read gives what pread gives,
// apart from the in-page case above. At the end the file holds every byte
// written, as pwrite would have left it, unless the close said that bytes
// were lost; without cuts it always does. The file is locked (the seam then
// keeps its length from its own writes) unless it is cut: another program
// cuts only a file it could not be kept from (NoLocks).
void compare_with_pread(MappedFileOps& mapped, unsigned seed, bool cuts) {
  ScratchDir dir;
  std::string path = dir.file("f.inx");
  std::mt19937 rng(seed);
  auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  write_file(path, std::string(below(20000), 'i'));
  platform::FileOps& plain = platform::system_file_ops();
  std::int16_t a = 0, b = 0;
  ASSERT_EQ(mapped.open(path, DosAccess::read_write, a), 0);
  ASSERT_EQ(plain.open(path, DosAccess::read_only, b), 0);
  int cutter = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(cutter, 0);
  std::string model = testing_support::read_file(path);
  auto length = [&] {
    std::int64_t l = 0;
    plain.length(b, l);
    return l;
  };

  for (int step = 0; step < 4000; ++step) {
    std::string where = "seed " + std::to_string(seed) + ", step " + std::to_string(step);
    std::size_t what = below(100);
    if (what < 60) {
      auto position = static_cast<std::int64_t>(below(static_cast<std::size_t>(length()) + 3000));
      std::size_t count = 1 + below(3000);
      Read m = read_through(mapped, a, position, count);
      Read p = read_through(plain, b, position, count);
      if (m.error == p.error && m.done == p.done && m.bytes == p.bytes) continue;
      ASSERT_TRUE(in_page(m, p, position, count, length()))
          << where << ": read of " << count << " at " << position << " gave " << m.done << " bytes (error "
          << m.error << "), pread " << p.done << " (error " << p.error << ")";
    } else if (what < 85) {
      // A write inside the file, or an append at the length the seam is told.
      std::int64_t position;
      if (what < 75) {
        position = static_cast<std::int64_t>(below(static_cast<std::size_t>(length()) + 1));
      } else {
        ASSERT_EQ(mapped.length(a, position), 0) << where;
      }
      std::string bytes(1 + below(2048), static_cast<char>('a' + below(26)));
      std::size_t done = 0;
      ASSERT_EQ(mapped.write_at(a, position, bytes.data(), bytes.size(), done), 0) << where;
      ASSERT_EQ(done, bytes.size()) << where;
      auto at = static_cast<std::size_t>(position);
      if (model.size() < at + bytes.size()) model.resize(at + bytes.size(), '\0');
      model.replace(at, bytes.size(), bytes);
    } else if (what < 90) {
      if (!cuts) continue;
      std::size_t cut = below(static_cast<std::size_t>(length()) + 1);
      ASSERT_EQ(::ftruncate(cutter, static_cast<off_t>(cut)), 0);
      model.resize(cut);
    } else {
      std::int64_t m = 0;
      ASSERT_EQ(mapped.length(a, m), 0) << where;
      ASSERT_EQ(m, length()) << where;
    }
  }
  ::close(cutter);
  std::int16_t closed = mapped.close(a);
  plain.close(b);
  if (!cuts) {
    EXPECT_EQ(closed, 0) << "seed " << seed;
  }
  if (closed == 0) {
    EXPECT_TRUE(testing_support::read_file(path) == model) << "seed " << seed << ": bytes lost, and the close said nothing";
  } else {
    EXPECT_EQ(closed, 162) << "seed " << seed;
  }
}

struct Schedule {
  const char* name;
  std::function<bool(int call, bool remap)> fails;
};

TEST(MappedFile, ReadsGiveWhatPreadGivesWhateverTheMapCallsDo) {
  const Schedule schedules[] = {
      {"maps made", [](int, bool) { return false; }},
      {"every map refused", [](int, bool) { return true; }},
      {"the first map refused", [](int call, bool) { return call == 0; }},
      {"every remap refused", [](int, bool remap) { return remap; }},
      {"every third call refused", [](int call, bool) { return call % 3 == 2; }},
  };
  for (const Schedule& s : schedules) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(s.name);
      NoLocks no_locks;
      bool cuts = seed % 2 == 0;
      FailingMaps mapped(s.fails, cuts ? static_cast<platform::FileOps&>(no_locks) : platform::system_file_ops());
      compare_with_pread(mapped, seed, cuts);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// A file of three pages of 'x', opened through the seam and read whole, so
// that it is mapped.
struct ThreePages {
  ScratchDir dir;
  std::string path = dir.file("f.inx");
  MappedFileOps mapped{platform::system_file_ops()};
  std::int16_t opened(DosAccess access) {
    write_file(path, std::string(3 * page, 'x'));
    std::int16_t h = 0;
    EXPECT_EQ(mapped.open(path, access, h), 0);
    EXPECT_EQ(read_through(mapped, h, 0, 3 * page).done, 3 * page);
    return h;
  }
};

// A file of three pages read through the map, then cut by another
// descriptor: a read of what was cut off comes up short as pread's does,
// except within the page that holds the new end.
TEST(MappedFile, AFileCutShortUnderTheMap) {
  struct Case {
    const char* name;
    std::size_t cut;
    std::int64_t position;
    std::size_t count;
    std::size_t done;  // pread's
    bool zeros;        // the in-page case: the map gives zeros for the rest
  } cases[] = {
      {"at a page boundary, a read past it", page, static_cast<std::int64_t>(page) + 10, 100, 0, false},
      {"at a page boundary, a read across it", page, static_cast<std::int64_t>(page) - 10, 100, 10, false},
      {"inside a page, a read within that page", page + 100, static_cast<std::int64_t>(page) + 50, 100, 50, true},
      {"inside a page, a read beyond that page", page + 100, static_cast<std::int64_t>(2 * page) + 1, 100, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ThreePages f;
    std::int16_t h = f.opened(DosAccess::read_only);
    ASSERT_GT(f.mapped.mapped_bytes(), 0u) << "the file was not mapped";
    MappedFileOps& mapped = f.mapped;
    ASSERT_EQ(::truncate(f.path.c_str(), static_cast<off_t>(c.cut)), 0);
    Read r = read_through(mapped, h, c.position, c.count);
    EXPECT_EQ(r.error, 0);
    if (c.zeros) {
      EXPECT_EQ(r.done, c.count);
      EXPECT_EQ(r.bytes, std::string(c.done, 'x') + std::string(c.count - c.done, '\0'));
    } else {
      EXPECT_EQ(r.done, c.done);
      EXPECT_EQ(r.bytes, std::string(c.done, 'x'));
    }
    mapped.close(h);
  }
}

// Bytes copied into the map behind the end of a file another program has
// cut (within the page that holds the new end: no fault) are lost; the
// close says so. Without the cut, the same writes close cleanly.
TEST(MappedFile, BytesWrittenBehindACutAreReportedAtClose) {
  for (bool cut : {true, false}) {
    SCOPED_TRACE(cut ? "cut" : "not cut");
    ThreePages f;
    std::int16_t h = f.opened(DosAccess::read_write);
    MappedFileOps& mapped = f.mapped;
    if (cut) {
      ASSERT_EQ(::truncate(f.path.c_str(), static_cast<off_t>(page + 100)), 0);
    }
    std::size_t done = 0;
    ASSERT_EQ(mapped.write_at(h, static_cast<std::int64_t>(page) + 200, "abcd", 4, done), 0);
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(mapped.close(h), cut ? 162 : 0);
  }
}

// The host's files, counting the length queries that reach them.
class CountedLengths final : public platform::ForwardingFileOps {
 public:
  explicit CountedLengths(platform::FileOps& target) : ForwardingFileOps(target) {}
  int asked = 0;
  std::int16_t length(std::int16_t handle, std::int64_t& length) override {
    ++asked;
    return ForwardingFileOps::length(handle, length);
  }
};

// A file locked against other programs changes length only by the seam's
// own writes: once the host has told it, the seam answers from them (one
// query in all), and gets every length right. Without a lock every query
// goes to the host. What the kept length cannot see is a program that cuts
// the file without taking the lock; bytes then copied into the map behind
// such a cut are still reported lost at close, never closed as success.
TEST(MappedFile, ALockedFileKeepsItsLengthFromItsOwnWrites) {
  for (bool locked : {true, false}) {
    for (bool cut : {false, true}) {
      SCOPED_TRACE(std::string(locked ? "locked" : "not locked") + (cut ? ", cut" : ""));
      ScratchDir dir;
      std::string path = dir.file("f.inx");
      write_file(path, std::string(3 * page, 'x'));
      NoLocks no_locks;
      CountedLengths counted(locked ? platform::system_file_ops() : static_cast<platform::FileOps&>(no_locks));
      MappedFileOps mapped(counted);
      std::int16_t h = 0;
      ASSERT_EQ(mapped.open(path, DosAccess::read_write, h), 0);
      std::int64_t length = 0;
      std::size_t done = 0;
      for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(mapped.length(h, length), 0);
        EXPECT_EQ(length, static_cast<std::int64_t>((3 + i) * page));
        ASSERT_EQ(mapped.write_at(h, length, std::string(page, 'a').data(), page, done), 0);
        ASSERT_EQ(done, page);
      }
      EXPECT_EQ(counted.asked, locked ? 1 : 5);
      if (cut) {
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(page + 100)), 0);
      }
      ASSERT_EQ(mapped.length(h, length), 0);
      EXPECT_EQ(length, static_cast<std::int64_t>(locked || !cut ? 8 * page : page + 100));
      ASSERT_EQ(mapped.write_at(h, static_cast<std::int64_t>(page) + 200, "abcd", 4, done), 0);
      // Unlocked, the seam knows of the cut and writes with pwrite: nothing lost.
      EXPECT_EQ(mapped.close(h), locked && cut ? 162 : 0);
    }
  }
}

sigjmp_buf escape;
void escape_handler(int) { siglongjmp(escape, 1); }

// Touches a page of a map of a file that has been cut: a bus error that is
// not the seam's.
void foreign_bus_error(const std::string& path) {
  write_file(path, std::string(page, 'x'));
  int fd = ::open(path.c_str(), O_RDWR);
  void* p = ::mmap(nullptr, page, PROT_READ, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED || ::ftruncate(fd, 0) != 0) _exit(3);
  volatile char c = *static_cast<volatile char*>(p);
  (void)c;
}

// The seam's handler acts only on its own copies: any other bus error goes
// to the handler that was there before it, or ends the program as it would
// have without the seam.
TEST(MappedFile, OtherBusErrorsGoWhereTheyWentBefore) {
  ScratchDir dir;
  for (bool handler_before : {true, false}) {
    SCOPED_TRACE(handler_before ? "a handler before" : "the default before");
    auto r = run_in_child([&] {
      // (A sanitizer's handler may be there: the default is put in for the
      // second row.)
      struct sigaction a{};
      a.sa_handler = handler_before ? escape_handler : SIG_DFL;
      a.sa_flags = SA_NODEFER;
      sigaction(SIGBUS, &a, nullptr);
      // A read through the seam installs its handler.
      write_file(dir.file("f.inx"), "abcdef");
      MappedFileOps mapped(platform::system_file_ops());
      std::int16_t h = 0;
      if (mapped.open(dir.file("f.inx"), DosAccess::read_only, h) != 0) _exit(4);
      if (read_through(mapped, h, 1, 3).bytes != "bcd" || mapped.mapped_bytes() == 0) _exit(5);
      if (sigsetjmp(escape, 1) == 0) {
        foreign_bus_error(dir.file("g.inx"));
        _exit(6);
      }
      _exit(7);  // the handler before had it
    });
    EXPECT_EQ(r.exit_code, handler_before ? 7 : 128 + SIGBUS) << r.err;
  }
}

}  // namespace

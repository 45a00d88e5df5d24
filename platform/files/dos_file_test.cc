// The DOS file layer on the host: what it refuses to open, and how it shares
// files with other processes and within one.
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/files/dos_file.h"
#include "platform/files/dos_name.h"
#include "platform/files/file_lock.h"
#include "platform/files/replace_file.h"
#include "testing/files.h"
#include "testing/process.h"

namespace {

using platform::DosAccess;
using testing_support::ChildInput;
using testing_support::ChildResult;
using testing_support::read_file;
using testing_support::run_in_child;
using testing_support::ScratchDir;
using testing_support::write_file;

platform::FileOps& ops() { return platform::file_ops(); }

enum class How { read_only, read_write, create, hold };

std::int16_t open_as(How how, const std::string& path, std::int16_t& h) {
  static platform::ReplaceLock held;  // a hold lasts as long as the process
  switch (how) {
    case How::read_only: return ops().open(path, DosAccess::read_only, h);
    case How::read_write: return ops().open(path, DosAccess::read_write, h);
    case How::create: return ops().create(path, h);
    case How::hold: return held.lock(path);
  }
  return -1;
}

std::string read_all(std::int16_t h) {
  std::string text(256, '\0');
  std::size_t done = 0;
  EXPECT_EQ(ops().read_at(h, 0, text.data(), text.size(), done), 0);
  text.resize(done);
  return text;
}

#ifndef _WIN32  // FIFOs, links, devices, a handle limit and descriptor flags
// Anything but a regular file is refused with error 5 at once: a FIFO with
// no writer used to block the open for ever, /dev/zero to feed a playlist
// reader without end. Each open runs in a child, so a hang fails the test
// by its timeout rather than hanging the suite's process.
TEST(DosFile, OnlyRegularFilesOpenAndNothingBlocks) {
  ScratchDir dir;
  std::string fifo = dir.file("pics.fil");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  ASSERT_EQ(symlink(fifo.c_str(), dir.file("link.fil").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", dir.file("zero.fil").c_str()), 0);
  struct Case {
    std::string path;
    How how;
  } cases[] = {{fifo, How::read_only},          {fifo, How::read_write},           {fifo, How::create},
               {dir.file("link.fil"), How::read_only}, {dir.file("zero.fil"), How::read_only},
               {"/dev/zero", How::read_write},   {"/dev/null", How::create},        {dir.path(), How::read_only},
               {"/dev/tty", How::read_only}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " as " + std::to_string(static_cast<int>(c.how)));
    ChildResult r = run_in_child([&] {
      std::int16_t h = 0;
      std::printf("%d", open_as(c.how, c.path, h));
    });
    EXPECT_EQ(r.out, "5");
  }
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));  // a create never replaced a device
}

// Running out of handles is error 4 whichever way the host says it: no
// descriptor at 5 or above (EMFILE), or a limit of 5 or less, where moving
// a new descriptor to 5 fails with EINVAL (it was 162, general failure).
TEST(DosFile, RunningOutOfHandlesIsError4) {
  ScratchDir dir;
  write_file(dir.file("a.bin"), "abc");
  for (rlim_t limit : {rlim_t{5}, rlim_t{4}, rlim_t{16}}) {
    SCOPED_TRACE(limit);
    ChildResult r = run_in_child([&] {
      // One open first, so that nothing the sanitizers or the layer set up
      // on first use needs a descriptor once there are none.
      std::int16_t first = 0;
      if (ops().open(dir.file("a.bin"), DosAccess::read_only, first) != 0 || ops().close(first) != 0) return;
      rlimit rl{limit, limit};
      if (setrlimit(RLIMIT_NOFILE, &rl) != 0) return;
      std::int16_t h = 0, err = 0;
      for (int i = 0; i < 20 && err == 0; ++i) err = ops().open(dir.file("a.bin"), DosAccess::read_only, h);
      std::printf("%d", err);
    });
    EXPECT_EQ(r.out, "4") << r.err << r.exit_code;
  }
}

TEST(DosFile, HandlesAreNotInherited) {
  ScratchDir dir;
  std::int16_t h = 0;
  ASSERT_EQ(ops().create(dir.file("a.bin"), h), 0);
  EXPECT_NE(fcntl(h, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(fcntl(h, F_GETFL) & O_NONBLOCK, 0);  // reads and writes block as a file's do
  EXPECT_EQ(ops().close(h), 0);
}

// Within one process a second handle that writes would lose what the first
// writes (two handles of one script lost 1,549 of 3,000 entries): refused
// with error 5 at once. A reader beside the process's own writer is let in.
#endif

TEST(DosFile, ASecondHandleThatWritesIsRefusedWithinTheProcess) {
  struct Case {
    How first, second;
    std::int16_t result;
  } cases[] = {
      {How::read_write, How::read_write, 5}, {How::read_write, How::create, 5}, {How::create, How::read_write, 5},
      {How::read_only, How::read_write, 5},  {How::read_only, How::create, 5},  {How::read_write, How::read_only, 0},
      {How::read_only, How::read_only, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.first)) + " then " + std::to_string(static_cast<int>(c.second)));
    ScratchDir dir;
    write_file(dir.file("a.inx"), "old");
    std::filesystem::create_hard_link(dir.file("a.inx"), dir.file("b.inx"));  // one file under two names
    std::int16_t first = 0, second = 0;
    ASSERT_EQ(open_as(c.first, dir.file("a.inx"), first), 0);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(open_as(c.second, dir.file("b.inx"), second), c.result);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));  // never a wait for itself
    if (c.result == 0) ops().close(second);
    ops().close(first);  // first: on Windows no other open reads a file held for writing
    if (c.second == How::create && c.result != 0 && c.first != How::create) {
      EXPECT_EQ(read_file(dir.file("a.inx")), "old");
    }
    EXPECT_EQ(open_as(c.second, dir.file("b.inx"), second), 0);  // once closed, it opens
    ops().close(second);
  }
}

// A process holding a file open as `how` until told to let go (the end of
// its input).
class OtherProcess {
 public:
  OtherProcess(const std::string& path, How how, platform::LockingRole role = platform::LockingRole::changes_files)
      : child_(
            [&] {
              platform::file_locking(role);
              std::int16_t h = 0;
              std::printf("%c", open_as(how, path, h) == 0 ? 'y' : 'n');
              std::fflush(stdout);
              (void)std::getchar();
            },
            ChildInput::pipe()) {
    testing_support::eventually([&] { return !child_.out_so_far().empty() || child_.ended(); });
    opened_ = child_.out_so_far() == "y";
  }
  ~OtherProcess() { let_go(); }
  bool opened() const { return opened_; }
  int pid() const { return child_.pid(); }
  void let_go() {
    child_.close_input();
    child_.wait();
  }

 private:
  testing_support::Child child_;
  bool opened_ = false;
};

struct WaitLimit {
  explicit WaitLimit(std::chrono::milliseconds ms) : saved(platform::lock_wait()) { platform::set_lock_wait(ms); }
  ~WaitLimit() { platform::set_lock_wait(saved); }
  std::chrono::milliseconds saved;
};

// Between processes: readers share a file, a writer has it alone; a program
// that only reads shares even its read-write opens. A blocked open waits a
// bounded time (shortened here from 10 s), with one note naming the file
// and the process holding it, then fails with error 5.
TEST(DosFile, ProcessesShareReadsAndWaitForAWriterThenGiveUp) {
  using platform::LockingRole;
  struct Case {
    How held;
    LockingRole holder_role;
    How wanted;
    LockingRole role;
    bool blocked;
  } cases[] = {
      {How::read_only, LockingRole::changes_files, How::read_only, LockingRole::changes_files, false},
      {How::read_write, LockingRole::only_reads, How::read_write, LockingRole::only_reads, false},
      {How::read_write, LockingRole::only_reads, How::read_only, LockingRole::changes_files, false},
      {How::read_write, LockingRole::changes_files, How::read_only, LockingRole::changes_files, true},
      {How::read_write, LockingRole::changes_files, How::read_write, LockingRole::only_reads, true},
      {How::read_only, LockingRole::changes_files, How::read_write, LockingRole::changes_files, true},
      {How::read_write, LockingRole::only_reads, How::create, LockingRole::only_reads, true},
      {How::create, LockingRole::changes_files, How::create, LockingRole::changes_files, true},
      // A replacement's hold keeps out readers, writers and another hold.
      {How::hold, LockingRole::changes_files, How::read_only, LockingRole::only_reads, true},
      {How::hold, LockingRole::changes_files, How::read_write, LockingRole::only_reads, true},
      {How::hold, LockingRole::changes_files, How::hold, LockingRole::changes_files, true},
      {How::read_only, LockingRole::only_reads, How::hold, LockingRole::changes_files, true},
  };
  WaitLimit short_wait(std::chrono::milliseconds(300));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.held)) + " against " + std::to_string(static_cast<int>(c.wanted)));
    ScratchDir dir;
    std::string path = dir.file("name.inx");
    write_file(path, "entries");
    OtherProcess holder(path, c.held, c.holder_role);
    ASSERT_TRUE(holder.opened());
    ChildResult r = run_in_child([&] {
      platform::file_locking(c.role);
      std::int16_t h = 0;
      std::int16_t error = open_as(c.wanted, path, h);
      // A lock's refusal is told apart from the host's.
      std::printf("%d%s", error, error && platform::last_denial() == platform::Denial::by_lock ? " by a lock" : "");
    });
    if (c.blocked) {
      EXPECT_EQ(r.out, "5 by a lock");
#ifdef _WIN32  // Windows does not tell who holds a file; the name as the note shows it
      std::string shown = path;
      std::replace(shown.begin(), shown.end(), '\\', '/');
      EXPECT_EQ(r.err, "dos_file_test: " + shown + " is in use by another program; waiting up to 1 second\n");
#else
      EXPECT_EQ(r.err, "dos_file_test: " + path + " is in use by process " + std::to_string(holder.pid()) +
                           " (dos_file_test); waiting up to 1 second\n");
#endif
      holder.let_go();  // first: on Windows no other open reads a file held for writing
      if (c.held != How::create) {
        EXPECT_EQ(read_file(path), "entries");  // a create that gave up emptied nothing
      }
    } else {
      EXPECT_EQ(r.out, "0");
      EXPECT_EQ(r.err, "");
    }
  }
}

#ifdef _WIN32  // the read-only attribute; POSIX permissions: roster_print_test.cc
// A file with the read-only attribute (a copy from a CD, a file a user
// protected): a program that only reads opens it read-write as it asks,
// reading through a handle that never writes; one that changes files is
// refused by the host, not by a lock, so no fallback follows a wait.
TEST(DosFile, AReadOnlyFileOpensForAProgramThatOnlyReads) {
  using platform::LockingRole;
  ScratchDir dir;
  std::string path = dir.file("name.inx");
  write_file(path, "entries");
  ASSERT_TRUE(SetFileAttributesW(std::filesystem::path(path).c_str(), FILE_ATTRIBUTE_READONLY));
  // Wine run by root gives root's way with a file whose write bits are off:
  // the refusal is seen where the host makes it.
  HANDLE probe = CreateFileW(std::filesystem::path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  bool refused = probe == INVALID_HANDLE_VALUE;
  if (!refused) CloseHandle(probe);
  for (LockingRole role : {LockingRole::only_reads, LockingRole::changes_files}) {
    SCOPED_TRACE(role == LockingRole::only_reads ? "only reads" : "changes files");
    ChildResult r = run_in_child([&] {
      platform::file_locking(role);
      std::int16_t h = 0;
      std::int16_t error = open_as(How::read_write, path, h);
      std::printf("%d%s %s", error, error && platform::last_denial() == platform::Denial::by_lock ? " by a lock" : "",
                  error ? "" : read_all(h).c_str());
    });
    EXPECT_EQ(r.out, role == LockingRole::only_reads || !refused ? "0 entries" : "5 ");
    EXPECT_EQ(r.err, "");
  }
  // Held by another program's replacement (where the host lets it hold a
  // read-only file), the reader waits and is refused by the lock.
  WaitLimit short_wait(std::chrono::milliseconds(300));
  OtherProcess holder(path, How::hold);
  if (holder.opened()) {
    ChildResult r = run_in_child([&] {
      platform::file_locking(LockingRole::only_reads);
      std::int16_t h = 0;
      std::int16_t error = open_as(How::read_write, path, h);
      std::printf("%d%s", error, error && platform::last_denial() == platform::Denial::by_lock ? " by a lock" : "");
    });
    EXPECT_EQ(r.out, "5 by a lock");
    EXPECT_NE(r.err.find(" is in use by another program; waiting up to 1 second\n"), std::string::npos) << r.err;
  }
  holder.let_go();
  SetFileAttributesW(std::filesystem::path(path).c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(read_file(path), "entries");
}
#endif

// A wait ends as soon as the other process lets go; and when that process
// replaced the file by a rename meanwhile, the waiter gets the new file.
TEST(DosFile, AWaitEndsWithTheFileTheNameLeadsToThen) {
  for (bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "kept");
    ScratchDir dir;
    std::string path = dir.file("name.inx");
    write_file(path, "old");
    testing_support::Child writer([&] {
      platform::ReplaceLock lock;
      std::printf("%c", lock.lock(path) == 0 && lock.held() ? 'y' : 'n');
      std::fflush(stdout);
      std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the reader waits by now, or opens the new file
      write_file(dir.file("new.tmp"), "new");
      if (replaced && !platform::move_into_place(dir.file("new.tmp"), path).empty()) _exit(1);
      _exit(0);  // the lock goes with the process
    });
    ASSERT_TRUE(testing_support::eventually([&] { return !writer.out_so_far().empty(); }));
    ASSERT_EQ(writer.out_so_far(), "y");
    ChildResult r = run_in_child([&] {
      std::int16_t h = 0;
      if (ops().open(path, DosAccess::read_only, h) == 0) std::printf("%s", read_all(h).c_str());
    });
    EXPECT_EQ(writer.wait().exit_code, 0);
    EXPECT_EQ(r.out, replaced ? "new" : "old");
  }
}

// The lock holder for replacements: nothing to hold where there is no file;
// within the process it counts as a writer's handle until released.
TEST(DosFile, AReplaceLockCountsAsAWriterUntilReleased) {
  ScratchDir dir;
  platform::ReplaceLock lock;
  EXPECT_EQ(lock.lock(dir.file("missing.inx")), 0);
  EXPECT_FALSE(lock.held());
  write_file(dir.file("name.inx"), "x");
  ASSERT_EQ(lock.lock(dir.file("name.inx")), 0);
  EXPECT_TRUE(lock.held());
  std::int16_t h = 0;
  EXPECT_EQ(ops().open(dir.file("name.inx"), DosAccess::read_write, h), 5);
  EXPECT_EQ(platform::last_denial(), platform::Denial::by_lock);
  // This process's own copies read the file it holds.
  EXPECT_EQ(read_file(dir.file("name.inx")), "x");
  platform::ReplaceLock moved = std::move(lock);
  EXPECT_FALSE(lock.held());
  EXPECT_TRUE(moved.held());
  moved.release();
  EXPECT_EQ(ops().open(dir.file("name.inx"), DosAccess::read_write, h), 0);
  ops().close(h);
  std::filesystem::create_directory(dir.file("folder"));
  EXPECT_EQ(lock.lock(dir.file("folder")), 5) << "nothing but a file";
  EXPECT_EQ(platform::last_denial(), platform::Denial::by_host);
}

}  // namespace

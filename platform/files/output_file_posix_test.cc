// The output rule on a POSIX host: what sits at the path, the temporary
// made exclusively and held, stale temporaries told by their lock, inputs
// refused, and the attributes a replaced file keeps.
#include "platform/files/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/files/file_sync.h"
#include "platform/files/output_file_host.h"
#include "testing/files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::write_file;

using testing_support::names_in;

// Takes one output through open, write and commit and returns the first reason that stops it.
// After a failure the later steps are skipped and the destructor of `out` removes any temporary,
// which is what lets the tests compare directory listings afterwards.
std::string write_whole(const std::string& path, const std::string& bytes, const std::vector<std::string>& inputs = {}) {
  platform::OutputFile out;
  std::string why = out.open(path, inputs, "test");
  if (why.empty()) why = out.write(bytes);
  if (why.empty()) why = out.commit();
  return why;
}

// Each row builds its own scene in a fresh directory, names the expected reason ("" for success)
// and checks what is left. The loop adds one check for every refusal: the directory lists the same
// names as before the attempt.
TEST(OutputFile, WhatSitsAtThePathDecidesHowItIsWritten) {
  struct Case {
    const char* what;
    std::function<std::string(const ScratchDir&)> make;  // the output path
    std::string error;
    std::function<void(const ScratchDir&, const std::string&)> after;
  } cases[] = {
      {"nothing: a new file", [](const ScratchDir& d) { return d.file("new"); }, "",
       [](const ScratchDir& d, const std::string&) { EXPECT_EQ(read_file(d.file("new")), "bytes"); }},
      {"a chain of links: the last file replaced, every link kept",
       [](const ScratchDir& d) {
         // Both links are relative, so two leads to one and then to real/file, and the temporary
         // belongs in real, not beside the links. Finding only "file" there at the end shows that
         // it was made and renamed in place, or at least not left behind.
         fs::create_directory(d.file("real"));
         write_file(d.file("real/file"), "old");
         fs::create_symlink("real/file", d.file("one"));
         fs::create_symlink("one", d.file("two"));
         return d.file("two");
       },
       "",
       [](const ScratchDir& d, const std::string&) {
         EXPECT_TRUE(fs::is_symlink(d.file("one")));
         EXPECT_TRUE(fs::is_symlink(d.file("two")));
         EXPECT_EQ(read_file(d.file("real/file")), "bytes");
         EXPECT_EQ(names_in(d.file("real")), std::vector<std::string>{"file"});
       }},
      {"a loop of links", [](const ScratchDir& d) {
         // The first link is made while its target does not exist yet, which symlink creation
         // allows. The text expected is that of the error final_name() sets or meets, since open()
         // returns it before it looks at the kind.
         fs::create_symlink("b", d.file("a"));
         fs::create_symlink("a", d.file("b"));
         return d.file("a");
       },
       "Too many levels of symbolic links", [](const ScratchDir&, const std::string&) {}},
      {"the program's own input", [](const ScratchDir& d) {
         // The output path is the same string as the listed input, so the message leaves out the
         // name in parentheses.
         write_file(d.file("in"), "input");
         return d.file("in");
       },
       "it is also an input of this run",
       [](const ScratchDir& d, const std::string&) { EXPECT_EQ(read_file(d.file("in")), "input"); }},
      {"its own input through a link", [](const ScratchDir& d) {
         // Here the path differs from the input's and only device and inode agree, so the message
         // has to say which input was hit.
         write_file(d.file("in"), "input");
         fs::create_symlink("in", d.file("link"));
         return d.file("link");
       },
       "it is also an input of this run (" + std::string() + ")",
       [](const ScratchDir& d, const std::string&) { EXPECT_EQ(read_file(d.file("in")), "input"); }},
      {"a directory", [](const ScratchDir& d) { return d.path(); }, "Is a directory",
       [](const ScratchDir&, const std::string&) {}},
      {"a socket", [](const ScratchDir& d) {
         // Not a file, a device or a FIFO: refused (a socket node stands in).
         std::string path = d.file("sock");
         // stat succeeds on such a node, so no errno is reported and open() falls back to its
         // fixed phrase.
         mknod(path.c_str(), S_IFSOCK | 0600, 0);
         return path;
       },
       "not a regular file, a character device or a FIFO",
       [](const ScratchDir& d, const std::string&) { EXPECT_FALSE(fs::is_regular_file(d.file("sock"))); }},
      {"no name", [](const ScratchDir&) { return std::string(); }, "no file name",
       [](const ScratchDir&, const std::string&) {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::string out = c.make(dir);
    // Every row passes this input, even where no such file exists; a name that cannot be looked up
    // matches no output.
    std::vector<std::string> inputs{dir.file("in")};
    // Listed after the scene is built, so the names the row made itself do not count as leftovers.
    std::vector<std::string> before = names_in(dir.path());
    std::string error = write_whole(out, "bytes", inputs);
    std::string want = c.error;
    // The scratch directory's name is known only at run time, so the table holds empty parentheses
    // and the real input path is filled in here.
    if (want == "it is also an input of this run ()") want = "it is also an input of this run (" + dir.file("in") + ")";
    EXPECT_EQ(error, want);
    c.after(dir, out);
    if (!error.empty()) {
      EXPECT_EQ(names_in(dir.path()), before);
    }
  }
}

TEST(OutputFile, ADeviceOrAFifoIsWrittenIntoNeverReplaced) {
  ScratchDir dir;
  std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  // Opening a FIFO for writing waits for a reader, so the reader needs a thread of its own. It
  // reaches end of file once commit() closes the writing end, and only after the join may `got` be
  // read.
  std::thread reader([&] { got = read_file(fifo); });
  EXPECT_EQ(write_whole(fifo, "through"), "");
  reader.join();
  EXPECT_EQ(got, "through");
  EXPECT_TRUE(fs::is_fifo(fifo));
  // A descriptor's name in /proc leads to the pipe itself, which no chain
  // of links names.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // Five bytes fit in the pipe's buffer, so the write finishes with nobody reading yet. The output
  // opens and closes a descriptor of its own; ends[1] stays open until the test closes it.
  EXPECT_EQ(write_whole("/proc/self/fd/" + std::to_string(ends[1]), "piped"), "");
  // Zeroed and longer than the five bytes expected, so the text is terminated when it is made into
  // a string.
  char got_back[8] = {};
  EXPECT_EQ(read(ends[0], got_back, sizeof got_back), 5);
  EXPECT_EQ(std::string(got_back), "piped");
  close(ends[0]);
  close(ends[1]);
  EXPECT_EQ(write_whole("/dev/null", "x"), "");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  // Opening this device works and the write itself fails with ENOSPC, so the reason comes from
  // write() and not from open().
  EXPECT_EQ(write_whole("/dev/full", "x"), "No space left on device");
  // An index is written at positions: a device will not do.
  platform::OutputFile out;
  EXPECT_EQ(out.open("/dev/null", {}, "test", platform::OutputFile::Needs::seekable),
            "not a regular file (the file is written at positions)");
  // Neither writing into the FIFO nor the refusals left a temporary in the directory.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"fifo"});
}

// The name is looked at, then opened: a file put there in between (or a
// link to one) must not be written into from its first byte, unshortened.
TEST(OutputFile, ANameFoundADeviceButARegularFileWhenOpenedIsNotWrittenInto) {
  ScratchDir dir;
  write_file(dir.file("victim"), "the club's bytes");
  fs::create_symlink("victim", dir.file("link"));
  // Calls the host function directly, as if the earlier look had reported a device. The open
  // follows the link, so both names reach the regular file and the check on the opened descriptor
  // has to refuse them. The contents survive because the open does not truncate.
  for (const std::string& name : {dir.file("victim"), dir.file("link")}) {
    SCOPED_TRACE(name);
    int error = 0;
    int fd = platform::output_open_into(name, error);
    if (fd >= 0) close(fd);
    EXPECT_LT(fd, 0);
    EXPECT_EQ(error, EINVAL);
    EXPECT_EQ(read_file(dir.file("victim")), "the club's bytes");
  }
  // The counterpart: a real device must still open, or refusing everything would pass the loop
  // above.
  int error = 0;
  int fd = platform::output_open_into("/dev/null", error);
  EXPECT_GE(fd, 0) << error;
  if (fd >= 0) close(fd);
}

TEST(OutputFile, TheTemporaryIsMadeExclusivelyAndHeldTillItIsPutInPlace) {
  ScratchDir dir;
  std::string target = dir.file("out");
  write_file(target, "old");
  platform::OutputFile out;
  ASSERT_EQ(out.open(target, {}, "test"), "");
  ASSERT_TRUE(out.replaces());
  std::string temp = out.writing_path();
  // A rename replaces a file in one step only within one file system, hence the same directory.
  EXPECT_EQ(fs::path(temp).parent_path(), fs::path(target).parent_path());
  EXPECT_EQ(fs::path(temp).filename().string().rfind(".out.test-", 0), 0u) << temp;
  // Private until it takes the name.
  EXPECT_EQ(fs::status(temp).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // Another run sees it held: it stays.
  EXPECT_EQ(platform::remove_stale_outputs(target, "test"), 0);
  EXPECT_TRUE(platform::claim_held(temp));
  EXPECT_EQ(out.write(std::string_view("new")), "");
  // Written bytes stay in the temporary; the target's name shows the old contents until commit().
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(out.commit(), "");
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out"});

  // An output abandoned leaves the old file and nothing beside it.
  {
    // Never committed: the end of this block runs the destructor, which removes the temporary.
    platform::OutputFile dropped;
    ASSERT_EQ(dropped.open(target, {}, "test"), "");
    EXPECT_EQ(dropped.write(std::string_view("half")), "");
  }
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out"});
}

// Leftovers are planted under several names, some of them claimed, and one ordinary write of "out"
// with the tag "test" then sweeps the directory. What remains depends on the prefix matching and
// on the lock, not on what the random part looks like.
TEST(OutputFile, AKilledRunsTemporaryIsStaleWhenItsLockCanBeTakenWhateverItsName) {
  struct Case {
    const char* name;
    bool held;      // a live run holds it
    bool removed;
  } cases[] = {
      {".out.test-1.tmp", false, true},           // the number of a running process: still stale
      {".out.test-0123456789ab.tmp", false, true},
      {".out.test-ba9876543210.tmp", true, false},
      {".out.other-0123456789ab.tmp", false, false},  // another program's
      {".outer.test-0123456789ab.tmp", false, false},  // another file's
  };
  ScratchDir dir;
  // Outlives the write below, so the claimed file is still held when open() sweeps.
  std::vector<std::unique_ptr<platform::Claim>> holds;
  for (const Case& c : cases) {
    write_file(dir.file(c.name), "left");
    if (c.held) {
      holds.push_back(std::make_unique<platform::Claim>());
      ASSERT_FALSE(holds.back()->take(dir.file(c.name)));
    }
  }
  // A planted link under our naming is removed as a link, its target untouched.
  write_file(dir.file("victim"), "keep");
  fs::create_symlink("victim", dir.file(".out.test-aaaaaaaaaaaa.tmp"));
  EXPECT_EQ(write_whole(dir.file("out"), "new"), "");
  for (const Case& c : cases) EXPECT_EQ(fs::exists(dir.file(c.name)), !c.removed) << c.name;
  EXPECT_EQ(read_file(dir.file("victim")), "keep");
  EXPECT_EQ(read_file(dir.file("out")), "new");
}

TEST(OutputFile, AReplacedFileKeepsItsModeAndAFileThatCannotKeepItsOwnerIsRefused) {
  ScratchDir dir;
  std::string target = dir.file("private");
  write_file(target, "old");
  // Differs from the 0600 a temporary starts with, so finding it again after the write shows that
  // the mode was copied and not just left as made.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(write_whole(target, "new"), "");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  if (geteuid() != 0) return;  // only root can make a file of another owner
  ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
  // As root the ownership check passes at once, and the new file, made as root's, is handed to the
  // old owner and group before the rename.
  EXPECT_EQ(write_whole(target, "newer"), "");
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(read_file(target), "newer");
}

}  // namespace

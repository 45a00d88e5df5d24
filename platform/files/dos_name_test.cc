/*
 * Checks DOS name translation and the file operations against real files in scratch directories.
 * The name tests point a drive variable at such a directory, translate names and compare the
 * resulting host paths, covering case matching, ".." at a drive's root and unmapped drives. The
 * file tests open, write and close through file_ops(), then check that scoped replacements of it
 * nest and are undone. Drive variables are process-wide, so a small guard restores them after each
 * test that maps a drive.
 */
#include "platform/files/dos_name.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/files/dos_file.h"
#include "testing/files.h"

using testing_support::ScratchDir;
using testing_support::write_file;

namespace {

// Sets an environment variable for one scope. The name is kept as a bare pointer, so it has to
// outlive the object; the tests pass string literals.
class DriveEnv {
 public:
  DriveEnv(const char* var, const std::string& value) : var_(var) {
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    // had_ tells a variable that was empty from one that was not set.
    if (const char* old = std::getenv(var)) old_ = old, had_ = true;
    setenv(var, value.c_str(), 1);
  }
  ~DriveEnv() {
    if (had_)
      setenv(var_, old_.c_str(), 1);
    else
      unsetenv(var_);
  }

 private:
  const char* var_;
  std::string old_;
  bool had_ = false;
};

TEST(DosName, DriveLettersBackslashesAndCase) {
  ScratchDir dir;
  // On disk the directory and one file are in capitals and the other file in small letters, so
  // folding is tried in both directions.
  mkdir(dir.file("HOLV").c_str(), 0755);
  write_file(dir.file("HOLV/MEMBERS.DTA"), "x");
  write_file(dir.file("name.inx"), "y");
  DriveEnv c("DOS_DRIVE_C", dir.path());

  struct Case {
    const char* dos;
    std::string host;
  } cases[] = {
      {"c:\\holv\\members.dta", dir.file("HOLV/MEMBERS.DTA")},  // found without regard to case
      {"C:/HOLV/MEMBERS.DTA", dir.file("HOLV/MEMBERS.DTA")},
      {"\\holv\\Members.Dta", dir.file("HOLV/MEMBERS.DTA")},  // a leading backslash is drive C:
      {"c:NAME.INX", dir.file("name.inx")},
      {"c:\\holv\\new.inx", dir.file("HOLV/new.inx")},  // a new file keeps the name as given
      {"c:\\nodir\\new.inx", dir.file("nodir/new.inx")},
  };
  for (const Case& k : cases) {
    platform::HostName h = platform::dos_host_name(k.dos);
    EXPECT_EQ(h.error, 0) << k.dos;
    EXPECT_EQ(h.path, k.host) << k.dos;
  }
}

TEST(DosName, RelativeNamesUseTheGivenDirectoryAndUnmappedDrivesFail) {
  ScratchDir dir;
  write_file(dir.file("PICS.FIL"), "5\r\n");
  EXPECT_EQ(platform::dos_host_name("pics.fil", dir.path()).path, dir.file("PICS.FIL"));
  // Clears any mapping from the surrounding environment, so that Q has only the host default to
  // fall back on.
  unsetenv("DOS_DRIVE_Q");
#ifndef _WIN32  // on Windows every letter is a drive, there or not
  EXPECT_EQ(platform::dos_host_name("q:\\x").error, platform::dos_path_not_found);
#endif
  // When DOS_DRIVE_A is not set, this relies on the test program's name not starting with
  // "holvane-".
  EXPECT_NE(platform::dos_drive_directory('A'), "");  // the program's own folder
}

// On DOS ".." at the root is the root: a name never leaves its drive's
// directory, however many it holds. Relative to the process's own directory
// it climbs as the host's does.
TEST(DosName, DotDotStaysWithinTheDrive) {
  ScratchDir dir;
  // The drive sits two levels down in the scratch directory, so a name that climbed out would show
  // up as a different path.
  std::string c = dir.file("home/user");
  std::filesystem::create_directories(c + "/HOLV");
  DriveEnv drive("DOS_DRIVE_C", c);
  // In the fourth case "holv" is removed by the first "..", the other two do nothing at the root,
  // the second "holv" is found as "HOLV", and "new" stays as given.
  struct Case {
    const char* dos;
    std::string host;
  } cases[] = {
      {"c:\\..\\..\\tmp\\x", c + "/tmp/x"},
      {"\\..\\..\\etc\\passwd", c + "/etc/passwd"},
      {"c:..\\x", c + "/x"},
      {"c:\\holv\\..\\..\\..\\holv\\new", c + "/HOLV/new"},
      {"c:\\holv\\.\\sub\\..\\new", c + "/HOLV/new"},
      {"c:\\..", c},
  };
  for (const Case& k : cases) {
    platform::HostName h = platform::dos_host_name(k.dos);
    EXPECT_EQ(h.error, 0) << k.dos;
    EXPECT_EQ(h.path, k.host) << k.dos;
  }
  // A plain host directory is unbounded, so the ".." is left in the path for the host to resolve.
  EXPECT_EQ(platform::dos_host_name("..\\x", c + "/HOLV").path, c + "/HOLV/../x");
  // Starts inside HOLV on a bounded drive: the first ".." removes "HOLV", the second has nothing
  // left to remove.
  platform::DosPlace in_holv{c, "HOLV", true};
  EXPECT_EQ(platform::dos_host_name_from("..\\..\\x", in_holv).path, c + "/x");
  EXPECT_EQ(platform::dos_host_name_from("sub", in_holv).place.below, "HOLV/sub");
}

TEST(DosName, OneFileName) {
  // "...x" and "x." pass because only the exact names "." and ".." are refused; the bytes of the
  // accented letter lie above the control range.
  for (std::string name : {"HOLV.EXE", "members.dta", "a b", "caf\xc3\xa9", "...x", "x."})
    EXPECT_TRUE(platform::dos_is_one_name(name)) << name;
  // The element type is spelled out because one entry is a std::string: the embedded null needs an
  // explicit length of 3, or the text would end after "a".
  for (std::string name : std::initializer_list<std::string>{"", ".", "..", "\\.bashrc", "c:pwned.txt", "c:\\..\\..\\tmp\\x", "a/b", "a\nb",
                           std::string("a\0b", 3), "tab\t", "del\x7f"})
    EXPECT_FALSE(platform::dos_is_one_name(name)) << name;
}

// ENOSPC has no case of its own and stands for the default, 162.
TEST(DosName, HostErrorsMapToDosNumbers) {
  struct Case {
    int err;
    int dos;
  } cases[] = {{ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {ENFILE, 4}, {EACCES, 5}, {EPERM, 5}, {EROFS, 5},
               {EISDIR, 5}, {EBADF, 6},   {ENXIO, 152}, {ENODEV, 152}, {EIO, 161}, {ENOSPC, 162}};
  for (const Case& k : cases) EXPECT_EQ(platform::dos_error_from_errno(k.err), k.dos) << k.err;
}

TEST(DosFile, HandlesStartAtFiveAndDirectoriesAreRefused) {
  ScratchDir dir;
  platform::FileOps& ops = platform::file_ops();
  std::int16_t h = 0;
  ASSERT_EQ(ops.create(dir.file("a.bin"), h), 0);
  // Not exactly 5, since lower numbers may already be in use in this process.
  EXPECT_GE(h, 5);
  std::size_t done = 0;
  // Three bytes written at offset 3 of an empty file make it 6 long, which shows that the position
  // is honoured and the gap counts.
  EXPECT_EQ(ops.write_at(h, 3, "abc", 3, done), 0);
  std::int64_t len = 0;
  EXPECT_EQ(ops.length(h, len), 0);
  EXPECT_EQ(len, 6);
  EXPECT_EQ(ops.close(h), 0);
  EXPECT_EQ(ops.open(dir.path(), platform::DosAccess::read_only, h), platform::dos_access_denied);
  EXPECT_EQ(ops.open(dir.file("missing"), platform::DosAccess::read_write, h), platform::dos_file_not_found);
}

// A decoration that refuses every open: the rest reaches its target, and
// the guards put back what was in force before, innermost first, however
// their scope is left.
class RefusingOpens final : public platform::ForwardingFileOps {
 public:
  using ForwardingFileOps::ForwardingFileOps;
  std::int16_t open(std::string_view, platform::DosAccess, std::int16_t&) override { return platform::dos_access_denied; }
};

TEST(DosFile, GuardsPutBackWhatWasInForce) {
  ScratchDir dir;
  write_file(dir.file("a.bin"), "abc");
  RefusingOpens outer;
  // Chained: what inner does not refuse goes to outer, and from there to the host.
  RefusingOpens inner(outer);
  // Returns while its guard is still in scope, so the check after the call shows that leaving
  // early also puts outer back.
  auto leave_early = [&] {
    platform::UseFileOps use(inner);
    if (&platform::file_ops() == &inner) return;
    ADD_FAILURE() << "the guard did not put its FileOps in force";
  };
  {
    platform::UseFileOps use(outer);
    leave_early();
    EXPECT_EQ(&platform::file_ops(), &outer);
    std::int16_t h = 0;
    EXPECT_EQ(platform::file_ops().open(dir.file("a.bin"), platform::DosAccess::read_only, h),
              platform::dos_access_denied);
    ASSERT_EQ(platform::file_ops().create(dir.file("b.bin"), h), 0) << "create is forwarded to the host";
    // Starts at -1 so that the 0 expected below must come from the call. The handle was made
    // through outer, yet inner can use it because both forward to the same host files.
    std::int64_t len = -1;
    EXPECT_EQ(inner.length(h, len), 0);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(platform::file_ops().close(h), 0);
  }
  // With both guards gone, the host's own operations are in force again.
  EXPECT_EQ(&platform::file_ops(), &platform::host_file_ops());
}

}  // namespace

#include "platform/console/builtin_command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "testing/files.h"
#include "testing/process.h"

using testing_support::ChildResult;
using testing_support::file_exists;
using testing_support::first_difference;
using testing_support::read_file;
using testing_support::run_in_child;
using testing_support::ScratchDir;
using testing_support::write_file;

namespace {

using Drives = std::vector<std::pair<char, std::string>>;

// Runs the lines one after the other in a child, as one run of the
// interpreter, with only the given drives set and in `cwd` when given.
ChildResult run_lines(const std::vector<std::string>& lines, const Drives& drives, const std::string& cwd = {}) {
  return run_in_child([&] {
    for (char d = 'A'; d <= 'Z'; ++d) unsetenv((std::string("DOS_DRIVE_") + d).c_str());
    for (const auto& [d, dir] : drives) setenv((std::string("DOS_DRIVE_") + d).c_str(), dir.c_str(), 1);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) std::_Exit(99);
    platform::DosDirectories dirs;
    for (const std::string& line : lines) platform::builtin_command(line, dirs);
  });
}

std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

void expect_screen(const std::string& expected, const ChildResult& r) {
  EXPECT_EQ(r.out, expected) << first_difference(expected, r.out);
  EXPECT_EQ(r.err, "");
}

const std::string binary_file("MZ\0\x01\r\n\x1a\xff tail\n", 13);

TEST(BuiltinCommand, InstallLinesCopyEveryFileByteForByte) {
  ScratchDir a, c;
  write_file(a.file("ROSTER.EXE"), binary_file);
  write_file(a.file("pics.fil"), "5\nloop\n");
  write_file(a.file(".hidden"), "not a DOS file");
  mkdir(a.file("sub").c_str(), 0755);
  write_file(a.file("sub/inner.dat"), "below");
  // A date of its own, not one from the clock: on Windows the child that
  // copies is this test run again, which sets the case up again later.
  const std::filesystem::file_time_type when = std::chrono::file_clock::from_sys(
      std::chrono::sys_seconds(std::chrono::sys_days(std::chrono::year(2019) / 6 / 1)));
  std::filesystem::last_write_time(a.file("ROSTER.EXE"), when);

  auto r = run_lines({"md c:\\holv", "cd c:\\holv", "copy a:*.* c:\\holv", "cd c:\\holv"}, {{'A', a.path()}, {'C', c.path()}});

  expect_screen("A:ROSTER.EXE\nA:pics.fil\n        2 file(s) copied\n", r);
  EXPECT_EQ(entries(c.file("holv")), (std::set<std::string>{"ROSTER.EXE", "pics.fil"}));
  EXPECT_EQ(read_file(c.file("holv/ROSTER.EXE")), binary_file);
  EXPECT_EQ(read_file(c.file("holv/pics.fil")), "5\nloop\n");
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(
                std::filesystem::last_write_time(c.file("holv/ROSTER.EXE")) - when).count(), 0)
      << "the copy keeps the file's date";
}

TEST(BuiltinCommand, Messages) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::string screen;
  } cases[] = {
      {"md of a directory that exists", {"md c:\\holv"}, "Unable to create directory\n"},
      {"md of one that exists in other capitals", {"md c:\\HOLV"}, "Unable to create directory\n"},
      {"md two levels at once", {"md c:\\new\\deeper"}, "Unable to create directory\n"},
      {"md on an unmapped drive", {"md q:\\holv"}, "Invalid drive specification\n"},
      {"cd to a missing directory", {"cd c:\\nothere"}, "Invalid directory\n"},
      {"cd to a file", {"cd c:\\plain.txt"}, "Invalid directory\n"},
      {"cd on an unmapped drive", {"cd q:\\"}, "Invalid drive specification\n"},
      {"copy from an empty drive", {"copy b:*.* c:\\holv"}, "File not found - B:*.*\n        0 file(s) copied\n"},
      {"copy from an unmapped drive", {"copy q:*.* c:\\holv"}, "Invalid drive specification\n        0 file(s) copied\n"},
      {"copy to an unmapped drive", {"copy a:*.* q:\\holv"}, "Invalid drive specification\n        0 file(s) copied\n"},
      {"copy to a missing directory", {"copy a:*.* c:\\nothere\\"}, "Invalid directory\n        0 file(s) copied\n"},
      {"copy to a file", {"copy a:*.* c:\\plain.txt"}, "Invalid directory\n        0 file(s) copied\n"},
      {"copy without a source", {"copy"}, "Required parameter missing\n"},
      {"an unknown command", {"del c:\\holv"}, "Bad command or file name\n"},
      {"a failed line does not stop the next",
       {"md c:\\holv", "cd c:\\nothere", "copy a:*.* c:\\holv"},
       "Unable to create directory\nInvalid directory\nA:one.dat\n        1 file(s) copied\n"},
  };
  for (const Case& k : cases) {
    ScratchDir a, b, c;
    write_file(a.file("one.dat"), "1");
    mkdir(c.file("holv").c_str(), 0755);
    write_file(c.file("plain.txt"), "keep me");
    auto r = run_lines(k.lines, {{'A', a.path()}, {'B', b.path()}, {'C', c.path()}});
    EXPECT_EQ(r.out, k.screen) << k.what << ": " << first_difference(k.screen, r.out);
    EXPECT_EQ(read_file(c.file("plain.txt")), "keep me") << k.what;
    EXPECT_FALSE(file_exists(c.file("new"))) << k.what;
  }
}

TEST(BuiltinCommand, CopyOverwritesTheFileOfTheSameNameWhateverItsCapitals) {
  ScratchDir a, c;
  write_file(a.file("pics.fil"), "new");
  write_file(c.file("PICS.FIL"), "old contents");
  auto r = run_lines({"copy a:*.* c:\\"}, {{'A', a.path()}, {'C', c.path()}});
  expect_screen("A:pics.fil\n        1 file(s) copied\n", r);
  EXPECT_EQ(entries(c.path()), std::set<std::string>{"PICS.FIL"});
  EXPECT_EQ(read_file(c.file("PICS.FIL")), "new");
}

TEST(BuiltinCommand, AFileThatCannotBeCopiedLeavesWhatWasThere) {
  ScratchDir a, c;
  write_file(a.file("a.dat"), "a");
  write_file(a.file("b.dat"), "b");
  mkdir(c.file("A.DAT").c_str(), 0755);  // a directory where the file should go
  auto r = run_lines({"copy a:*.* c:\\"}, {{'A', a.path()}, {'C', c.path()}});
  expect_screen("A:a.dat\nAccess denied\nA:b.dat\n        1 file(s) copied\n", r);
  EXPECT_EQ(entries(c.path()), (std::set<std::string>{"A.DAT", "b.dat"})) << "no half-made copy is left";
}

TEST(BuiltinCommand, AFileIsNotCopiedOntoItself) {
  ScratchDir a;
  write_file(a.file("one.dat"), "1");
  auto r = run_lines({"copy a:*.* c:\\"}, {{'A', a.path()}, {'C', a.path()}});
  expect_screen("A:one.dat\nFile cannot be copied onto itself\n        0 file(s) copied\n", r);
  EXPECT_EQ(read_file(a.file("one.dat")), "1");
  EXPECT_EQ(entries(a.path()), std::set<std::string>{"one.dat"});
}

// A cd stays in force for the lines after it: with a drive letter for that
// drive's "X:name" paths, without one for names that start with neither.
TEST(BuiltinCommand, ChangesOfDirectoryLastForTheRun) {
  ScratchDir a, c, d, here;
  mkdir(a.file("disk2").c_str(), 0755);
  write_file(a.file("disk2/second.dat"), "2");
  write_file(a.file("first.dat"), "1");

  auto r = run_lines({"cd a:\\disk2", "md d:\\pkg", "cd d:\\pkg", "copy a:*.* d:"}, {{'A', a.path()}, {'C', c.path()}, {'D', d.path()}});
  expect_screen("A:second.dat\n        1 file(s) copied\n", r);
  EXPECT_EQ(entries(d.file("pkg")), std::set<std::string>{"second.dat"});

  r = run_lines({"md \\top", "cd \\top", "md inner\\", "copy a:*.* inner"}, {{'A', a.path()}, {'C', c.path()}});
  expect_screen("A:first.dat\n        1 file(s) copied\n", r);
  EXPECT_EQ(entries(c.file("top/inner")), std::set<std::string>{"first.dat"});

  // Relative names start from the process's own directory.
  r = run_lines({"md rel\\", "copy a:*.* rel\\"}, {{'A', a.path()}, {'C', c.path()}}, here.path());
  expect_screen("A:first.dat\n        1 file(s) copied\n", r);
  EXPECT_EQ(entries(here.file("rel")), std::set<std::string>{"first.dat"});
}

// The path is one literal name: what a shell or a DOS interpreter would take
// as syntax is just part of it.
TEST(BuiltinCommand, APathIsTakenLiterally) {
  ScratchDir a, c;
  write_file(a.file("one.dat"), "1");
#ifdef _WIN32
  std::string odd = "a&b;c$(touch x) y %PATH% ^!";  // | > " * are in no Windows name
#else
  std::string odd = "a&b|c;$(touch x) > y %PATH% ^\"*";
#endif
  auto r = run_lines({"md c:\\" + odd, "cd c:\\" + odd, "copy a:*.* c:\\" + odd}, {{'A', a.path()}, {'C', c.path()}}, c.path());
  expect_screen("A:one.dat\n        1 file(s) copied\n", r);
  EXPECT_EQ(entries(c.path()), std::set<std::string>{odd});
  EXPECT_EQ(read_file(c.file(odd + "/one.dat")), "1");
}

// Every path below `root`, as "dir/" for a directory, "name -> target" for
// a link and "name=contents" for a file, apart from the directories in
// `skip`.
std::set<std::string> tree(const std::string& root, const std::set<std::string>& skip) {
  std::set<std::string> found;
  namespace fs = std::filesystem;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = fs::relative(it->path(), root).generic_string();
    if (skip.count(rel)) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink())
      found.insert(rel + " -> " + fs::read_symlink(it->path()).string());
    else if (it->is_directory())
      found.insert(rel + "/");
    else
      found.insert(rel + "=" + read_file(it->path().string()));
  }
  return found;
}

#ifndef _WIN32  // names that no Windows file has, links and FIFOs
// A name from the media is one file name in the target, whatever it holds:
// the names that once wrote into the home directory or anywhere at all are
// refused, each with a line naming it; names that differ only in case never
// replace one another; odd links are reported. Drive C: sits two levels
// below the scratch root, so that a name climbing out of it lands where the
// test sees it.
TEST(BuiltinCommand, AMediaNameIsOneFileNameInTheTarget) {
  struct Case {
    const char* what;
    std::function<void(const std::string& media)> add;
    std::string screen;  // between the GOOD.DAT line and the count
    std::set<std::string> also_copied;  // besides GOOD.DAT, as tree() shows them in holv/
    int copied;
  } cases[] = {
      {"a leading backslash", [](const std::string& a) { write_file(a + "/\\.bashrc", "evil"); },
       "Invalid file name - A:\\.bashrc\n", {}, 1},
      {"a drive and no backslash", [](const std::string& a) { write_file(a + "/c:pwned.txt", "evil"); },
       "Invalid file name - A:c:pwned.txt\n", {}, 1},
      {"a drive and a path up and out", [](const std::string& a) { write_file(a + "/c:\\..\\..\\tmp\\x", "evil"); },
       "Invalid file name - A:c:\\..\\..\\tmp\\x\n", {}, 1},
      {"a control character", [](const std::string& a) { write_file(a + "/one\ntwo", "evil"); },
       "Invalid file name - A:one\\x0atwo\n", {}, 1},
      {"names that differ only in case",
       [](const std::string& a) {
         write_file(a + "/README.TXT", "first");
         write_file(a + "/ReadMe.txt", "second");
         write_file(a + "/readme.txt", "third");
       },
       "A:README.TXT\n"
       "Duplicate file name - A:ReadMe.txt, the same as A:README.TXT but for case\n"
       "Duplicate file name - A:readme.txt, the same as A:README.TXT but for case\n",
       {"holv/README.TXT=first"}, 2},
      {"a link that leads nowhere", [](const std::string& a) { symlink("missing", (a + "/LOST.LNK").c_str()); },
       "Link to a missing file - A:LOST.LNK\n", {}, 1},
      {"a link that loops", [](const std::string& a) { symlink("LOOP.LNK", (a + "/LOOP.LNK").c_str()); },
       "Link that loops - A:LOOP.LNK\n", {}, 1},
      {"a link to a directory",
       [](const std::string& a) {
         mkdir((a + "/sub").c_str(), 0755);
         symlink("sub", (a + "/SUB.LNK").c_str());
       },
       "Link to a directory - A:SUB.LNK\n", {}, 1},
      {"a FIFO", [](const std::string& a) { mkfifo((a + "/PIPE").c_str(), 0644); }, "Not a regular file - A:PIPE\n", {},
       1},
      {"a link to a file is that file", [](const std::string& a) { symlink("GOOD.DAT", (a + "/LINKED.DAT").c_str()); },
       "A:LINKED.DAT\n", {"holv/LINKED.DAT=good"}, 2},
  };
  for (const Case& k : cases) {
    ScratchDir root;
    std::string media = root.file("media"), home = root.file("home/user");
    std::filesystem::create_directories(media);
    std::filesystem::create_directories(home);
    mkdir(root.file("tmp").c_str(), 0755);  // where "c:\..\..\tmp\x" once went
    write_file(media + "/GOOD.DAT", "good");
    k.add(media);
    std::set<std::string> before = tree(root.path(), {"media"});

    auto r = run_lines({"md c:\\holv", "cd c:\\holv", "copy a:*.* c:\\holv"}, {{'A', media}, {'C', home}});
    std::string screen = "A:GOOD.DAT\n" + k.screen + "        " + std::to_string(k.copied) + " file(s) copied\n";
    EXPECT_EQ(r.out, screen) << k.what << ": " << first_difference(screen, r.out);

    std::set<std::string> after = before;
    after.insert({"home/user/holv/", "home/user/holv/GOOD.DAT=good"});
    for (const std::string& f : k.also_copied) after.insert("home/user/" + f);
    EXPECT_EQ(tree(root.path(), {"media"}), after) << k.what << ": nothing written outside the target";
  }
}
#endif

TEST(BuiltinCommand, DotDotNeverClimbsAboveADrive) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::string lands_in;  // below C:
    bool made = false;     // the lines make C:\holv
  } cases[] = {
      {"a target above the root", {"md c:\\..\\..\\holv", "copy a:*.* c:\\..\\..\\holv"}, "holv", true},
      {"a target climbing back in", {"md c:\\holv", "copy a:*.* c:\\holv\\..\\..\\..\\holv"}, "holv", true},
      {"a cd above the root", {"cd c:\\..\\..", "copy a:*.* c:"}, ""},
      {"a cd, then a name climbing from it", {"md c:\\holv", "cd c:\\holv", "copy a:*.* c:..\\..\\.."}, "", true},
      {"a current directory, then a name climbing from it", {"cd \\", "copy a:*.* ..\\.."}, ""},
      {"a leading backslash above the root", {"copy a:*.* \\..\\.."}, ""},
  };
  for (const Case& k : cases) {
    ScratchDir root;
    std::string media = root.file("media"), home = root.file("home/user");
    std::filesystem::create_directories(media);
    std::filesystem::create_directories(home);
    write_file(media + "/ONE.DAT", "1");
    auto r = run_lines(k.lines, {{'A', media}, {'C', home}});
    EXPECT_TRUE(r.out.ends_with("A:ONE.DAT\n        1 file(s) copied\n")) << k.what << ": " << r.out;
    std::set<std::string> want = {"home/", "home/user/", "home/user/" + (k.lands_in.empty() ? "" : k.lands_in + "/") + "ONE.DAT=1"};
    if (k.made) want.insert("home/user/holv/");
    EXPECT_EQ(tree(root.path(), {"media"}), want) << k.what;
  }
}

#ifndef _WIN32  // a process number, and names that tell processes apart, as POSIX has them
// Temporaries that a killed copy left are removed by the next copy into that
// directory; ones of a running process, and names not quite ours, stay.
TEST(BuiltinCommand, TheNextCopyRemovesTheTemporariesOfAKilledOne) {
  ScratchDir a, c;
  write_file(a.file("ONE.DAT"), "1");
  testing_support::Child gone([] {});
  gone.wait();
  std::string dead = ".holv-copy-" + std::to_string(gone.pid()) + "-7";
  std::string alive = ".holv-copy-1-7";  // init is always there
  write_file(c.file(dead), "half a file");
  write_file(c.file(alive), "someone else's");
  write_file(c.file(".holv-copy-notes"), "mine");
  auto r = run_lines({"copy a:*.* c:\\"}, {{'A', a.path()}, {'C', c.path()}});
  expect_screen("A:ONE.DAT\n        1 file(s) copied\n", r);
  EXPECT_EQ(entries(c.path()), (std::set<std::string>{"ONE.DAT", alive, ".holv-copy-notes"}));
}
#endif

}  // namespace

// Two programs on one club's files at once: two writers of one index, a
// roster during a write, two rosters. Before the file layer locked its files
// two writers damaged 60 of 60 files and a roster during a write printed a
// listing of neither state, all with exit code 0.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/files.h"
#include "testing/process.h"

namespace {

using testing_support::bin;
using testing_support::ChildResult;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::ScratchDir;
using testing_support::write_file;

// A program running beside the test, its standard input a pipe the test
// writes to as it goes.
class Running {
 public:
  Running(const std::vector<std::string>& argv, const std::string& cwd, const std::vector<std::string>& env = {})
      : child_(testing_support::Program{argv, cwd, env}, testing_support::ChildInput::pipe()) {}
  void write(const std::string& text) { child_.write_input(text); }
  bool ended() { return child_.ended(); }
  ChildResult finish() {
    child_.close_input();
    return child_.wait();
  }
  std::string err_so_far() const { return child_.err_so_far(); }
  int pid() const { return child_.pid(); }

 private:
  testing_support::Child child_;
};

// Waits until `text` shows in what `p` has written to standard error (or it ended).
bool wait_for_note(Running& p, const std::string& text) {
  for (int i = 0; i < 2000; ++i) {
    if (p.err_so_far().find(text) != std::string::npos) return true;
    if (p.ended()) return false;
    usleep(10000);
  }
  return false;
}

// Waits until process `pid` holds a lock on some file (its fdinfo tells).
bool holds_a_lock(int pid) {
  std::string dir = "/proc/" + std::to_string(pid) + "/fdinfo";
  for (int i = 0; i < 2000; ++i) {
    for (int fd = 3; fd < 64; ++fd)
      if (read_file(dir + "/" + std::to_string(fd)).find("\nlock:") != std::string::npos) return true;
    usleep(10000);
  }
  return false;
}

std::string inserts(const std::string& handle, const std::string& prefix, int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += handle + " insert \"" + prefix + std::to_string(i) + "\" " + std::to_string(i) + "\n";
  return lines;
}

ChildResult inx(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> argv{bin("inx")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, "", cwd);
}

int lines_of(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// Both writers run to their end, one after the other, and the file holds
// what both put there; the second one's note names the first.
TEST(Sharing, TwoWritersOfOneIndexTakeTurns) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    ScratchDir dir;
    ASSERT_EQ(run_program({bin("inx"), "script"}, "a create shared.inx 0\na close\n", dir.path()).exit_code, 0);
    Running first({bin("inx"), "script"}, dir.path());
    first.write("a open shared.inx 0\n" + inserts("a", "first", 1500));
    ASSERT_TRUE(holds_a_lock(first.pid()));
    Running second({bin("inx"), "script"}, dir.path());
    second.write("b open SHARED.INX 0\n" + inserts("b", "second", 1500) + "b close\n");
    ASSERT_TRUE(wait_for_note(second, "is in use by process " + std::to_string(first.pid()) + " (inx)"))
        << second.err_so_far();
    first.write("a close\n");
    ChildResult a = first.finish(), b = second.finish();
    EXPECT_EQ(a.exit_code, 0) << a.err;
    EXPECT_EQ(b.exit_code, 0) << b.err;
    EXPECT_EQ(a.err, "");
    EXPECT_EQ(b.err, "inx: shared.inx is in use by process " + std::to_string(first.pid()) +
                         " (inx); waiting up to 10 seconds\n");
    ChildResult check = inx({"check", "shared.inx"}, dir.path());
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    EXPECT_EQ(lines_of(inx({"list", "shared.inx"}, dir.path()).out), 3000);
  }
}

// A club of `count` members through the member import.
void make_club(const ScratchDir& dir, int count) {
  std::string csv = "number,surname,first name,class,sex,handicap,index\n";
  for (int i = 0; i < count; ++i)
    csv += std::to_string(1000 + i) + ",Member" + std::to_string(100000 + i) + ",Pat,R," + (i % 2 ? "M" : "F") + ",10,9.9\n";
  write_file(dir.file("members.csv"), csv);
  ChildResult r = run_program({bin("club"), "import", dir.file("members.csv"), dir.path()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

std::string roster_listing(const ScratchDir& dir) {
  ChildResult r = run_program({bin("roster"), "7"}, "", dir.path(), {"LPT1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

// A roster started while an index is being changed waits for the change,
// then lists the state it left: not a mixture, not a damaged walk.
TEST(Sharing, ARosterDuringAWriteListsTheStateTheWriteLeft) {
  ScratchDir dir;
  make_club(dir, 20);
  std::string before = roster_listing(dir);
  Running writer({bin("inx"), "script"}, dir.path());
  // Every member a second time in the name index, at the first one's record.
  std::string script = "n open name.inx 1\n";
  for (int i = 0; i < 20; ++i) script += "n insert \"Member" + std::to_string(100000 + i) + " Pat\" 0\n";
  writer.write(script);
  ASSERT_TRUE(holds_a_lock(writer.pid()));
  Running roster({bin("roster"), "7"}, dir.path(), {"LPT1"});
  ASSERT_TRUE(wait_for_note(roster, "roster: name.inx is in use by process " + std::to_string(writer.pid()) + " (inx)"))
      << roster.err_so_far();
  EXPECT_FALSE(roster.ended());
  writer.write("n close\n");
  EXPECT_EQ(writer.finish().exit_code, 0);
  ChildResult r = roster.finish();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(lines_of(r.out), lines_of(before) + 20);
  EXPECT_EQ(r.out, roster_listing(dir));
}

// A writer that keeps the file past the wait: the roster ends with the
// library's report of a file it could not open, exit code 1, never a listing.
TEST(Sharing, ARosterGivesUpAfterTenSecondsWithTheReport) {
  ScratchDir dir;
  make_club(dir, 5);
  Running writer({bin("inx"), "script"}, dir.path());
  writer.write("n open number.inx 0\n");
  ASSERT_TRUE(holds_a_lock(writer.pid()));
  ChildResult r = run_program({bin("roster"), "7"}, "", dir.path(), {"LPT1"});
  writer.write("n close\n");
  EXPECT_EQ(writer.finish().exit_code, 0);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "\n\rListing of All Golfers\n\n\r");
  EXPECT_EQ(r.err, "roster: number.inx is in use by process " + std::to_string(writer.pid()) +
                       " (inx); waiting up to 10 seconds\n\n  ERROR - CANNOT OPEN/CLOSE FILE - Record Number 0\n");
}

// One roster stuck at a printer that takes nothing holds its files; a
// second roster lists them meanwhile, as do programs that only read.
TEST(Sharing, TwoRostersNeverKeepEachOtherWaiting) {
  ScratchDir dir;
  make_club(dir, 2000);  // a listing larger than a pipe holds
  std::string expected = roster_listing(dir);
  ASSERT_GT(expected.size(), 100000u);
  Running stuck({bin("roster"), "7"}, dir.path(), {"LPT1=|sleep 3"});
  usleep(300000);
  ChildResult second = run_program({bin("roster"), "7"}, "", dir.path(), {"LPT1"});
  EXPECT_FALSE(stuck.ended()) << "the first roster was not held at its printer";
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(second.out, expected);
  stuck.finish();  // its printer gone, it ends with exit code 2
}

// Where the host cannot lock (ENOLCK, EOPNOTSUPP), files are opened without
// locks, and that is said once however many files are opened.
TEST(Sharing, AHostThatCannotLockIsSaidOnce) {
  ScratchDir dir;
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  ChildResult r = run_program({bin("inx"), "script"}, "a create a.inx 0\nb create b.inx 1\na close\nb close\n", dir.path(),
                              {std::string("LD_PRELOAD=") + HOLV_NO_LOCKS_SHIM,
                               // the sanitizers' runtime then is not the first library, which is as meant here
                               "ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "1\n1\n1\n1\n");
  EXPECT_EQ(r.err, "inx: a.inx: cannot be locked here (No locks available); files are used without locks\n");
}

}  // namespace

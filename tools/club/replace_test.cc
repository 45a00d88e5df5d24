// The one-step replacement of a club's files: failures of the file system
// as messages, interruptions at every step finished or undone by the next
// run, and club import killed at random moments.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <random>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files/file_sync.h"
#include "testing/child_role.h"
#include "tools/club/club_test_util.h"
#include "tools/club/import.h"
#include "tools/club/replace.h"


namespace {

using namespace club_testing;
const char* const club_files[] = {"members.dta", "number.inx", "name.inx"};

// A member list of `count` members; `changed` changes every fifth name and
// adds members, so that all three files change.
std::string member_list(int count, bool changed) {
  std::string csv = header;
  for (int i = 0; i < count + (changed ? count / 4 : 0); ++i)
    csv += std::to_string(1000 + i) + ",Member" + std::to_string((i * 37) % count) + (changed && i % 5 == 0 ? "x" : "") +
           ",N" + std::to_string(i) + ",R," + (i % 2 ? "F" : "M") + ",1,2.5\n";
  return csv;
}

struct ClubState {
  std::string bytes[3];
  bool operator==(const ClubState&) const = default;
};

ClubState state_of(const std::string& dir) {
  ClubState s;
  for (int i = 0; i < 3; ++i) s.bytes[i] = read_file(dir + "/" + club_files[i]);
  return s;
}

void put_state(const std::string& dir, const ClubState& s) {
  for (int i = 0; i < 3; ++i) write_file(dir + "/" + club_files[i], s.bytes[i]);
}

// Names in a directory other than the club's files and its backups.
// Wine's ReplaceFileW, given no backup name, first moves the replaced file
// aside to a temporary of its own in the same folder (GetTempFileNameW's
// "rfXXXX.tmp"), then moves the new one in: a process killed inside that one
// call leaves the temporary there, and for a moment the name leads to no
// file. Windows' own ReplaceFileW makes no such file; ours are never named so.
bool under_wine() {
#ifdef _WIN32
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
  return false;
#endif
}

bool wine_replace_temporary(const std::string& name) {
#ifdef _WIN32
  if (name.size() < 7 || name.size() > 10 || name.compare(0, 2, "rf") != 0 ||
      name.compare(name.size() - 4, 4, ".tmp") != 0)
    return false;
  return name.find_first_not_of("0123456789abcdefABCDEF", 2) == name.size() - 4;
#else
  (void)name;
  return false;
#endif
}

std::vector<std::string> leftovers(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    if (n != "members.dta" && n != "number.inx" && n != "name.inx" && n != "club-backup" &&
        n.find(".csv") == std::string::npos && !wine_replace_temporary(n))
      names.push_back(n);
  }
  return names;
}

// The old club, and the new one an import of `new.csv` makes of it.
struct TwoStates {
  ScratchDir scratch;
  std::string dir = scratch.file("club");
  ClubState old_state, new_state;

  explicit TwoStates(int members) {
    write_file(scratch.file("old.csv"), member_list(members, false));
    write_file(scratch.file("new.csv"), member_list(members, true));
    EXPECT_EQ(run_club({"import", scratch.file("old.csv"), dir}).exit_code, 0);
    old_state = state_of(dir);
    EXPECT_EQ(run_club({"import", scratch.file("new.csv"), dir}).exit_code, 0);
    new_state = state_of(dir);
    for (int i = 0; i < 3; ++i) EXPECT_NE(old_state.bytes[i], new_state.bytes[i]) << club_files[i];
    put_state(dir, old_state);
  }
};

#ifndef _WIN32  // symbolic links, POSIX permissions and another user
TEST(ClubReplace, FileSystemFailuresAreMessagesNamingTheDirectory) {
  if (std::string why = testing_support::unprivileged_runs_refused(); !why.empty()) GTEST_SKIP() << why;
  ScratchDir scratch;
  fs::permissions(scratch.path(), fs::perms::all);  // so that nobody can get this far
  write_file(scratch.file("members.csv"), header + "1,Adams,Ann,R,F,1,1\n");
  fs::create_symlink("loop-b", scratch.file("loop-a"));
  fs::create_symlink("loop-a", scratch.file("loop-b"));
  write_file(scratch.file("a-file"), "x");
  fs::create_directory(scratch.file("locked"));
  fs::permissions(scratch.file("locked"), fs::perms::none);
  fs::create_directory(scratch.file("read-only"));
  fs::permissions(scratch.file("read-only"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                                 fs::perms::others_exec);
  std::string long_name = scratch.file(std::string(300, 'n'));

  struct Case {
    std::string dir;
    bool unprivileged;
    std::string err;
  } cases[] = {
      {long_name, false, "club: " + long_name + ": File name too long\n"},
      {scratch.file("loop-a"), false, "club: " + scratch.file("loop-a") + ": Too many levels of symbolic links\n"},
      {scratch.file("loop-a/club"), false,
       "club: " + scratch.file("loop-a/club") + ": Too many levels of symbolic links\n"},
      {scratch.file("a-file"), false, "club: " + scratch.file("a-file") + ": Not a directory\n"},
      {scratch.file("a-file/club"), false, "club: " + scratch.file("a-file/club") + ": Not a directory\n"},
      {scratch.file("locked"), true, "club: " + scratch.file("locked") + ": Permission denied\n"},
      {scratch.file("locked/club"), true, "club: " + scratch.file("locked/club") + ": Permission denied\n"},
      {scratch.file("read-only"), true, "club: " + scratch.file("read-only") + "/.club-work-"},
      {scratch.file("read-only/club"), true, "club: " + scratch.file("read-only/club") + ": Permission denied\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    std::vector<std::string> argv{bin("club"), "import", scratch.file("members.csv"), c.dir};
    ChildResult r = c.unprivileged ? testing_support::run_program_unprivileged(argv) : run_program(argv);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // one line
    for (const char* command : {"check", "export", "reindex", "recover"}) {
      argv = {bin("club"), command, c.dir};
      r = c.unprivileged ? testing_support::run_program_unprivileged(argv) : run_program(argv);
      EXPECT_GE(r.exit_code, 1) << command;
      EXPECT_LE(r.exit_code, 2) << command;
      EXPECT_EQ(r.err.rfind("club: " + c.dir, 0), 0u) << command << ": " << r.err;
    }
  }
  EXPECT_EQ(leftovers(scratch.file("read-only")), std::vector<std::string>{});
}
#endif

TEST(ClubReplace, WorkLeftByEarlierRunsIsRemovedUnlessALiveRunClaimsIt) {
  TwoStates club_dirs(20);
  const std::string& dir = club_dirs.dir;
  for (const char* stale : {".club-work-abc123", ".club-import-x1y2z3w4"}) {
    fs::create_directory(dir + "/" + stale);
    write_file(dir + "/" + stale + "/number.inx", std::string(52 * 1024, 'x'));
  }
  fs::create_directory(dir + "/.club-work-live01");
  platform::Claim live;
  ASSERT_FALSE(live.take(dir + "/.club-work-live01/owner"));

  ChildResult r = run_club({"import", club_dirs.scratch.file("new.csv"), dir});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("club: note: removed " + shown(dir + "/.club-work-abc123") + ", left by a run that ended before it changed the files\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(".club-import-x1y2z3w4"), std::string::npos) << r.err;
  EXPECT_EQ(leftovers(dir), std::vector<std::string>{".club-work-live01"});
  EXPECT_TRUE(state_of(dir) == club_dirs.new_state);
}

// Ends the program at one step of the commit, as a kill there would.
int stop_at_step = 0;
// The backups in a club's directory, by name (which sorts them in the
// order they were made).
std::vector<std::string> backups_of(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir + "/club-backup", ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// After a run: every backup kept is whole, and they are the newest 10 of
// those there were before and the one the run made, if it made one.
void expect_backups_kept(const std::string& dir, const std::vector<std::string>& before) {
  std::vector<std::string> after = backups_of(dir);
  for (const std::string& b : after) {
    std::string why;
    EXPECT_TRUE(club::backup_whole(dir + "/club-backup/" + b, why)) << b << ": " << why;
  }
  std::vector<std::string> all = before;
  for (const std::string& b : after)
    if (std::find(before.begin(), before.end(), b) == before.end()) all.push_back(b);
  EXPECT_LE(all.size(), before.size() + 1) << "a run makes one backup at most";
  std::sort(all.begin(), all.end());
  std::vector<std::string> newest(all.end() - static_cast<long>(std::min<std::size_t>(all.size(), 10)), all.end());
  EXPECT_EQ(after, newest);
}

void stop_here(int step) {
  if (step == stop_at_step) _exit(99);
}

TEST(ClubReplace, AChangeInterruptedAtAnyStepIsFinishedOrUndoneByTheNextRun) {
  TwoStates club_dirs(40);
  const std::string& dir = club_dirs.dir;
  // Steps 1 to 7: backup, marker, three renames, renames synced, marker gone.
  for (int step = 1; step <= 7; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    put_state(dir, club_dirs.old_state);
    stop_at_step = step;
    std::vector<std::string> backups = backups_of(dir);
    ChildResult r = run_in_child([&] {
      club::set_commit_hook(stop_here);
      std::ostringstream out, err;
      club::import_club(club_dirs.scratch.file("new.csv"), dir, {}, out, err);
    });
    ASSERT_EQ(r.exit_code, 99);
    bool marked = step >= 2 && step <= 6;
    EXPECT_EQ(fs::exists(dir + "/club-replace.marker"), marked);

    // The roster will not list a possible mixture.
    ChildResult roster = run_program({bin("roster"), "7"}, "", dir, {"LPT1"});
    if (marked) {
      EXPECT_EQ(roster.exit_code, 1);
      EXPECT_EQ(roster.err,
                "The member files are in the middle of a change that did not finish (club-replace.marker):\n"
                "run `club recover .` in this directory, then list again\n");
      EXPECT_EQ(roster.out, "\n\rListing of All Golfers\n\n\r");
      EXPECT_EQ(run_club({"check", dir}).exit_code, 1);
      EXPECT_EQ(run_club({"export", dir}).exit_code, 1);
    }

    r = run_club({"recover", dir});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    if (marked) {
      EXPECT_EQ(r.out, "club: " + shown(dir) + ": finished a change that was interrupted (club import " +
                           club_dirs.scratch.file("new.csv") + ")\n");
    }
    EXPECT_TRUE(state_of(dir) == (step == 1 ? club_dirs.old_state : club_dirs.new_state));
    EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
    EXPECT_EQ(run_club({"check", dir}).exit_code, 0);
    expect_backups_kept(dir, backups);
  }
}

// club import in a process of its own, ended at the step its first argument
// names; a role, since the test looks at what each run left on the disc.
const bool import_stopped_role =
    testing_support::child_role("club-import-stopped", [](const std::vector<std::string>& args) {
      stop_at_step = std::stoi(args.at(0));
      club::set_commit_hook(stop_here);
      std::ostringstream out, err;
      return club::import_club(args.at(1), args.at(2), {}, out, err);
    });

TEST(ClubReplace, AChangeWhoseNewFilesAreNotWholeIsUndoneFromTheBackup) {
  TwoStates club_dirs(40);
  const std::string& dir = club_dirs.dir;
  // Stopped with members.dta in place and the indexes waiting.
  auto import_stopped = [&] {
    return testing_support::Child(testing_support::in_role("club-import-stopped", {"3", club_dirs.scratch.file("new.csv"), dir}))
        .wait();
  };
  ChildResult r = import_stopped();
  ASSERT_EQ(r.exit_code, 99);
  fs::path waiting;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(".club-work-", 0) == 0) waiting = e.path() / "name.inx";
  ASSERT_TRUE(fs::exists(waiting));
  fs::resize_file(waiting, 1030);  // torn

  r = run_club({"recover", dir});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("undid a change that was interrupted"), std::string::npos) << r.out;
  EXPECT_TRUE(state_of(dir) == club_dirs.old_state);
  EXPECT_EQ(leftovers(dir), std::vector<std::string>{});

  // A marker without its backup cannot be undone: it stays, and so does the refusal.
  put_state(dir, club_dirs.old_state);
  r = import_stopped();
  ASSERT_EQ(r.exit_code, 99);
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(".club-work-", 0) == 0) fs::resize_file(e.path() / "name.inx", 1030);
  fs::remove_all(dir + "/club-backup");
  r = run_club({"recover", dir});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("the backup of the old file is not there as it was"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(dir + "/club-replace.marker"));
  EXPECT_EQ(run_program({bin("roster"), "7"}, "", dir, {"LPT1"}).exit_code, 1);
}

void pause_at_marker(int step) {
  if (step == 2) std::this_thread::sleep_for(std::chrono::milliseconds(600));
}

// A roster or a check started while a change is being put in place waits
// for the club's locks and then reads the new files, never the marker's
// refusal.
TEST(ClubReplace, ARosterDuringAChangeWaitsAndListsTheNewFiles) {
  // A roster that comes in the moment wine's ReplaceFileW has moved the old
  // file aside and not yet the new one in finds no file (seen as "ERROR -
  // CANNOT OPEN/CLOSE FILE" after the wait note, now and then on a loaded
  // machine); the rename on Windows leaves no such moment.
  if (under_wine()) GTEST_SKIP() << "wine's ReplaceFileW leaves a moment with no file under the name";
  TwoStates club_dirs(40);
  const std::string& dir = club_dirs.dir;
  put_state(dir, club_dirs.new_state);
  std::string new_listing = run_program({bin("roster"), "7"}, "", dir, {"LPT1"}).out;
  put_state(dir, club_dirs.old_state);
  testing_support::Child change([&] {
    club::set_commit_hook(pause_at_marker);
    std::ostringstream out, err;
    _exit(club::import_club(club_dirs.scratch.file("new.csv"), dir, {}, out, err));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  testing_support::Child check(testing_support::Program{{bin("club"), "check", dir}, "", {}});
  ChildResult roster = run_program({bin("roster"), "7"}, "", dir, {"LPT1"});
  EXPECT_EQ(change.wait().exit_code, 0);
  // club check too waits, and checks the new files rather than report the marker.
  ChildResult checked = check.wait();
  EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
  EXPECT_EQ(checked.out, "club: " + dir + ": sound, " + std::to_string(entries(dir + "/number.inx", 0).size()) +
                             " members\n");
  EXPECT_EQ(roster.exit_code, 0) << roster.err;
  EXPECT_EQ(roster.out, new_listing);
  EXPECT_NE(roster.err.find("waiting"), std::string::npos) << roster.err;
}

// Two changes at once: the second waits for the first and then changes the
// files the first put in place, so neither change is lost.
TEST(ClubReplace, TwoChangesAtOnceTakeTurns) {
  TwoStates club_dirs(200);
  const std::string& dir = club_dirs.dir;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    std::string a = std::to_string(5000 + 2 * round), b = std::to_string(5001 + 2 * round);
    testing_support::Child first(testing_support::Program{{bin("club"), "add", dir, a, "First", "class=R", "sex=F"}, "", {}});
    testing_support::Child second(testing_support::Program{{bin("club"), "add", dir, b, "Second", "class=R", "sex=M"}, "", {}});
    ChildResult r1 = first.wait(), r2 = second.wait();
    EXPECT_EQ(r1.exit_code, 0) << r1.err;
    EXPECT_EQ(r2.exit_code, 0) << r2.err;
    std::vector<std::string> numbers = entries(dir + "/number.inx", 0);
    for (const std::string& n : {a, b})
      EXPECT_EQ(std::count_if(numbers.begin(), numbers.end(), [&](const std::string& e) { return e.rfind(n + "@", 0) == 0; }), 1)
          << n;
    EXPECT_EQ(run_club({"check", dir}).exit_code, 0);
  }
}

// club import killed (SIGKILL; on Windows, TerminateProcess) or signalled
// (SIGINT, SIGTERM, SIGHUP) at random moments: afterwards the files are the old club or the new one,
// never a mixture that club check faults.
TEST(ClubReplace, AnImportKilledAtRandomMomentsLeavesTheOldFilesOrTheNew) {
  TwoStates club_dirs(1500);
  const std::string& dir = club_dirs.dir;
  std::vector<std::string> argv{bin("club"), "import", club_dirs.scratch.file("new.csv"), dir};
  // How long one import takes here, to spread the kills over it.
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run_program(argv).exit_code, 0);
  long took_us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  std::mt19937 random(20261226);
#ifdef _WIN32
  const int kill_signal = 9;  // a Windows process is only ever killed outright
  const int signals[] = {kill_signal};
#else
  const int kill_signal = SIGKILL;
  const int signals[] = {SIGKILL, SIGINT, SIGTERM, SIGHUP};
#endif
  int olds = 0, news = 0, finished = 0;
  // 48 runs, and more while the kills have not yet landed on both sides of
  // the run (a loaded machine runs slower than the one measured import).
  for (int run = 0; run < 48 || ((olds == 0 || news == 0) && run < 240); ++run) {
    int sig = signals[run % std::size(signals)];
    long delay = static_cast<long>(random() % static_cast<unsigned long>(took_us * (1 + run / 48) + 1));
    SCOPED_TRACE("run " + std::to_string(run) + ", signal " + std::to_string(sig) + " after " + std::to_string(delay) + " us");
    put_state(dir, club_dirs.old_state);
    std::vector<std::string> backups = backups_of(dir);
    ChildResult r = testing_support::run_program_signalled(argv, delay, sig);
    EXPECT_TRUE(r.exit_code == 128 + sig || r.exit_code == 0) << r.exit_code << " " << r.err;
    finished += r.exit_code == 0;
    if (sig != kill_signal) {
      // A caught signal ends the run only where the files are whole: nothing to recover.
      EXPECT_FALSE(fs::exists(dir + "/club-replace.marker"));
      EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
    }
    ChildResult recovered = run_club({"recover", dir});
    EXPECT_EQ(recovered.exit_code, 0) << recovered.err;
    ClubState now = state_of(dir);
    bool old_files = now == club_dirs.old_state, new_files = now == club_dirs.new_state;
    EXPECT_TRUE(old_files || new_files);
    olds += old_files;
    news += new_files;
    ChildResult check = run_club({"check", dir});
    EXPECT_EQ(check.exit_code, 0) << check.out;
    EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
    expect_backups_kept(dir, backups);
  }
  // Kills spread over the run land on both sides of it.
  EXPECT_GT(olds, 0);
  EXPECT_GT(news, 0);
  std::cout << "old " << olds << ", new " << news << " (" << finished << " not signalled in time), one import "
            << took_us << " us\n";
}

}  // namespace

// The club's data safe from every command: what sits at an output path,
// backups of many changes in one second and of killed runs, a removed
// record beside a live one, modes, owners and ACLs kept, linked club files.
// Each table holds the case that once failed and the sound result.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/file_sync.h"
#include "tools/club/club_test_util.h"
#include "tools/club/replace.h"

namespace {

using namespace club_testing;

// The tests quote these rows by value: 1001 is Macaulay with handicap 10, 1002 is Baker with 2 and
// an exact 1.5, 1003 is Adams. A set of handicap=7 on 1002 must later export as
// 1002,Baker,Bob,J,M,7,1.5, with the last field untouched, so a change to a row here needs the
// expected lines below changed with it.
const std::string members = header +
                            "1001,Macaulay,Declan,R,M,10,9.6\n"
                            "1002,Baker,Bob,J,M,2,1.5\n"
                            "1003,Adams,Ann,R,F,12,11.9\n";

// A fresh club for one test or one table case, made by running the real import on a scratch
// directory. The order of the fields matters: dir is worked out from scratch, so scratch must be
// declared first. A failed import is noted with EXPECT, since a gtest ASSERT returns from its
// function and cannot be used in a constructor; the test then goes on with whatever was made.
struct Club {
  ScratchDir scratch;
  std::string dir = scratch.file("club");
  Club() {
    write_file(scratch.file("members.csv"), members);
    ChildResult r = run_club({"import", scratch.file("members.csv"), dir});
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  std::string file(const std::string& name) const { return dir + "/" + name; }
  // The bytes of the three club files, for comparing before and after a command. Backups, markers
  // and work files are not in it, so tests that care about leftovers also compare names_in of the
  // directory.
  std::vector<std::string> state() const {
    return {read_file(file("members.dta")), read_file(file("number.inx")), read_file(file("name.inx"))};
  }
};

using testing_support::names_in;

// The list as export sends it to standard output. This form has no byte order mark, while an
// export to a path begins with one, hence the \xEF\xBB\xBF put before it in the comparisons. The
// exit code is not looked at here.
std::string csv_of(const Club& c) { return run_club({"export", c.dir, "-"}).out; }

// ---- 1. outputs: whatever sits at the path decides how it is written ----

TEST(ClubSafety, ExportWritesThroughWhatSitsAtThePathByTheOutputRule) {
  // Each case sets up what sits at the output path in make, which also returns that path, and
  // looks at the result in after. The loop below does the checks that all cases share: exit code,
  // end of the message, club files unchanged, and no stray names.
  struct Case {
    const char* what;
    std::function<std::string(Club&)> make;  // the output path
    int exit_code;
    std::string err_end;  // how the message ends, for a refusal
    std::function<void(Club&, const std::string&)> after;
  } cases[] = {
      {"a symbolic link to a file: the file replaced, the link kept",
       [](Club& c) {
         write_file(c.scratch.file("target.csv"), "old");
         // The link's target is relative, so it is resolved from the directory the link is in. An
         // export that renamed its new file over out.csv would turn the link into a plain file and
         // leave target.csv with "old" in it; both are checked.
         fs::create_symlink("target.csv", c.scratch.file("out.csv"));
         return c.scratch.file("out.csv");
       },
       0, "",
       [](Club& c, const std::string& out) {
         EXPECT_TRUE(fs::is_symlink(out));
         EXPECT_EQ(read_file(c.scratch.file("target.csv")), "\xEF\xBB\xBF" + csv_of(c));
       }},
      {"the club's own members.dta",
       [](Club& c) { return c.file("members.dta"); }, 1, ": it is one of the club's own files; nothing exported\n",
       [](Club&, const std::string&) {}},
      {"members.dta by another name (a link to it)",
       [](Club& c) {
         // The path's text has nothing of the club in it, so the refusal has to come from finding
         // out which file the link leads to, not from comparing names.
         fs::create_symlink(c.file("members.dta"), c.scratch.file("sneaky.csv"));
         return c.scratch.file("sneaky.csv");
       },
       1, ": it is one of the club's own files; nothing exported\n", [](Club&, const std::string&) {}},
      {"an index by a roundabout path",
       [](Club& c) { return c.dir + "/../club/name.inx"; }, 1, ": it is one of the club's own files; nothing exported\n",
       [](Club&, const std::string&) {}},
      {"a directory", [](Club& c) { return c.scratch.path(); }, 1, ": Is a directory; nothing exported\n",
       [](Club&, const std::string&) {}},
      {"a planted link at the temporary name of earlier versions",
       [](Club& c) {
         write_file(c.scratch.file("victim"), "not club's");
         // If export opened this fixed name for its temporary file, it would write through the
         // link and overwrite victim. The export must succeed all the same and leave both the link
         // and the victim as they were.
         fs::create_symlink("victim", c.scratch.file("out.csv.club-partial"));
         return c.scratch.file("out.csv");
       },
       0, "",
       [](Club& c, const std::string&) {
         EXPECT_EQ(read_file(c.scratch.file("victim")), "not club's");
         EXPECT_EQ(read_file(c.scratch.file("out.csv")), "\xEF\xBB\xBF" + csv_of(c));
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Club club;
    // Taken before make runs, so that the setup itself is held to leaving the club files alone
    // too.
    std::vector<std::string> before = club.state();
    std::string out = c.make(club);
    // Listed after make, so that the links and targets it planted count as expected names.
    std::vector<std::string> around = names_in(club.scratch.path());
    // A successful export may add one name, the output itself, when nothing was there.
    // symlink_status looks at the link and not its target, so an existing link counts as present.
    // In the last case out.csv is added to the expected list; in the first it is there already.
    if (c.exit_code == 0 && !fs::exists(fs::symlink_status(out))) around.push_back(fs::path(out).filename().string());
    // The added name went on the end, and the comparison with names_in below goes element by
    // element in sorted order.
    std::sort(around.begin(), around.end());
    ChildResult r = run_club({"export", club.dir, out});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    if (c.exit_code != 0) {
      // Without this check a message shorter than the expected end would make the subtraction wrap
      // round to a huge position, and substr would throw instead of showing the message.
      ASSERT_GE(r.err.size(), c.err_end.size()) << r.err;
      EXPECT_EQ(r.err.substr(r.err.size() - c.err_end.size()), c.err_end) << r.err;
    }
    EXPECT_EQ(club.state(), before);
    c.after(club, out);
    EXPECT_EQ(names_in(club.scratch.path()), around);  // no temporary left, nothing made beside
  }
}

TEST(ClubSafety, ExportWritesIntoADeviceOrAFifoAndNeverReplacesIt) {
  Club club;
  // A FIFO gets the list and stays a FIFO.
  std::string fifo = club.scratch.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  // Opening a FIFO for writing blocks until somebody opens it for reading, and the other way
  // round, so the reader has to run beside the export. The join comes before got is looked at,
  // since the thread writes to it.
  std::thread reader([&] { got = read_file(fifo); });
  ChildResult r = run_club({"export", club.dir, fifo});
  reader.join();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(got, "\xEF\xBB\xBF" + csv_of(club));
  EXPECT_TRUE(fs::is_fifo(fifo));

  // A device node of the test's own (the null device), where the test may make one.
  std::string null_node = club.scratch.file("nul");
  // The node is the test's own, so that an export that replaced it would spoil a scratch file and
  // not the system's /dev/null. The skip ends the test at this point; what was found about the
  // FIFO above still counts.
  if (mknod(null_node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "mknod: " << std::strerror(errno) << " (only root makes device nodes)";
  r = run_club({"export", club.dir, null_node});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::is_character_file(null_node));
  struct stat st;
  ASSERT_EQ(stat(null_node.c_str(), &st), 0);
  // Being a character device is not enough: the device number shows it is still the same node and
  // not another put in its place.
  EXPECT_EQ(st.st_rdev, makedev(1, 3));
  // A device that fills up is a failure that says so.
  std::string full_node = club.scratch.file("full");
  // On Linux this number is the device behind /dev/full, on which each write fails with ENOSPC. It
  // is an ASSERT and not a skip, because the node made above has shown that the test may make
  // them.
  ASSERT_EQ(mknod(full_node.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  r = run_club({"export", club.dir, full_node});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "club: " + full_node + ": No space left on device; nothing exported\n");
  EXPECT_TRUE(fs::is_character_file(full_node));
}

// ---- 2. backups ----

std::string backup_named_in(const std::string& out) {
  // Takes the backup's directory name out of a change's report: the text after this phrase up to
  // the end of the line, less the directories before it. A report with
  // ".../club-backup/20260101-120000-001" gives "20260101-120000-001". Without the phrase the
  // result is empty, which the callers can test for.
  const std::string said = "the old files are in ";
  std::size_t at = out.find(said);
  if (at == std::string::npos) return "";
  std::string path = out.substr(at + said.size());
  return fs::path(path.substr(0, path.find('\n'))).filename().string();
}

TEST(ClubSafety, ManyChangesInOneSecondKeepTheNewestTenWholeBackups) {
  Club club;
  std::vector<std::string> made;
  // A shell loop over club set: far more than ten changes within a second or two.
  for (int i = 0; i < 24; ++i) {
    // The handicaps run from 0 to 23. The last change writes 23 over 22, so the newest backup,
    // taken before that change, must hold 22; that is what the search at the end of the test looks
    // for.
    ChildResult r = run_club({"set", club.dir, "1002", "handicap=" + std::to_string(i % 30)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    made.push_back(backup_named_in(r.out));
    ASSERT_NE(made.back(), "") << r.out;
  }
  std::vector<std::string> kept = names_in(club.dir + "/club-backup");
  std::vector<std::string> newest(made.end() - 10, made.end());
  // One comparison checks three things: exactly ten backups are left, they are the last ten made,
  // and names_in, which sorts by name, gives them in the order they were made. Pruning by name
  // depends on that last point.
  EXPECT_EQ(kept, newest);  // by name they sort as they were made
  for (const std::string& b : kept) {
    std::string why;
    EXPECT_TRUE(club::backup_whole(club.dir + "/club-backup/" + b, why)) << b << ": " << why;
  }
  // The newest backup holds the files as they were before the last change.
  EXPECT_NE(read_file(club.dir + "/club-backup/" + made.back() + "/members.dta").find("22"), std::string::npos);
}

// The clock put back (the hour that repeats when summer time ends): the
// changes made then were named before the older backups, and pruning took
// the newest first. A new backup's name follows the newest there is.
TEST(ClubSafety, AClockPutBackStillKeepsTheNewestBackups) {
  Club club;
  const std::string backups = club.dir + "/club-backup";
  // Its name sorts after whatever today's clock gives, so a name taken from the clock alone would
  // make each new backup look older than this one.
  fs::create_directories(backups + "/20991231-235959-007");  // made when the clock was ahead
  write_file(backups + "/20991231-235959-007/members.dta", "then");
  std::vector<std::string> made;
  for (int i = 0; i < 12; ++i) {
    ChildResult r = run_club({"set", club.dir, "1002", "handicap=" + std::to_string(i)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    made.push_back(backup_named_in(r.out));
  }
  // The new name takes over the planted second and counts on from 007 to 008. Going on like that,
  // twelve changes reach 019, and the ten kept are 010 to 019; the planted 007 is by then the
  // oldest and is pruned with 008 and 009.
  EXPECT_EQ(made.front(), "20991231-235959-008");
  EXPECT_EQ(names_in(backups), std::vector<std::string>(made.end() - 10, made.end()));
}

TEST(ClubSafety, ATornBackupIsRemovedAndNeverCountedAnEarlierVersionsIsKept) {
  // make plants backups before the change is run, and left names those of them that must outlast
  // it. Both kinds lack a manifest; what sets the torn one apart is its .in-progress file.
  struct Case {
    const char* what;
    std::function<void(const std::string& backups)> make;
    std::vector<std::string> left;  // the backups after one more change, besides its own
  } cases[] = {
      {"torn: marked as being made, its files empty or missing",
       [](const std::string& b) {
         fs::create_directories(b + "/20260101-120000-001");
         write_file(b + "/20260101-120000-001/.in-progress", "");
         write_file(b + "/20260101-120000-001/members.dta", "");
       },
       {}},
      {"an earlier version's, without a manifest",
       [](const std::string& b) {
         fs::create_directories(b + "/20250101-120000");
         write_file(b + "/20250101-120000/members.dta", "old");
         fs::create_directories(b + "/20250101-120000-2");
         write_file(b + "/20250101-120000-2/members.dta", "older");
       },
       {"20250101-120000", "20250101-120000-2"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Club club;
    std::string backups = club.dir + "/club-backup";
    c.make(backups);
    ChildResult r = run_club({"set", club.dir, "1002", "handicap=4"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> want = c.left;
    // The change makes a backup of its own, whose name depends on the clock, so it is read from
    // the report. The sort puts it where names_in will list it.
    want.push_back(backup_named_in(r.out));
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names_in(backups), want);
    // The planted older backups go through this too, so backup_whole must accept a directory that
    // has neither a manifest nor an .in-progress mark.
    for (const std::string& b : names_in(backups)) {
      std::string why;
      EXPECT_TRUE(club::backup_whole(backups + "/" + b, why)) << b << ": " << why;
    }
  }
  // Ten torn backups and eleven changes: the ten kept are whole, none torn.
  Club club;
  std::string backups = club.dir + "/club-backup";
  for (int i = 0; i < 11; ++i) {
    // The names run from 20990101-000000-100 to 20990101-000000-110 and sort after real ones. If
    // torn backups counted, they would push whole ones out of the ten, and new names would be
    // counted on from them.
    std::string torn = backups + "/20990101-000000-" + std::to_string(100 + i);
    fs::create_directories(torn);
    write_file(torn + "/.in-progress", "");
    ASSERT_EQ(run_club({"set", club.dir, "1003", "handicap=" + std::to_string(i)}).exit_code, 0);
  }
  std::vector<std::string> kept = names_in(backups);
  EXPECT_EQ(kept.size(), 10u);
  // rfind with position 0 looks at the start of the string only, so npos means the name does not
  // begin with 2099. This covers both the torn backups and new ones named after a torn one.
  for (const std::string& b : kept) EXPECT_EQ(b.rfind("2099", 0), std::string::npos) << b;
}

// ---- 3. reindex --all-records ----

TEST(ClubSafety, ReindexOfAllRecordsNeverDropsALiveMember) {
  struct Case {
    const char* what;
    // The commands are written without the club's directory, which is not known until the case
    // runs; the loop puts it in.
    std::vector<std::vector<std::string>> changes;
    std::string listed;  // member 1001 as export lists it afterwards
    std::string note;    // in the messages
  } cases[] = {
      {"a removed record with the number of a live one stays out",
       {{"remove", "1001"}, {"add", "1001", "Newcomer", "class=R", "sex=M", "handicap=5"}},
       "1001,Newcomer,,R,M,5,", "(1001 Macaulay Declan) is left out: its number \"1001\" is another record's"},
      {"a removed record with a number of its own comes back",
       {{"remove", "1001"}}, "1001,Macaulay,Declan,R,M,10,9.6", "brings back 1 records"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Club club;
    // A copy, since the directory is inserted into it: {"remove", "1001"} becomes {"remove", dir,
    // "1001"}.
    for (auto change : c.changes) {
      change.insert(change.begin() + 1, club.dir);
      ChildResult r = run_club(change);
      ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    ChildResult r = run_club({"reindex", "--all-records", club.dir});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
    std::string csv = csv_of(club);
    // The line end is part of what is looked for, so the row must stop there. For Newcomer this
    // shows that the exact handicap after the last comma is empty and not left over from Macaulay.
    EXPECT_NE(csv.find(c.listed + "\r\n"), std::string::npos) << csv;
    EXPECT_EQ(run_club({"check", club.dir}).exit_code, 0);
  }
}

// ---- 6. modes, owners, ACLs ----

struct Owner {
  uid_t uid;
  gid_t gid;
  mode_t mode;
};

// The mask keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops the file
// type, so modes compare directly with values such as 0600. stat follows links, so for a link this
// describes the file it leads to.
Owner owner_of(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

// An access ACL as the system stores it: owner rw, the user nobody r,
// owning group r, mask r, others nothing.
std::string nobody_may_read_acl() {
  std::string acl;
  // The attribute is little-endian whatever the machine, so the bytes are put out lowest first:
  // 65534 as a u32 becomes FE FF 00 00.
  auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) acl += static_cast<char>(v >> (8 * i)); };
  auto u16 = [&](std::uint16_t v) { for (int i = 0; i < 2; ++i) acl += static_cast<char>(v >> (8 * i)); };
  // The comma operator fixes the order of the three appends. Each entry comes to 8 bytes, so the
  // whole attribute is 4 + 5 * 8 = 44 bytes.
  auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) { u16(tag), u16(perm), u32(id); };
  u32(2);
  // The entries go in rising order of tag, as the kernel requires. The id 0xffffffff means "no id"
  // and is used where the tag itself says who is meant; the entry for one named user has a real
  // one. With an ACL the group bits of the mode show the mask, so these entries read as 0640, the
  // mode the ACL case sets.
  entry(0x01, 6, 0xffffffff);
  entry(0x02, 4, 65534);
  entry(0x04, 4, 0xffffffff);
  entry(0x10, 4, 0xffffffff);
  entry(0x20, 0, 0xffffffff);
  return acl;
}

// Gives an empty string when the file has no access ACL. A file without one before and after
// therefore compares equal, and a file that gains one is caught as well as one that loses it.
std::string acl_of(const std::string& path) {
  char buffer[256];
  ssize_t n = getxattr(path.c_str(), "system.posix_acl_access", buffer, sizeof buffer);
  return n < 0 ? "" : std::string(buffer, static_cast<std::size_t>(n));
}

TEST(ClubSafety, EveryReplacedFileKeepsItsModeOwnerGroupAndAcl) {
  const bool root = geteuid() == 0;
  struct Case {
    const char* what;
    mode_t mode;
    bool other_owner;  // nobody:nogroup, which only root can give
    bool acl;
  } cases[] = {
      {"private to its owner", 0600, false, false},
      {"a group's, another user's", 0660, true, false},
      {"an ACL that lets one more user read", 0640, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only this case is passed over when not root; the cases after it still run.
    if (c.other_owner && !root) {
      std::cout << "skipped: " << c.what << ": only root can give files to another user\n";
      continue;
    }
    Club club;
    for (const char* name : {"members.dta", "number.inx", "name.inx"}) {
      std::string path = club.file(name);
      ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
      if (c.other_owner) {
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
      }
      if (c.acl) {
        std::string acl = nobody_may_read_acl();
        // Where the file system has no ACLs the whole test returns. The ACL case is the last in
        // the table, so no other case is lost; one added after it would be.
        if (setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
          std::cout << "skipped: " << c.what << ": " << std::strerror(errno) << " (no ACLs here)\n";
          return;
        }
      }
    }
    // One file stands for all three, because the loop above gave each the same mode, owner and
    // ACL.
    Owner before = owner_of(club.file("members.dta"));
    std::string acl_before = acl_of(club.file("members.dta"));
    // The changes run one after another on the same club, with the checks after each, so a failure
    // names the command that lost something. The order counts: 1004 must be added before it can be
    // removed. The first entry is spelled out as a vector so that the type of the list can be
    // deduced.
    for (const std::vector<std::string>& change :
         {std::vector<std::string>{"set", club.dir, "1001", "handicap=3"},
          {"add", club.dir, "1004", "Dunn", "class=R", "sex=F"},
          {"reindex", club.dir},
          {"remove", club.dir, "1004"}}) {
      SCOPED_TRACE(change[0]);
      ChildResult r = run_club(change);
      ASSERT_EQ(r.exit_code, 0) << r.err;
      for (const char* name : {"members.dta", "number.inx", "name.inx"}) {
        Owner now = owner_of(club.file(name));
        EXPECT_EQ(now.mode, before.mode) << name;
        EXPECT_EQ(now.uid, before.uid) << name;
        EXPECT_EQ(now.gid, before.gid) << name;
        EXPECT_EQ(acl_of(club.file(name)), acl_before) << name;
      }
    }
    // The backups keep the mode too.
    for (const std::string& b : names_in(club.dir + "/club-backup"))
      EXPECT_EQ(owner_of(club.dir + "/club-backup/" + b + "/members.dta").mode, before.mode) << b;
  }
}

TEST(ClubSafety, AChangeWhoseOwnerCannotBeKeptIsRefusedBeforeAnythingIsWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run club as another member of the file's group";
  // A 0660 root:nogroup club changed by nobody, who is in the group: the new
  // files would be nobody's.
  Club club;
  // The command runs as another user, who has to be able to pass through the scratch directory to
  // reach the club at all.
  fs::permissions(club.scratch.path(), fs::perms::all);
  ASSERT_EQ(chown(club.dir.c_str(), 0, 65534), 0);
  // Directory and files are both writable for the group, so plain permissions would let the change
  // go ahead. What is left to stop it is that a new file would belong to nobody and not to root.
  ASSERT_EQ(chmod(club.dir.c_str(), 0775), 0);
  for (const char* name : {"members.dta", "number.inx", "name.inx"}) {
    ASSERT_EQ(chown(club.file(name).c_str(), 0, 65534), 0);
    ASSERT_EQ(chmod(club.file(name).c_str(), 0660), 0);
  }
  std::vector<std::string> before = club.state();
  // Compared at the end to show that the refusal came before a backup directory or a work file was
  // made.
  std::vector<std::string> names = names_in(club.dir);
  ChildResult r = testing_support::run_program_unprivileged({bin("club"), "set", club.dir, "1001", "handicap=3"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "club: " + club.file("members.dta") +
                       ": owned by root, and a file that replaces it could not keep that owner; nothing was changed "
                       "(its owner can change it)\n");
  EXPECT_EQ(club.state(), before);
  EXPECT_EQ(names_in(club.dir), names);
}

// ---- 7. linked club files ----

TEST(ClubSafety, AClubWhoseFilesAreLinksIsNotChangedButIsRead) {
  Club club;
  std::string elsewhere = club.scratch.file("elsewhere");
  fs::create_directory(elsewhere);
  for (const char* name : {"members.dta", "number.inx", "name.inx"}) {
    // Each real file moves out and a link with its full path takes its place. The refusal is
    // expected to quote that path.
    fs::rename(club.file(name), elsewhere + "/" + name);
    fs::create_symlink(elsewhere + "/" + name, club.file(name));
  }
  // Reading follows the links, so this compares the files they lead to; whether the links
  // themselves are still links is checked apart.
  std::vector<std::string> before = club.state();
  for (const std::vector<std::string>& change :
       {std::vector<std::string>{"add", club.dir, "1004", "Dunn", "class=R", "sex=F"},
        {"set", club.dir, "1001", "handicap=3"},
        {"remove", club.dir, "1001"},
        {"reindex", club.dir}}) {
    SCOPED_TRACE(change[0]);
    ChildResult r = run_club(change);
    EXPECT_EQ(r.exit_code, 1);
    // All four commands must name members.dta, though all three files are links. Finding the text
    // at position 0 with rfind means the message begins with it.
    EXPECT_EQ(r.err.rfind("club: " + club.file("members.dta") + ": a symbolic link to " + elsewhere + "/members.dta;", 0),
              0u)
        << r.err;
    EXPECT_NE(r.err.find("nothing was changed"), std::string::npos);
    EXPECT_EQ(club.state(), before);
    // A rename onto a link replaces the link and leaves its target as it was, so a change made
    // that way would part the club from the files elsewhere.
    for (const char* name : {"members.dta", "number.inx", "name.inx"}) EXPECT_TRUE(fs::is_symlink(club.file(name)));
  }
  // Reading follows them, as before.
  EXPECT_EQ(run_club({"check", club.dir}).exit_code, 0);
  ChildResult roster = run_program({bin("roster"), "7"}, "", club.dir, {"LPT1"});
  EXPECT_EQ(roster.exit_code, 0) << roster.err;
  EXPECT_NE(roster.out.find("Macaulay"), std::string::npos);
}

// ---- 5. reports lost on a full disk ----

TEST(ClubSafety, AReportThatCannotBeWrittenIsAFailureThatSaysWhatStands) {
  Club club;
  write_file(club.scratch.file("again.csv"), members);
  // The cases share one club and run in table order. Commands that changed something must add that
  // the change stands; those that only read, and the dry run, must not. The import comes before
  // set and add, whose results are looked for at the end.
  struct Case {
    std::vector<std::string> argv;  // after the program
    const char* program;
    std::string err;
  } cases[] = {
      {{"import", "--dry-run", club.scratch.file("again.csv"), club.dir}, "club",
       "club: standard output: No space left on device\n"},
      {{"check", club.dir}, "club", "club: standard output: No space left on device\n"},
      {{"import", club.scratch.file("again.csv"), club.dir}, "club",
       "club: standard output: No space left on device; the change stands (its report was lost)\n"},
      {{"set", club.dir, "1002", "handicap=7"}, "club",
       "club: standard output: No space left on device; the change stands (its report was lost)\n"},
      {{"add", club.dir, "1009", "Ennis", "class=R", "sex=M"}, "club",
       "club: standard output: No space left on device; the change stands (its report was lost)\n"},
      {{"dump", club.file("name.inx")}, "inx", "inx dump: standard output: No space left on device\n"},
      {{"list", club.file("name.inx")}, "inx", "inx list: standard output: No space left on device\n"},
      {{"check", club.file("number.inx"), "--dups", "0"}, "inx", "inx check: standard output: No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.argv[0]);
    std::vector<std::string> argv{bin(c.program)};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    ChildResult r = run_in_child([&] {
      // dup2 puts /dev/full on descriptor 1, and the program started next inherits it, so each
      // write of its report fails while standard error is still captured. The status 125 tells a
      // failed setup from the 1 expected of the program, and _exit leaves out the exit handlers
      // the child has from the test process.
      int full = open("/dev/full", O_WRONLY);
      if (full < 0 || dup2(full, 1) < 0) _exit(125);
      testing_support::exec_program({argv, "", {}});
    });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
  }
  // The changes made stand.
  std::string csv = csv_of(club);
  // Shows that the message told the truth: Baker has the handicap 7 set by the command that
  // reported failure, and the exact 1.5 is as imported.
  EXPECT_NE(csv.find("1002,Baker,Bob,J,M,7,1.5\r\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("1009,Ennis,"), std::string::npos) << csv;
}

// A reader that went away: the pipe's write end with its read end closed,
// as `club ... | head` leaves it. Once the end of club by SIGPIPE, with no
// word and in the middle of a change.
TEST(ClubSafety, AReportToAPipeNobodyReadsIsAFailureThatSaysSo) {
  Club club;
  struct Case {
    std::vector<std::string> argv;  // after the program
    std::string err;
  } cases[] = {
      {{"check", club.dir}, "club: standard output: Broken pipe\n"},
      {{"export", club.dir, "-"}, "club: standard output: Broken pipe\n"},
      {{"set", club.dir, "1002", "handicap=8"},
       "club: standard output: Broken pipe; the change stands (its report was lost)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv[0]);
    std::vector<std::string> argv{bin("club")};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    ChildResult r = run_in_child([&] {
      int ends[2];
      // The pipe is made in the child and its read end closed there, so no process can read from
      // it and the first write to it fails.
      if (pipe(ends) != 0 || close(ends[0]) != 0 || dup2(ends[1], 1) < 0) _exit(125);
      // Whether a signal is ignored is passed on to a started program. Were SIGPIPE ignored in the
      // test process, club would get the plain write error without doing anything for it, and the
      // test would prove nothing.
      signal(SIGPIPE, SIG_DFL);  // as a shell leaves it for the program it starts
      testing_support::exec_program({argv, "", {}});
    });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_NE(csv_of(club).find("1002,Baker,Bob,J,M,8,1.5\r\n"), std::string::npos);
}

// ---- 4. unbounded input ----

TEST(ClubSafety, AMemberListBeyondItsBoundsIsRefusedInOneLineNeverAnAbort) {
  ScratchDir scratch;
  std::string rows = header;
  // One row more than the bound of 1000000. The rows also lack most of their fields, so the test
  // shows that the bound is told in place of a million complaints about them.
  for (int i = 0; i < 1000001; ++i) rows += std::to_string(i) + ",S\n";
  write_file(scratch.file("million.csv"), rows);
  const std::string mend = "club: nothing was written; mend the rows above and import again\n";
  // The name alone takes over 70000 bytes, beyond the 65536 of the stated 64 KiB.
  write_file(scratch.file("long-line.csv"), header + "1,Long" + std::string(70000, 'g') + ",R,M,1,1\n");
  struct Case {
    std::string csv;
    std::string err;
  } cases[] = {
      {"/dev/zero", "club: /dev/zero:1: a line longer than 64 KiB, which no member list's row is\n" + mend},
      {scratch.file("long-line.csv"),
       "club: " + scratch.file("long-line.csv") + ":2: a line longer than 64 KiB, which no member list's row is\n" +
           mend},
      {scratch.file("million.csv"),
       "club: " + scratch.file("million.csv") + ":1000003: more than 1000000 rows after the header, which no member "
       "list holds (ten times the largest club)\n" + mend},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csv);
    ChildResult r = run_club({"import", c.csv, scratch.file("club")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    // The cases share this path, so it also shows that each starts with no club there.
    EXPECT_FALSE(fs::exists(scratch.file("club")));
  }
}

// ---- 9. small ones ----

// A stray quote once hid every row after it: each bad row is told, up to a
// stated number, whatever kind of bad it is.
TEST(ClubSafety, EveryBadRowIsToldAStrayQuoteAmongThem) {
  ScratchDir scratch;
  std::string many_quotes = header;
  // Each of the 150 rows has text after its closing quote: 100 are to be told and 50 only counted.
  for (int i = 0; i < 150; ++i) many_quotes += std::to_string(i) + ",\"A\"x,Ann,R,F,1,1\n";
  struct Case {
    const char* what;
    std::string csv;
    std::string err;  // LIST for the file's name
  } cases[] = {
      {"text after a closing quote, a bad field, a quote never closed",
       header + "1,\"Adams\"x,Ann,R,F,1,1\n2,Baker,Bob,R,Q,1,1\n3,\"Cole,Cy,R,M,1,1\n4,Dunn,Di,R,F,1,1\n",
       "club: LIST:2: text after a closing quote\n"
       "club: LIST:3: sex must be F (female, lady) or M (male, man), not \"Q\"\n"
       "club: LIST:4: a quoted field that is never closed\n"},
      {"more bad rows than are told", many_quotes, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(scratch.file("list.csv"), c.csv);
    ChildResult r = run_club({"import", scratch.file("list.csv"), scratch.file("club")});
    EXPECT_EQ(r.exit_code, 1);
    std::string want = c.err;
    // Each pass looks from the start again, so the loop ends only because the path put in does not
    // itself contain LIST in capitals.
    for (std::size_t at; (at = want.find("LIST")) != std::string::npos;) want.replace(at, 4, scratch.file("list.csv"));
    const std::string mend = "club: nothing was written; mend the rows above and import again\n";
    if (!want.empty()) {
      EXPECT_EQ(r.err, want + mend);
    } else {
      // 100 rows told, one line for the 50 more and the closing line make 102. An empty err in the
      // table selects this check in place of the full text.
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 102) << r.err;
      EXPECT_NE(r.err.find("club: " + scratch.file("list.csv") + ": 50 more bad rows not told (the first 100 are)\n"),
                std::string::npos)
          << r.err;
    }
    EXPECT_FALSE(fs::exists(scratch.file("club")));
  }
}

TEST(ClubSafety, SmallCasesGetAClearMessage) {
  Club club;
  std::string empty = club.scratch.file("empty");
  fs::create_directory(empty);
  std::string fifo_club = club.scratch.file("fifo-club");
  fs::create_directory(fifo_club);
  // Opening a FIFO to read blocks until a writer comes, and none does here. A command that opened
  // members.dta without looking at its type first would hang.
  ASSERT_EQ(mkfifo((fifo_club + "/members.dta").c_str(), 0600), 0);
  std::string pending = club.scratch.file("pending");
  fs::create_directory(pending);
  for (const char* name : {"members.dta", "number.inx", "name.inx"})
    fs::copy_file(club.file(name), pending + "/" + name);
  // The three files are good copies, so the marker is the only thing that makes this club one with
  // an unfinished change.
  write_file(pending + "/club-replace.marker", "holvane club change\n");
  const std::string recover = "`club recover " + pending + "` finishes or undoes it\n";
  struct Case {
    std::vector<std::string> argv;  // after the program
    const char* program;
    std::vector<std::string> env;
    int exit_code;
    std::string err_end;
  } cases[] = {
      {{"export", empty, club.scratch.file("x.csv")}, "club", {}, 1,
       empty + ": no club here (none of members.dta, number.inx, name.inx)\n"},
      {{"import", club.scratch.file("members.csv"), club.scratch.file("typo/sub")}, "club", {}, 1,
       club.scratch.file("typo") + ": No such file or directory (only the last directory of the path is made)\n"},
      {{"check", fifo_club}, "club", {}, 2, fifo_club + "/members.dta: not a regular file\n"},
      {{"export", fifo_club, "-"}, "club", {}, 1, fifo_club + "/members.dta: not a regular file\n"},
      {{"check", pending}, "club", {}, 1, recover},  // on standard output, as check's findings
      {{"export", pending, "-"}, "club", {}, 1, recover},
      {{"import", "--dry-run", club.scratch.file("members.csv"), pending}, "club", {}, 1, recover},
      {{"build", "", "0"}, "inx", {}, 1, "inx build: : no file name; nothing written\n"},
      {{"7"}, "roster", {"LPT1=|"}, 2, "roster: printer LPT1 (|): no command after |\n"},
      {{"pdf", "/dev/null", club.scratch.file("o.pdf")}, "lpt", {"PAPERSIZE=legal"}, 0,
       "lpt: note: PAPERSIZE=legal is not a paper the PDF is made on (a4, letter); A4 is used\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.argv[0]);
    std::vector<std::string> argv{bin(c.program)};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    std::vector<std::string> env = c.env;
    // Each run gets a paper size of its own: legal for lpt, whose note is what the table expects,
    // and a4 for the rest. One side of the comparison is made a std::string because comparing two
    // character pointers would compare addresses.
    env.push_back("PAPERSIZE=" + std::string(c.program == std::string("lpt") ? "legal" : "a4"));
    ChildResult r = run_program(argv, "", club.dir, env);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    // check reports what it finds on standard output with exit code 1, while a check that cannot
    // be done exits with 2 and speaks on standard error, as the FIFO case does.
    const std::string& said = c.argv[0] == "check" && c.exit_code == 1 ? r.out : r.err;
    ASSERT_GE(said.size(), c.err_end.size()) << said;
    EXPECT_EQ(said.substr(said.size() - c.err_end.size()), c.err_end) << said;
  }
  EXPECT_FALSE(fs::exists(club.scratch.file("typo")));
  EXPECT_TRUE(fs::is_fifo(fifo_club + "/members.dta"));
}

// A file-size limit (ulimit -f) once ended club silently with 153.
TEST(ClubSafety, AFileSizeLimitIsAFailedWriteThatSaysSo) {
  Club club;
  std::string csv = header;
  // 400 rows of 26 bytes are 10400 bytes, well over the 4096 allowed to the export below. The
  // import leaves member 1002 in the club, which the later changes need.
  for (int i = 0; i < 400; ++i) csv += std::to_string(2000 + i) + ",Member,First,R,M,1,1\n";
  write_file(club.scratch.file("many.csv"), csv);
  ASSERT_EQ(run_club({"import", club.scratch.file("many.csv"), club.dir}).exit_code, 0);
  ChildResult r = run_in_child([&] {
    // The limit is set in the child and kept by the program it starts, so the test itself stays
    // without one. Going over it raises SIGXFSZ, which ends a process by default; the write fails
    // with "File too large" only where the signal is ignored or handled.
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    testing_support::exec_program({{bin("club"), "export", club.dir, club.scratch.file("big.csv")}, "", {}});
  });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "club: " + club.scratch.file("big.csv") + ": File too large; nothing exported\n");
  EXPECT_FALSE(fs::exists(club.scratch.file("big.csv")));

  // A change whose backup copy fails says why (once "Input/output error"
  // from a short copy), changes nothing, and its torn backup never counts.
  std::vector<std::string> before = club.state();
  r = run_in_child([&] {
    rlimit limit{16384, 16384};
    setrlimit(RLIMIT_FSIZE, &limit);
    testing_support::exec_program({{bin("club"), "set", club.dir, "1002", "handicap=9"}, "", {}});
  });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find(": File too large"), std::string::npos) << r.err;
  EXPECT_EQ(club.state(), before);
  // The same change without the limit. It must clear away what the failed one left, since each
  // backup listed after it has to be whole.
  ChildResult next = run_club({"set", club.dir, "1002", "handicap=8"});
  ASSERT_EQ(next.exit_code, 0) << next.err;
  for (const std::string& b : names_in(club.dir + "/club-backup")) {
    std::string why;
    EXPECT_TRUE(club::backup_whole(club.dir + "/club-backup/" + b, why)) << b << ": " << why;
  }
}

// A full disk during the backup copy once read "Input/output error" (a
// short copy) and left a torn backup; one while the new files were written
// named a work file that was gone and did not say the club was as it was.
// On a small file system of the test's own (a tmpfs in a mount namespace,
// where the test may make one), the change says the disk is full, changes
// nothing and leaves no backup.
TEST(ClubSafety, AFullDiskDuringTheChangeSaysSoAndLeavesNothing) {
  ScratchDir scratch;
  std::string csv = header;
  for (int i = 0; i < 200; ++i) csv += std::to_string(3000 + i) + ",Member,First,R,M,1,1\n";
  write_file(scratch.file("many.csv"), csv);
  ASSERT_EQ(run_club({"import", scratch.file("many.csv"), scratch.file("source")}).exit_code, 0);
  // The size of one full copy of the club, from which the space in each case is worked out.
  std::uintmax_t files = 0;
  for (const char* name : {"members.dta", "number.inx", "name.inx"}) files += fs::file_size(scratch.file("source/") + name);
  struct Case {
    const char* when;
    std::uintmax_t room;  // beside the club's files
    std::string says;
  } cases[] = {
      {"the backup copy: room for the work copies only", files + 64 * 1024, ": No space left on device"},
      {"the new files: room for part of one", 16 * 1024, ": No space left on device; nothing was changed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    std::string disk = scratch.file("disk");
    // The second case finds this directory made already, which create_directory does not treat as
    // an error. It is empty again by then, as the file system was mounted only in the first
    // child's namespace.
    fs::create_directory(disk);
    ChildResult r = run_in_child([&] {
      std::string size = "size=" + std::to_string(files + c.room);
      // The order matters: first a mount namespace of its own, then all mounts made private, and
      // only then the tmpfs. Without the second step the mount could spread back to the system
      // outside. The file system goes when the last process in the namespace ends.
      if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("tmpfs", disk.c_str(), "tmpfs", 0, size.c_str()) != 0) {
        // Success with a line starting "skip: " tells the parent that the mount was not allowed.
        // std::exit and not _exit, because the printed text is still in the stdio buffer and has
        // to be flushed.
        std::printf("skip: %s\n", std::strerror(errno));
        std::exit(0);
      }
      fs::create_directory(disk + "/club");
      for (const char* name : {"members.dta", "number.inx", "name.inx"})
        fs::copy_file(scratch.file("source/") + name, disk + "/club/" + name);
      std::string before = read_file(disk + "/club/members.dta");
      ChildResult set = run_club({"set", disk + "/club", "3001", "handicap=9"});
      // The parent cannot see into this mount, so the child prints what it finds as lines of text
      // and the parent checks those.
      std::printf("exit %d\n%s", set.exit_code, set.err.c_str());
      std::printf("unchanged %d\n", read_file(disk + "/club/members.dta") == before);
      std::error_code ec;
      // With an error code given, a missing directory yields an iterator equal to the end and so a
      // count of 0. "backups 0" therefore fits both an empty club-backup and none; the count of
      // entries tells them apart, since 3 leaves room for the club files alone.
      std::printf("backups %d\n", static_cast<int>(std::distance(fs::directory_iterator(disk + "/club/club-backup", ec),
                                                                fs::directory_iterator())));
      std::printf("entries %d\n", static_cast<int>(std::distance(fs::directory_iterator(disk + "/club", ec),
                                                                fs::directory_iterator())));
      std::exit(0);
    });
    ASSERT_EQ(r.exit_code, 0) << r.err;
    if (r.out.rfind("skip: ", 0) == 0) GTEST_SKIP() << "cannot mount a small file system here: " << r.out;
    EXPECT_NE(r.out.find("exit 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Input/output error"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("unchanged 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("backups 0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("entries 3\n"), std::string::npos) << "no work directory or backup directory stays: " << r.out;
  }
}

// SIGINT while club waits for another program's lock ends it by the signal,
// not after the wait.
TEST(ClubSafety, AnInterruptEndsTheWaitForALock) {
  Club club;
  std::vector<std::string> before = club.state();
  // Held until the test ends, so club cannot leave its wait by getting the lock.
  platform::Claim hold;  // another program's exclusive lock
  ASSERT_FALSE(hold.take(club.file("members.dta")));
  testing_support::Child child(testing_support::Program{{bin("club"), "set", club.dir, "1002", "handicap=9"}, "", {}});
  // The signal must arrive during the wait. Sent before the message is out, it might hit club
  // while it is still starting, and the test would say nothing about waiting.
  ASSERT_TRUE(testing_support::eventually([&] { return child.err_so_far().find("waiting up to") != std::string::npos; }, 20))
      << child.err_so_far();
  child.send_signal(SIGINT);
  ChildResult r = child.wait();
  // A process ended by a signal is reported as 128 plus its number, here 128 + 2 = 130. An
  // ordinary failure after the wait would give another code.
  EXPECT_EQ(r.exit_code, 128 + SIGINT) << r.err;
  EXPECT_EQ(club.state(), before);
}

}  // namespace

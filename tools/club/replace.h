// One change of a club's files, all or nothing, that a later run can finish
// or undo when this one is killed half-way.
//
// Every change (an import, one member's change, a reindex) is made to work
// copies in a work directory of its own inside the club's directory
// (.club-work-XXXXXX, claimed for as long as the run lives). To put them in
// place:
//   1. the club's current files are copied to club-backup/YYYYMMDD-HHMMSS-NNN/
//      (NNN counts the changes of one second), marked as being made until
//      its manifest of names, sizes and checksums is written, and synced;
//      the newest 10 whole backups are kept, and a torn one (still marked:
//      its run was killed) is removed and never counted;
//   2. the work copies and the work directory are synced;
//   3. the marker (member_files.h) is written, naming the work directory,
//      the backup and each file's old and new size and checksum, and synced
//      with the directory;
//   4. each work copy is renamed over its file, in the order given; the
//      directory is synced;
//   5. the marker is removed and the directory synced; then the work
//      directory goes.
// From before the first copy is read until the last rename the club's files
// are held with exclusive locks (platform/files/file_lock.h), so no other program
// of the package reads a mixture or changes a file that is about to be
// replaced; a program waiting for them gets the new files.
//
// A run that finds the marker finishes the change when every new file is
// whole (in the work directory, or already in place), and otherwise puts
// the old files back from the backup. A work directory that no live run
// claims and no marker names is an earlier run's unfinished work: removed.
//
// File-system failures are messages "PATH: reason" (the caller adds
// "club: "); nothing here throws or ends the program.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace club {

namespace fs = std::filesystem;

class Change {
 public:
  Change();
  ~Change();  // an uncommitted change removes its work directory and what begin() made
  Change(const Change&) = delete;
  Change& operator=(const Change&) = delete;

  enum class Mode {
    read,              // only reads, makes nothing
    change,            // the directory must be there
    change_or_create,  // made, parents too, when missing
  };

  // Starts work on the club in `dir` and makes it the current directory, so
  // that DOS names of the files (as the index library takes them) are
  // relative to it. To change the files: recovers what an earlier run left,
  // holds the club's files and makes the work directory; SIGINT, SIGTERM
  // and SIGHUP are caught from here on (see end_if_signalled()).
  bool begin(const std::string& dir, Mode mode, std::string& error, std::ostream& notes);

  const fs::path& dir() const { return dir_; }
  // The DOS name of the work copy of one of the club's files, relative to
  // the club's directory.
  std::string work_name(const std::string& name) const;
  fs::path work_path(const std::string& name) const { return work_ / name; }
  // The club's file that the programs open for `name` (matched without
  // regard to case), and whether it is there.
  fs::path current(const std::string& name) const;
  bool exists(const std::string& name) const;
  // Copies the current file to its work copy.
  bool copy_to_work(const std::string& name, std::string& error);

  // Puts the work copies of `names` in place as one step, in that order
  // (steps 1 to 5 above). `what` is said when a later run finishes it.
  bool commit(const std::vector<std::string>& names, const std::string& what, std::string& error,
              std::ostream& notes);
  // Where the backup of this change went (after commit; empty when there
  // were no old files).
  const fs::path& backup() const { return backup_; }

  // At a point where the club's files are whole: when SIGINT, SIGTERM or
  // SIGHUP came, removes the uncommitted work and ends the program by the
  // signal. Returns otherwise.
  void end_if_signalled();

 private:
  void abandon();
  // Whether the club's files may be replaced: regular files in the
  // directory itself (no links), whose attributes a new file can keep.
  bool changeable(std::string& error) const;
  struct Holds;
  fs::path dir_, work_, backup_;
  std::vector<fs::path> made_;  // directories begin() made, innermost first
  std::unique_ptr<Holds> holds_;
  bool committed_ = false;
  bool marked_ = false;  // the marker is written: the work directory must stay
};

// Finishes or undoes a change an earlier run left unfinished in `dir`, and
// removes work directories nobody claims. Says what it did on `notes`.
// False with `error` when the files could not be put right (the marker
// stays, so the programs still refuse them).
bool recover(const fs::path& dir, std::string& error, std::ostream& notes);

// For crash tests: called after each step of a commit, with the step's
// number: 1 the backup made, 2 the marker written, 2 + k the k-th rename
// done, 3 + n the renames synced (n files), 4 + n the marker removed.
using CommitHook = void (*)(int step);
void set_commit_hook(CommitHook hook);

// Whether `dir` holds the marker of a change that did not finish.
bool change_unfinished(const std::string& dir);
// The message for such a directory.
std::string unfinished_change_error(const fs::path& dir);

// Whether a backup directory is whole: not marked as being made, and each
// file as its manifest says (a backup of an earlier version, which has no
// manifest, counts as whole). False with why not.
bool backup_whole(const fs::path& backup, std::string& why);

// Writes a whole file (created or emptied). False with "PATH: reason".
bool write_whole_file(const fs::path& path, const std::string& bytes, std::string& error);

// "PATH: reason" for a failed file-system call (a path as given, in UTF-8, or
// one of std::filesystem).
std::string fs_error(const fs::path& path, const std::error_code& ec);
std::string fs_error(const std::string& path, const std::error_code& ec);

// A path as a message shows it: each control as \xNN (text/shown_text.h),
// so that no name breaks the message's line.
std::string shown(const fs::path& path);
// The same for a path as given (UTF-8), which no std::filesystem path turns
// into another name on Windows first.
std::string shown(const std::string& path);

// The club's file that the programs open for `name` in `dir`: the name as
// written when that file exists, else one that matches it without regard to
// case, else the name as written.
fs::path club_file(const fs::path& dir, const std::string& name);

}  // namespace club

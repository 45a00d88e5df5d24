// A change of a club's files worked out before anything is written: the
// data file as it will be, and the entries each index gains and loses.
// Applied to work copies (the index library's insertions and deletions on
// copies of the indexes, so every other byte of them stays) and put in
// place as one step (replace.h).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "tools/club/club_files.h"
#include "tools/club/members.h"
#include "tools/club/replace.h"

namespace club {

struct IndexChange {
  bool insert = true;  // else a deletion of the entry with this key and address
  std::string key;
  std::int32_t address = 0;
};

struct Plan {
  std::string data;  // members.dta as it will be
  bool data_changed = false;
  std::vector<IndexChange> numbers, names;
  std::vector<std::string> added, changed, removed;  // one line each, for people
};

// Makes equal keys that `changes` inserts come out of the index in the
// order they stand there: the index library puts the newest of equal keys
// first, so they trade addresses, last first. The keys go in as they stand,
// and the tree takes the same shape.
void keep_order_of_equal_keys(std::vector<IndexChange>& changes);

// Starts work on the club in `dir` (replace.h) and reads its files. False
// with everything said.
bool read_club_files(Change& change, const std::string& dir, Change::Mode mode, ClubFiles& files, std::ostream& err);

// Starts a change of the club in `dir` and reads its files; when the club
// is there, checks that its files agree and follow club's key rules, and
// refuses (the problems on `err`) when they do not. `fresh` tells that DIR
// holds none of the three files. Returns false with everything said.
bool open_club(Change& change, const std::string& dir, Change::Mode mode, platform::CodePage page, ClubFiles& files,
               bool& fresh, std::ostream& err);

// Writes the plan into work copies and puts them in place. `what` names
// the change for a later run that finishes it.
bool apply_plan(Change& change, const ClubFiles& files, const Plan& plan, const std::string& what,
                std::ostream& err);

// How a member is shown to people: number, surname and first name, in UTF-8.
std::string shown_member(const Member& m, platform::CodePage page);

// The member and each text that changes: `1001 Adams Ann: surname "Adams" to "Adamson"`.
std::string change_description(const Member& before, const Member& after, platform::CodePage page);

// The entry of each record in an index, found by a walk (never by
// recomputing a key).
std::map<std::int32_t, std::string> keys_by_address(const IndexContents& index);

// "DIR: N added, N changed, N removed", and where the backup went.
void report_plan(const Plan& plan, const fs::path& dir, const fs::path& backup, bool dry_run, std::ostream& out);
inline void report_plan(const Plan& plan, const Change& change, bool dry_run, std::ostream& out) {
  report_plan(plan, change.dir(), change.backup(), dry_run, out);
}

}  // namespace club

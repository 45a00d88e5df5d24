// The one way the programs write a file that a user names (club export,
// lpt pdf, pic, inx build and salvage, LPT1=pdf:FILE):
//
//  - a regular file, or a name where there is none, is replaced whole: the
//    bytes go to a temporary beside it, made exclusively under a name of its
//    own and never through a link, synced, given the old file's mode,
//    owner, group and ACL, and renamed over it. Through a symbolic link the
//    file it leads to is the one replaced (the temporary beside that file),
//    and the link stays;
//  - a character device or a FIFO is written into, never replaced (a FIFO
//    without a reader waits for one, as a shell's redirection does; an
//    ending signal ends the wait);
//  - anything else is refused;
//  - an output that is one of the program's own inputs is refused before
//    anything is written.
//
// A temporary is held (locked) by its run for as long as the run lives, so
// the next run that writes beside it can tell a killed run's temporary from
// one in use, whatever became of the process id, and removes it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // what was not committed is removed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  enum class Needs {
    stream,    // written front to back: a device or a FIFO will do
    seekable,  // written at positions (an index file): only a regular file
  };

  // Opens the output `path` (a host path) for writing. `inputs` are the host
  // paths of the files the program reads; `tag` names the program in the
  // temporary's name. "" when it can be written, else the reason, in words
  // that follow the name in a message; nothing was made then.
  std::string open(const std::string& path, const std::vector<std::string>& inputs = {},
                   std::string_view tag = "out", Needs needs = Needs::stream);

  // Whether the output is a regular file written aside and renamed at the end.
  bool replaces() const { return replaces_; }
  // Where the bytes go until commit(): the temporary, or the device itself.
  const std::string& writing_path() const { return writing_; }
  // The file that is replaced (links followed), or the device written into.
  const std::string& target() const { return target_; }
  // The host's descriptor of the open output, -1 once released or closed.
  int descriptor() const { return fd_; }

  // All of `bytes`, or the reason the write failed ("No space left on
  // device"); after a failure nothing more is written.
  std::string write(std::span<const std::uint8_t> bytes);
  std::string write(std::string_view bytes);

  // For a library that opens the temporary by its name: our descriptor is
  // closed (with it our hold, which the library's own lock then takes
  // over); commit() checks that the name still leads to the file we made.
  void release_to_writer();

  // Puts the output in place: a replacement is synced, given the old file's
  // attributes and renamed over it; a device is closed. "" or the reason,
  // and then the old file is as it was.
  std::string commit();
  // Removes the temporary (a device keeps what it was sent).
  void discard();

 private:
  std::string target_, writing_;
  int fd_ = -1;
  bool replaces_ = false;
  bool pending_ = false;  // a temporary of ours is there
  std::uint64_t device_ = 0, inode_ = 0;  // of the temporary as made
};

// Standard input as an input of a run, where the host names it ("" where
// it does not).
extern const char* const standard_input_path;

// The temporaries that a run of `tag` makes beside `host_path` start with
// this; they end in ".tmp".
std::string output_temporary_prefix(const std::string& host_path, std::string_view tag);

// Removes the temporaries of `tag` beside `host_path` that no live run
// holds. Returns how many went.
int remove_stale_outputs(const std::string& host_path, std::string_view tag);

// Copies the file `from` to a new file `to` (made exclusively, never
// through a link), synced, with the attributes of `from`. "" or the
// reason, naming the file ("PATH: No space left on device"); a failed copy
// leaves nothing at `to`.
std::string copy_to_new_file(const std::string& from, const std::string& to);

// For every file replaced by rename (the output rule, and club's own
// changes): the old file's attributes kept, or the change refused first.
// Why the attributes of `old_path` could not be kept by a file this
// process makes, or "".
std::string attributes_keepable(const std::string& old_path);
// Gives the file at `new_path` (opened without following a link) the mode,
// owner, group and ACL of `old_path`, or, when there is no old file, the
// mode a new file gets. "" or the reason.
std::string keep_attributes(const std::string& new_path, const std::string& old_path);
}  // namespace platform

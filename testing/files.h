// Scratch directories and whole-file helpers for tests, fuzzers and
// benchmarks.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// A fresh directory under the system's temporary folder, removed with all
// its contents when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Changes the current directory for the object's lifetime.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir);
  ~InDirectory();
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::string previous_;
};

// Scratch directories are named from a number of the run and a count, so
// that a test run again in a child (the child runner on Windows) takes the
// very directories its test made: from the count at the test's start, with
// `taken` set, a directory that is there already is used.
struct ScratchNames {
  unsigned run;
  unsigned next;
  bool taken = false;
};
ScratchNames scratch_names();
void continue_scratch_names(ScratchNames from);

std::string read_file(const std::string& path);
// The names in a directory, sorted.
std::vector<std::string> names_in(const std::string& dir);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

// The path of a program built into build/bin.
std::string bin(const std::string& name);

// Shows where two byte strings first differ, for failure messages.
std::string first_difference(const std::string& expected, const std::string& actual);

}  // namespace testing_support

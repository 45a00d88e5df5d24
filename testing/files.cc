/*
 * Gives tests scratch directories, a temporary change of the current directory, whole-file reads
 * and writes, and helpers for waiting and for failure messages. Scratch names come from one record
 * per process, a random run number and a rising count. A child that sets this record with
 * continue_scratch_names before making its first directory repeats its parent's names. ScratchDir
 * and InDirectory undo their work in their destructors.
 */
#include "testing/files.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace {

ScratchNames& names() {
  // Drawn once, on the first call, so the directories of one run share the number.
  static ScratchNames n{static_cast<unsigned>(std::random_device()()), 0};
  return n;
}

}  // namespace

ScratchNames scratch_names() { return names(); }

void continue_scratch_names(ScratchNames from) { names() = from; }

// A directory of a new name, for the owner alone, as mkdtemp makes it (and
// as Windows, which has no mkdtemp, can make it too). A test's re-run in a
// child takes the directories its test made, which are there already.
ScratchDir::ScratchDir() {
  namespace fs = std::filesystem;
  fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[40];
    std::snprintf(name, sizeof name, "holv-test-%08x-%u", names().run, names().next++);
    std::error_code ec;
    // When the directory is there already, create_directory returns false without an error, and
    // the next count is tried unless `taken` allows reuse. A real failure sets ec and throws
    // below.
    if (fs::create_directory(base / name, ec) || (names().taken && fs::is_directory(base / name))) {
      fs::permissions(base / name, fs::perms::owner_all, ec);
      path_ = (base / name).string();
      return;
    }
    if (ec) throw std::runtime_error("cannot make a scratch directory: " + ec.message());
  }
  throw std::runtime_error("cannot make a scratch directory: every name taken");
}

ScratchDir::~ScratchDir() {
  // The error code form keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// The current directory belongs to the whole process, so nested objects must end in reverse order.
// Declare one that enters a ScratchDir after it, to leave before the removal.
InDirectory::InDirectory(const std::string& dir) : previous_(std::filesystem::current_path().string()) {
  std::filesystem::current_path(dir);
}

InDirectory::~InDirectory() {
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
  if (ec) std::fprintf(stderr, "cannot go back to %s: %s\n", previous_.c_str(), ec.message().c_str());
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // The directory iterator promises no order.
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened gives an empty string, just as an empty file does.
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

// Declared in process.h, beside the children it waits for; no host in it.
bool eventually(const std::function<bool()>& done, double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last look, for a condition met during the final sleep or a wait of zero seconds.
  return done();
}

std::string bin(const std::string& name) {
  const char* dir = std::getenv("HOLV_BIN_DIR");
  return std::string(dir ? dir : "build/bin") + "/" + name;
}

std::string first_difference(const std::string& expected, const std::string& actual) {
  std::size_t i = 0;
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
  // Where one string is the start of the other, i is the shorter length: "ab" against "abc"
  // differs at byte 2, shown as "" and "c".
  if (i == expected.size() && i == actual.size()) return "identical";
  auto show = [](const std::string& s, std::size_t at) {
    std::ostringstream o;
    for (std::size_t k = at; k < s.size() && k < at + 16; ++k) {
      unsigned char c = static_cast<unsigned char>(s[k]);
      // The backslash is escaped too, so a shown \x5c cannot be mistaken for four plain
      // characters.
      if (c >= 0x20 && c < 0x7f && c != '\\')
        o << c;
      else {
        char b[8];
        std::snprintf(b, sizeof b, "\\x%02x", c);
        o << b;
      }
    }
    return o.str();
  };
  std::ostringstream o;
  o << "first difference at byte " << i << " (expected " << expected.size() << " bytes, got " << actual.size()
    << "): expected \"" << show(expected, i) << "\" got \"" << show(actual, i) << "\"";
  return o.str();
}

}  // namespace testing_support

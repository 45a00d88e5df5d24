#include "testing/files.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

ScratchDir::ScratchDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "holv-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

InDirectory::InDirectory(const std::string& dir) : previous_(std::filesystem::current_path().string()) {
  std::filesystem::current_path(dir);
}

InDirectory::~InDirectory() {
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
  if (ec) std::fprintf(stderr, "cannot go back to %s: %s\n", previous_.c_str(), ec.message().c_str());
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

std::string bin(const std::string& name) {
  const char* dir = std::getenv("HOLV_BIN_DIR");
  return std::string(dir ? dir : "build/bin") + "/" + name;
}

std::string first_difference(const std::string& expected, const std::string& actual) {
  std::size_t i = 0;
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
  if (i == expected.size() && i == actual.size()) return "identical";
  auto show = [](const std::string& s, std::size_t at) {
    std::ostringstream o;
    for (std::size_t k = at; k < s.size() && k < at + 16; ++k) {
      unsigned char c = static_cast<unsigned char>(s[k]);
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

/*
 * Reads a file or open stream whole into memory, and writes bytes out through
 * platform::OutputFile. Failure is a false return with the reason in the error string; a failed
 * read also leaves the byte vector empty.
 */
#include "tools/pic/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/files/output_file.h"

namespace pic {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Zero means no cause was recorded, and strerror's text for it would read like success.
std::string errno_text(int error) { return error ? std::strerror(error) : "unknown failure"; }

}  // namespace

bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  bytes.clear();
  errno = 0;
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = errno_text(errno);
    return false;
  }
  return read_whole_stream(file.get(), bytes, error);
}

bool read_whole_stream(std::FILE* in, std::vector<std::uint8_t>& bytes, std::string& error) {
  bytes.clear();
  std::uint8_t chunk[65536];
  for (;;) {
    errno = 0;
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, in);
    // Tested before the chunk is added, so the vector never outgrows the limit; exactly 256 MiB
    // still passes.
    if (bytes.size() + got > largest_input) {
      error = "larger than " + std::to_string(largest_input >> 20) + " MiB";
      bytes.clear();
      return false;
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
    // A short count means either the end or a failure; ferror below tells which.
    if (got < sizeof chunk) break;
  }
  if (std::ferror(in)) {
    error = errno_text(errno);
    bytes.clear();
    return false;
  }
  return true;
}

bool write_output_file(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error,
                       const std::vector<std::string>& inputs) {
  platform::OutputFile out;
  error = out.open(path, inputs, "pic");
  // The first failure skips the later steps, so nothing is committed after a failed write.
  if (error.empty()) error = out.write(bytes);
  if (error.empty()) error = out.commit();
  return error.empty();
}

}  // namespace pic

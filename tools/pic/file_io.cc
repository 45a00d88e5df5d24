#include "tools/pic/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

namespace pic {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string errno_text(int error) { return error ? std::strerror(error) : "unknown failure"; }

// A name in the same directory as `path` (so the rename stays on one file
// system), hidden, and marked as temporary.
std::string temporary_name(const std::filesystem::path& path) {
  static std::mt19937_64 random{std::random_device{}()};
  char suffix[20];
  std::snprintf(suffix, sizeof suffix, ".%012llx.tmp",
                static_cast<unsigned long long>(random() & 0xffffffffffffULL));
  std::filesystem::path dir = path.parent_path();
  return (dir / ("." + path.filename().string() + suffix)).string();
}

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
    if (bytes.size() + got > largest_input) {
      error = "larger than " + std::to_string(largest_input >> 20) + " MiB";
      bytes.clear();
      return false;
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (got < sizeof chunk) break;
  }
  if (std::ferror(in)) {
    error = errno_text(errno);
    bytes.clear();
    return false;
  }
  return true;
}

namespace {

// Writes all of `bytes` and closes the file; false and why when any of it failed.
bool write_and_close(File file, std::span<const std::uint8_t> bytes, std::string& error) {
  errno = 0;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  ok = std::fflush(file.get()) == 0 && ok;
  int saved = errno;
  ok = std::fclose(file.release()) == 0 && ok;
  if (!ok) error = errno_text(saved ? saved : errno);
  return ok;
}

// Replaces the regular file at `path`, or makes it, through a new file
// beside it renamed over it.
bool replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, std::string& error) {
  std::string temp;
  File file;
  for (int attempt = 0; attempt < 16 && !file; ++attempt) {
    temp = temporary_name(path);
    errno = 0;
    file.reset(std::fopen(temp.c_str(), "wbx"));  // x: never an existing file
    if (!file && errno != EEXIST) break;
  }
  if (!file) {
    error = errno_text(errno);
    return false;
  }
  if (!write_and_close(std::move(file), bytes, error)) {
    std::remove(temp.c_str());
    return false;
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    error = ec.message();
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

// Writes into a device or a FIFO as it is: it cannot be replaced, and
// must not be.
bool write_into(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, std::string& error) {
  errno = 0;
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    error = errno_text(errno);
    return false;
  }
  return write_and_close(std::move(file), bytes, error);
}

// The name a write to `path` lands on: symbolic links followed to the end
// of their chain, which need not exist yet.
std::filesystem::path final_name(std::filesystem::path path, std::error_code& ec) {
  for (int hops = 0; hops < 40; ++hops) {
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return path;
    std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    if (ec) return path;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
  return path;
}

}  // namespace

bool write_output_file(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error) {
  if (path.empty()) {
    error = errno_text(ENOENT);
    return false;
  }
  std::error_code ec;
  const std::filesystem::path target = final_name(path, ec);
  const std::filesystem::file_status st = ec ? std::filesystem::file_status{} : std::filesystem::status(target, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    error = ec.message();
    return false;
  }
  switch (st.type()) {
    case std::filesystem::file_type::not_found:
    case std::filesystem::file_type::none:
    case std::filesystem::file_type::regular: return replace_file(target, bytes, error);
    case std::filesystem::file_type::character:
    case std::filesystem::file_type::fifo: return write_into(target, bytes, error);
    case std::filesystem::file_type::directory: error = errno_text(EISDIR); return false;
    default: error = "not a regular file, a character device or a FIFO"; return false;
  }
}

}  // namespace pic

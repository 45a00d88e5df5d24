/*
 * Settles in open() whether an output goes straight into a device or FIFO or into a temporary that
 * later takes the target's name, and carries that choice in replaces_ and pending_. Bytes then
 * pass through write(), or through a library after release_to_writer(), and commit() finishes the
 * job. While pending_ is true, the name in writing_ is this object's to remove. discard() does
 * that, and both open() and the destructor call it, so an uncommitted output does not outlive its
 * object. Failures come back as text, success as an empty string.
 */
#include "platform/files/output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/files/host_path.h"
#include "platform/files/output_file_host.h"
#include "platform/files/replace_file.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int error) { return std::strerror(error ? error : EIO); }

// The name a write to `path` lands on: symbolic links followed to the end
// of their chain, which need not exist yet.
fs::path final_name(fs::path path, std::error_code& ec) {
  // Each round follows one link, a relative one from the directory that holds it: d/two -> one ->
  // real/file becomes d/one, then d/real/file. The bound turns a loop such as a -> b -> a into an
  // error instead of an endless walk.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code missing;
    if (!fs::is_symlink(fs::symlink_status(path, missing))) return path;
    fs::path next = fs::read_symlink(path, ec);
    if (ec) return path;
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
  return path;
}

std::string random_part() {
  static std::mt19937_64 random{std::random_device{}()};
  const char digits[] = "0123456789abcdef";
  std::string text;
  std::uint64_t bits = random();
  // Takes four bits a digit, lowest first, so bits ending in hex 3a give text starting "a3";
  // twelve digits use 48 of the 64 bits.
  for (int i = 0; i < 12; ++i, bits >>= 4) text += digits[bits & 15];
  return text;
}

constexpr std::string_view temporary_suffix = ".tmp";

}  // namespace

// For "/x/out" and the tag "test" this gives ".out.test-": a bare file name, which open() joins to
// the target's directory.
std::string output_temporary_prefix(const std::string& host_path, std::string_view tag) {
  return "." + platform::host_path(host_path).filename().string() + "." + std::string(tag) + "-";
}

int remove_stale_outputs(const std::string& host_path, std::string_view tag) {
  std::string prefix = output_temporary_prefix(host_path, tag);
  fs::path dir = platform::host_path(host_path).parent_path();
  std::error_code ec;
  fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec);
  // Names are gathered first and removed afterwards, so the directory does not change under the
  // iterator.
  std::vector<fs::path> found;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    // The strict size test asks for at least one character between prefix and suffix and keeps the
    // two from overlapping: with ".out.test-" (10) and ".tmp" (4), a name needs 15 or more.
    if (name.size() > prefix.size() + temporary_suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
        name.compare(name.size() - temporary_suffix.size(), temporary_suffix.size(), temporary_suffix) == 0)
      found.push_back(it->path());
  }
  int removed = 0;
  for (const fs::path& p : found) removed += output_remove_if_stale(p.string()) ? 1 : 0;
  return removed;
}

OutputFile::~OutputFile() { discard(); }

std::string OutputFile::open(const std::string& path, const std::vector<std::string>& inputs, std::string_view tag,
                             Needs needs) {
  discard();
  if (path.empty()) return "no file name";
  // What the name leads to, as an open would find it (a link in /proc to a
  // pipe included); for a file to replace, the name at the end of its
  // links, where the new file is made.
  int error = 0;
  OutputKind kind = output_kind_of(path, error);
  std::error_code ec;
  fs::path target = kind == OutputKind::device_or_fifo ? host_path(path) : final_name(host_path(path), ec);
  if (ec) return ec.message();
  // Asked again of the resolved name, because that is the one to be replaced.
  if (kind != OutputKind::device_or_fifo) kind = output_kind_of(target.string(), error);
  switch (kind) {
    case OutputKind::directory: return errno_text(EISDIR);
    // A failed stat, say EACCES, leaves its errno here and is reported as itself; a socket leaves
    // 0 and gets the general phrase.
    case OutputKind::other: return error ? errno_text(error) : "not a regular file, a character device or a FIFO";
    case OutputKind::device_or_fifo:
      if (needs == Needs::seekable) return "not a regular file (the file is written at positions)";
      break;
    case OutputKind::missing:
    case OutputKind::regular: break;
  }
  // Same device and inode: the output would destroy what is being read.
  if (kind != OutputKind::missing)
    for (const std::string& input : inputs)
      if (output_same_identity(target.string(), input))
        return input == path ? "it is also an input of this run" : "it is also an input of this run (" + input + ")";

  target_ = target.string();
  if (kind == OutputKind::device_or_fifo) {
    fd_ = output_open_into(target_, error);
    if (fd_ < 0)
      return error == EINVAL ? "no longer a character device or a FIFO when it was opened; nothing written to it"
                             : errno_text(error);
    writing_ = target_;
    replaces_ = false;
    return "";
  }
  // Checked before the temporary exists, so a refusal costs no writing and leaves nothing to
  // remove.
  if (kind == OutputKind::regular)
    if (std::string why = attributes_keepable(target_); !why.empty()) return why;
  remove_stale_outputs(target_, tag);
  std::string prefix = (target.parent_path() / output_temporary_prefix(target_, tag)).string();
  // Only a name already taken is worth another random part; any other error would meet the next
  // name too, so it ends the loop.
  for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
    writing_ = prefix + random_part() + std::string(temporary_suffix);
    fd_ = output_create_temporary(writing_, error, device_, inode_);
    if (fd_ < 0 && error != EEXIST) break;
  }
  if (fd_ < 0) {
    writing_.clear();
    return errno_text(error);
  }
  replaces_ = true;
  // Set only once the file has been created here, so discard() cannot remove a file that merely
  // had the same name.
  pending_ = true;
  remove_at_end(writing_);
  return "";
}

std::string OutputFile::write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) return "not open";
  if (int err = output_write_all(fd_, bytes.data(), bytes.size())) return errno_text(err);
  return "";
}

std::string OutputFile::write(std::string_view bytes) {
  return write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// pending_ stays true, so commit() and discard() still look after the temporary, while write() now
// answers "not open".
void OutputFile::release_to_writer() {
  if (fd_ >= 0) output_close(fd_);
  fd_ = -1;
}

// A failure on the replacing path returns with pending_ still true, which leaves the temporary for
// discard() or the destructor.
std::string OutputFile::commit() {
  if (!replaces_) {
    if (fd_ < 0) return "";
    int err = output_close(fd_);
    fd_ = -1;
    return err ? "cannot finish writing to it: " + errno_text(err) : "";
  }
  if (!pending_) return "not open";
  if (fd_ >= 0) {
    if (int err = output_sync(fd_)) return errno_text(err);
    int err = output_close(fd_);
    // Cleared before the result is looked at, so a failed close is not followed by a second one in
    // discard(), when the number may belong to another file.
    fd_ = -1;
    if (err) return errno_text(err);
  }
  // A library wrote it by name: it must still be the file made for it.
  if (!output_same_file(writing_, device_, inode_)) return writing_ + ": replaced by another file while it was written";
  // Attributes go on before the rename, so the target name does not show the new bytes under the
  // temporary's mode or owner.
  if (std::string why = keep_attributes(writing_, target_); !why.empty()) return why;
  if (std::string why = replace_by_rename(writing_, target_); !why.empty()) return why;
  forget_at_end();
  pending_ = false;
  return "";
}

void OutputFile::discard() {
  if (fd_ >= 0) output_close(fd_);
  fd_ = -1;
  if (pending_) {
    std::error_code ec;
    // The error_code form does not throw on a failed removal, which matters because the destructor
    // comes through here.
    fs::remove(writing_, ec);
    forget_at_end();
    pending_ = false;
  }
}

std::string copy_to_new_file(const std::string& from, const std::string& to) {
  std::ifstream in(host_path(from), std::ios::binary);
  if (!in) return from + ": " + errno_text(errno);
  int error = 0;
  std::uint64_t device = 0, inode = 0;
  int fd = output_create_temporary(to, error, device, inode);
  // Returns without removing anything: `to` may be a file that was there before.
  if (fd < 0) return to + ": " + errno_text(error);
  std::vector<char> buffer(1 << 16);
  std::string why;
  // The last short read sets eof yet still delivers bytes, so they are written before the loop
  // tests the stream again: 100000 bytes go as 65536 and then 34464.
  while (why.empty() && in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    auto n = static_cast<std::size_t>(in.gcount());
    if (n > 0)
      if (int err = output_write_all(fd, buffer.data(), n)) why = to + ": " + errno_text(err);
  }
  if (why.empty() && in.bad()) why = from + ": " + errno_text(EIO);
  if (why.empty())
    if (int err = output_sync(fd)) why = to + ": " + errno_text(err);
  // The descriptor is closed on every path from here, but an earlier reason is kept over a close
  // error.
  if (int err = output_close(fd); err && why.empty()) why = to + ": " + errno_text(err);
  if (why.empty()) why = keep_attributes(to, from);
  if (!why.empty()) {
    std::error_code ec;
    fs::remove(to, ec);
  }
  return why;
}

}  // namespace platform

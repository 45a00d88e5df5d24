/*
 * Records the emulated screen as files in one directory: numbered PPM pictures and a text log
 * named events. Opening makes the directory, deletes what an earlier run left under those names,
 * and gives the log's descriptor to the new object, which closes it when destroyed. Mode changes
 * and DAC loads each append a line to the log. The first failure is kept and printed, and from
 * then on neither log lines nor pictures are written.
 */
#include "platform/pc/host/capture_display.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// 0, or the errno value of the failure.
int write_all(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  // A write may take only part of the data, so the loop goes on from where the last one stopped.
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A write of nothing sets no errno and would repeat forever, so it counts as an I/O error.
    if (n == 0) return EIO;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// mkdir -p: every missing directory on the way is made.
int make_directories(const std::string& dir) {
  // Starting at 1 keeps a leading slash from giving an empty name: "/a/b" makes "/a", then "/a/b".
  for (std::size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    std::string part = dir.substr(0, at);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  }
  // EEXIST also comes back when a plain file has the name, so the finished path is checked to be a
  // directory.
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// Six digits and ".ppm", as in 000001.ppm; the length is tested first, so the fixed offsets lie
// inside the name. Files named otherwise stay in the directory.
bool is_frame_name(const char* name) {
  if (std::strlen(name) != 10 || std::strcmp(name + 6, ".ppm") != 0) return false;
  for (int i = 0; i < 6; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

std::string describe(const std::string& path, int err) { return "capture: " + path + ": " + std::strerror(err); }

}  // namespace

std::unique_ptr<CaptureDisplay> CaptureDisplay::open(const std::string& dir, std::string& error) {
  if (dir.empty()) {
    error = "capture: no directory given (SLIDESHOW_DISPLAY=capture:DIR)";
    return nullptr;
  }
  if (int err = make_directories(dir)) {
    error = describe(dir, err);
    return nullptr;
  }
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    error = describe(dir, errno);
    return nullptr;
  }
  // Collected first and deleted after the directory is closed, because removing entries during
  // readdir can change what it returns.
  std::vector<std::string> stale;
  while (dirent* e = ::readdir(d))
    if (std::strcmp(e->d_name, "events") == 0 || is_frame_name(e->d_name)) stale.push_back(dir + "/" + e->d_name);
  ::closedir(d);
  for (const std::string& path : stale) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      error = describe(path, errno);
      return nullptr;
    }
  }
  std::string events = dir + "/events";
  int fd = ::open(events.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = describe(events, errno);
    return nullptr;
  }
  return std::unique_ptr<CaptureDisplay>(new CaptureDisplay(dir, fd));
}

CaptureDisplay::~CaptureDisplay() { ::close(events_fd_); }

void CaptureDisplay::mode_set(const Vga& vga) {
  char line[32];
  std::snprintf(line, sizeof line, "mode %02Xh\n", vga.mode);
  append_event(line);
}

void CaptureDisplay::dac_loaded(const Vga& vga, int first, int count) {
  // The picture goes first: if it fails, append_event does nothing, so the log has no dac line for
  // a picture that was not written.
  if (vga.mode == 0x13) write_frame(vga);
  append_event("dac " + std::to_string(first) + " " + std::to_string(count) + "\n");
}

void CaptureDisplay::append_event(const std::string& line) {
  if (!failure_.empty()) return;  // nothing more after the first failure
  if (int err = write_all(events_fd_, line.data(), line.size())) fail(dir_ + "/events", err);
}

void CaptureDisplay::write_frame(const Vga& vga) {
  if (!failure_.empty()) return;
  char name[32];
  // Counted up before use, so the first picture is 000001.ppm.
  std::snprintf(name, sizeof name, "/%06d.ppm", ++frames_);
  std::string path = dir_ + name;
  static constexpr char header[] = "P6\n320 200\n255\n";
  // sizeof counts the header's closing zero byte, which must stay out of the file: 16 - 1 = 15
  // bytes, and the pixels start at offset 15.
  std::vector<std::uint8_t> frame(sizeof header - 1 + screen_rgb_bytes);
  std::memcpy(frame.data(), header, sizeof header - 1);
  render_rgb(vga, std::span<std::uint8_t, screen_rgb_bytes>(frame.data() + sizeof header - 1, screen_rgb_bytes));
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    fail(path, errno);
    return;
  }
  int err = write_all(fd, frame.data(), frame.size());
  // Some write errors are reported only by close; an earlier error from write_all is the one kept.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err) fail(path, err);
}

void CaptureDisplay::fail(const std::string& path, int err) {
  if (!failure_.empty()) return;
  failure_ = describe(path, err);
  // Said at once, since a show can run for hours; the exit code says it again.
  std::fprintf(stderr, "%s\n", failure_.c_str());
}

}  // namespace platform

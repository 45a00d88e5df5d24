#include "testing/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <thread>

#include "testing/child_role.h"
#include "testing/files.h"

namespace testing_support {
namespace {

std::FILE* temporary_file() {
  std::FILE* f = std::tmpfile();
  if (!f) throw std::runtime_error("tmpfile failed");
  return f;
}

// Everything a child wrote to `f`.
std::string drain(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

}  // namespace

void exec_program(const Program& p) {
  if (!p.cwd.empty() && chdir(p.cwd.c_str()) != 0) _exit(126);
  for (const std::string& e : p.env) {
    auto eq = e.find('=');
    if (eq == std::string::npos)
      unsetenv(e.c_str());
    else
      setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
  }
  std::vector<char*> args;
  for (const std::string& a : p.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

namespace {

// In the child: the terminal whose other side is `master` becomes the
// controlling terminal and standard input and output, output unchanged.
void take_terminal(int master) {
  setsid();
  int slave = open(ptsname(master), O_RDWR);
  if (slave < 0) _exit(125);
  ioctl(slave, TIOCSCTTY, 0);
  termios t;
  if (tcgetattr(slave, &t) == 0) {
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(slave, TCSANOW, &t);
  }
  dup2(slave, 0);
  dup2(slave, 1);
  if (slave > 2) close(slave);
}

// All the child wrote to its terminal: the terminal reads EIO once the last
// holder of its other side is gone.
std::string read_terminal(int master) {
  std::string s;
  char buf[4096];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0)
      s.append(buf, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR)
      return s;
  }
}

}  // namespace

Child::Child(const Program& program, ChildInput input, Session session)
    : Child([&program] { exec_program(program); }, std::move(input), session) {}

Child::Child(const std::function<void()>& body, ChildInput input, Session session) {
  out_ = temporary_file();
  err_ = temporary_file();
  std::FILE* bytes = nullptr;
  int stdin_fd = input.fd_;
  int pipe_fds[2] = {-1, -1};
  switch (input.from_) {
    case ChildInput::From::bytes:
      bytes = temporary_file();
      std::fwrite(input.bytes_.data(), 1, input.bytes_.size(), bytes);
      std::fflush(bytes);
      std::rewind(bytes);
      stdin_fd = fileno(bytes);
      break;
    case ChildInput::From::descriptor:
      break;
    case ChildInput::From::pipe:
      // Close-on-exec, so that no other child holds the test's end open.
      if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
      stdin_fd = pipe_fds[0];
      input_ = pipe_fds[1];
      break;
    case ChildInput::From::terminal:
      terminal_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (terminal_ < 0 || grantpt(terminal_) != 0 || unlockpt(terminal_) != 0)
        throw std::runtime_error("no pseudo-terminal");
      break;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    if (terminal_ >= 0) {
      take_terminal(terminal_);
    } else {
      if (session == Session::own) setsid();
      dup2(stdin_fd, 0);
      dup2(fileno(out_), 1);
    }
    dup2(fileno(err_), 2);
    // The child has its three standard descriptors and nothing of the
    // test's ends of them besides.
    for (int fd : {fileno(out_), fileno(err_), bytes ? fileno(bytes) : -1, pipe_fds[0], pipe_fds[1], terminal_})
      if (fd > 2) close(fd);
    body();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
  }
  if (bytes) std::fclose(bytes);
  if (pipe_fds[0] >= 0) close(pipe_fds[0]);
}

Child::~Child() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close_input();
  if (terminal_ >= 0) close(terminal_);
  std::fclose(out_);
  std::fclose(err_);
}

void Child::send_signal(int sig) {
  if (pid_ > 0 && !reaped_) kill(pid_, sig);
}

bool Child::ended() {
  if (!reaped_ && pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
  return reaped_;
}

std::string Child::out_so_far() const { return read_file("/proc/self/fd/" + std::to_string(fileno(out_))); }

std::string Child::err_so_far() const { return read_file("/proc/self/fd/" + std::to_string(fileno(err_))); }

void Child::write_input(const std::string& bytes) {
  int fd = input_ >= 0 ? input_ : terminal_;  // a terminal's input is typed at it
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("write to the child's input failed");
}

void Child::close_input() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

ChildResult Child::wait() {
  ChildResult r;
  // Read while it runs, so that a full terminal never stops it.
  if (terminal_ >= 0) r.out = read_terminal(terminal_);
  pid_t got = 0;
  while (!reaped_ && (got = waitpid(pid_, &status_, 0)) < 0 && errno == EINTR) {
  }
  if (got > 0) reaped_ = true;
  if (reaped_) {
    r.exit_code = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    r.signal = WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
  }
  if (terminal_ < 0) r.out = drain(out_);
  r.err = drain(err_);
  return r;
}

std::string this_program() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0 || n == sizeof path) throw std::runtime_error("cannot find the running program");
  return std::string(path, static_cast<std::size_t>(n));
}

char process_state(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  auto paren = line.rfind(')');  // the program's name may hold anything
  return paren == std::string::npos || paren + 2 >= line.size() ? 0 : line[paren + 2];
}

int input_file(const std::string& path, const std::string& bytes) {
  write_file(path, bytes);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  return fd;
}

long input_offset(int fd) { return static_cast<long>(lseek(fd, 0, SEEK_CUR)); }

void close_input_file(int fd) { close(fd); }

namespace {

// The programs the user nobody runs: copies in a directory that every user
// may enter, since the build may lie where only its owner can (a checkout
// inside a directory of mode 0700). Removed when the test program ends.
struct NobodysCopies {
  std::string dir;  // "" until the first copy
  pid_t owner = 0;
  std::set<std::string> copied;
  ~NobodysCopies() {
    std::error_code ec;
    if (!dir.empty() && getpid() == owner) std::filesystem::remove_all(dir, ec);
  }
};

NobodysCopies& nobodys_copies() {
  static NobodysCopies copies;
  return copies;
}

// The first directory on the way to `dir` that other users may not enter,
// or "".
std::string closed_to_others(const std::filesystem::path& dir) {
  for (std::filesystem::path p = std::filesystem::absolute(dir);; p = p.parent_path()) {
    struct stat st;
    if (stat(p.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return p.string();
    if (p == p.root_path()) return {};
  }
}

// The directory of the copies, made on first use; "" and `why` where none can be had.
std::string nobodys_dir(std::string& why) {
  NobodysCopies& copies = nobodys_copies();
  if (copies.dir.empty()) {
    std::string name = (std::filesystem::temp_directory_path() / "holv-nobody-XXXXXX").string();
    if (!mkdtemp(name.data()) || chmod(name.c_str(), 0755) != 0) {
      why = "no directory for the programs the user nobody runs: " + name + ": " + std::strerror(errno);
      return {};
    }
    copies.dir = name;
    copies.owner = getpid();
  }
  if (std::string closed = closed_to_others(copies.dir); !closed.empty()) {
    why = "the user nobody cannot enter " + closed + ", where the programs it runs would lie";
    return {};
  }
  return copies.dir;
}

// `program` copied where the user nobody can run it; "" where it cannot be.
std::string nobodys_copy(const std::string& program) {
  std::string why;
  std::string dir = nobodys_dir(why);
  if (dir.empty()) return {};
  std::string copy = dir + "/" + std::filesystem::path(program).filename().string();
  NobodysCopies& copies = nobodys_copies();
  if (!copies.copied.contains(copy)) {
    std::error_code ec;
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec || chmod(copy.c_str(), 0755) != 0) return {};
    copies.copied.insert(copy);
  }
  return copy;
}

}  // namespace

std::string unprivileged_runs_refused() {
  if (geteuid() != 0) return {};
  std::string why;
  nobodys_dir(why);
  return why;
}

ChildResult run_program_unprivileged(const std::vector<std::string>& argv, const std::string& cwd) {
  Program program{argv, cwd, {}};
  if (geteuid() == 0 && !argv.empty()) {
    if (std::string copy = nobodys_copy(argv[0]); !copy.empty()) program.argv[0] = copy;
  }
  return Child([&program] {
           if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
           exec_program(program);
         }).wait();
}

ChildResult run_program_signalled(const std::vector<std::string>& argv, long delay_us, int sig, const std::string& cwd) {
  Child child(Program{argv, cwd, {}});
  std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
  child.send_signal(sig);
  return child.wait();
}

}  // namespace testing_support

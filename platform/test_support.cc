/*
 * Runs code or a program in a forked child and gathers what it wrote and how it ended, beside
 * small file helpers for the tests. run_forked wires the child's three standard streams to
 * temporary files and reads them after the child has ended, while run_on_terminal reads a
 * pseudo-terminal and a pipe while the program runs. Both program runners end in exec_program,
 * which never returns to the test's code. The parent closes or rewinds its descriptors in a fixed
 * order, since the ends of file it waits for depend on it.
 */
#include "platform/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

ScratchDir::ScratchDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "holv-test-XXXXXX").string();
  // mkdtemp replaces the six X's in the string itself, so the path is kept only after the call.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The form with an error code reports a failed removal there instead of throwing, which a
  // destructor must not do.
  std::filesystem::remove_all(path_, ec);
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

namespace {

std::string drain(int fd) {
  std::string s;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    s.append(buf, static_cast<std::size_t>(n));
  }
  return s;
}

// Forks; the child gets `input` on stdin (through a temporary file, so a
// large input cannot block) and its stdout and stderr go to temporary files.
ChildResult run_forked(const std::function<void()>& child, const std::string& input) {
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), in);
  std::fflush(in);
  std::rewind(in);
  // Output still buffered here would be copied into the child by fork and flushed a second time,
  // into the captured output.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fileno(in), 0);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    child();
    std::fflush(stdout);
    std::fflush(stderr);
    // _exit skips the exit handlers and static destructors the child inherited from the test
    // process; hence the two flushes just before it.
    _exit(0);
  }
  ChildResult r;
  int status = 0;
  // A wait broken off by a signal is started again, so status is filled before it is read.
  while (waitpid(pid, &status, 0) < 0) {
  }
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // The child wrote through the same open file description, so the shared offset stands after its
  // last byte and must go back to the start.
  lseek(fileno(out), 0, SEEK_SET);
  lseek(fileno(err), 0, SEEK_SET);
  r.out = drain(fileno(out));
  r.err = drain(fileno(err));
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);
  return r;
}

}  // namespace

ChildResult run_in_child(const std::function<void()>& body, const std::string& input) {
  return run_forked(body, input);
}

void exec_program(const std::vector<std::string>& argv, const std::string& cwd, const std::vector<std::string>& env) {
  // An empty cwd leaves the child where the parent was.
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
  for (const std::string& e : env) {
    // Only the first '=' splits: "A=b=c" sets A to "b=c", and "A=" sets it to the empty string
    // rather than unsetting it.
    auto eq = e.find('=');
    if (eq == std::string::npos)
      unsetenv(e.c_str());
    else
      setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // execv takes the path as it is, without searching PATH, and returns only on failure.
  execv(args[0], args.data());
  _exit(127);
}

ChildResult run_program(const std::vector<std::string>& argv, const std::string& input, const std::string& cwd,
                        const std::vector<std::string>& env) {
  return run_forked([&] { exec_program(argv, cwd, env); }, input);
}

ChildResult run_on_terminal(const std::vector<std::string>& argv, const std::string& cwd,
                            const std::vector<std::string>& env) {
  ChildResult r;
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    // On the early returns exit_code keeps its initial -1, which no ended child can give, and err
    // holds the reason.
    if (master >= 0) close(master);
    r.err = "no pseudo-terminal";
    return r;
  }
  int err_pipe[2];
  // Close-on-exec removes the child's two original pipe descriptors at execv; the copy dup2 makes
  // as descriptor 2 does not carry the flag and stays open.
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(master);
    r.err = "no pipe";
    return r;
  }
  std::string slave_name = ptsname(master);
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    // A terminal can become the controlling one only for a session leader that has none yet, so
    // setsid must come before TIOCSCTTY.
    setsid();
    int slave = open(slave_name.c_str(), O_RDWR);
    if (slave < 0) _exit(125);
    ioctl(slave, TIOCSCTTY, 0);
    termios t;
    if (tcgetattr(slave, &t) == 0) {
      // With output processing on, the terminal would typically turn "\n" into "\r\n" on its way
      // to the master.
      t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
      tcsetattr(slave, TCSANOW, &t);
    }
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(err_pipe[1], 2);
    // If open returned 0, 1 or 2, the descriptor is itself one of the standard streams and must
    // stay open.
    if (slave > 2) close(slave);
    exec_program(argv, cwd, env);
  }
  // While the parent holds a write end, the pipe never reports its end and the loop below would
  // not finish.
  close(err_pipe[1]);
  // Both read side by side, so that neither fills up and stops the program.
  // The terminal reads EIO once the last holder of its other side is gone.
  pollfd fds[2] = {{master, POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* into[2] = {&r.out, &r.err};
  int open_ends = 2;
  while (open_ends > 0) {
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll ignores a negative descriptor and sets its revents to 0, so a finished side is
        // passed over. Any read error but EINTR counts as an end too, such as the terminal's EIO.
        fds[i].fd = -1;
        --open_ends;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  close(master);
  close(err_pipe[0]);
  return r;
}

std::string bin(const std::string& name) {
  const char* dir = std::getenv("HOLV_BIN_DIR");
  return std::string(dir ? dir : "build/bin") + "/" + name;
}

std::string first_difference(const std::string& expected, const std::string& actual) {
  // Stops at the first unequal byte or at the shorter string's end: "ab" against "abc" gives 2,
  // and the expected side then shows as empty.
  std::size_t i = 0;
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
  if (i == expected.size() && i == actual.size()) return "identical";
  auto show = [](const std::string& s, std::size_t at) {
    std::ostringstream o;
    for (std::size_t k = at; k < s.size() && k < at + 16; ++k) {
      unsigned char c = static_cast<unsigned char>(s[k]);
      // A backslash is written as \x5c, so a real one cannot be mistaken for the start of an
      // escape.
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

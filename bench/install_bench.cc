// install_bench: the installer copying 8,000 and 16,000 files from drive A:,
// run as a user runs it (the program, its key Enter, the built-in
// interpreter), with `cp -p` of the same files as the reference. The copy
// reads its target directory once, so twice the files should take about
// twice the time: the run fails when the ratio is above 2.2.
//
//   install_bench [--install=PATH] [--dir=DIR] [--sizes=8000,16000] [--runs=5]
//
// PATH defaults to the install program beside this one; DIR, to the system's
// temporary folder. Each size is installed `runs` times into a fresh
// directory, the sizes taking turns; the best time of each counts.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double ratio_limit = 2.2;

struct Options {
  std::string install;
  fs::path dir = fs::temp_directory_path();
  std::vector<int> sizes = {8000, 16000};
  int runs = 5;
};

std::string quoted(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

// Media of `count` small files, names as a package's might be.
void make_media(const fs::path& dir, int count) {
  fs::create_directories(dir);
  std::string body(200, 'x');
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "FILE%05d.DAT", i);
    std::ofstream(dir / name, std::ios::binary) << body << i;
  }
}

// Seconds taken by `command`, run by the shell; negative when it failed.
double timed(const std::string& command) {
  auto start = std::chrono::steady_clock::now();
  int status = std::system(command.c_str());
  auto end = std::chrono::steady_clock::now();
  if (status != 0) return -1;
  return std::chrono::duration<double>(end - start).count();
}

std::size_t files_in(const fs::path& dir) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += e.is_regular_file() ? 1 : 0;
  return n;
}

struct Times {
  double install = 0, cp = 0;
};

// One install of the media into a fresh C:\pkg, and one cp -p of it into a
// fresh directory; false when either failed or copied less than every file.
bool run_once(const Options& o, const fs::path& work, const fs::path& media, int count, Times& t) {
  fs::path drive_c = work / "c";
  fs::remove_all(drive_c);
  fs::create_directories(drive_c);
  std::string install = "unset COMSPEC; DOS_DRIVE_A=" + quoted(media.string()) + " DOS_DRIVE_C=" +
                        quoted(drive_c.string()) + " " + quoted(o.install) + " 'c:\\pkg' <" +
                        quoted((work / "enter").string()) + " >/dev/null";
  t.install = timed(install);
  if (t.install < 0 || files_in(drive_c / "pkg") != static_cast<std::size_t>(count)) {
    std::cerr << "install_bench: the install of " << count << " files failed: " << install << "\n";
    return false;
  }
  fs::remove_all(drive_c);
  fs::create_directories(drive_c / "pkg");
  std::string cp = "cp -pR " + quoted(media.string() + "/.") + " " + quoted((drive_c / "pkg").string());
  t.cp = timed(cp);
  fs::remove_all(drive_c);
  if (t.cp < 0) {
    std::cerr << "install_bench: " << cp << " failed\n";
    return false;
  }
  return true;
}

// The best of `runs` for each size. The sizes take turns, so that a change
// in the machine's load touches them alike.
bool measure(const Options& o, const fs::path& work, std::vector<Times>& best) {
  std::ofstream(work / "enter", std::ios::binary) << '\r';
  std::vector<fs::path> media;
  for (int n : o.sizes) {
    media.push_back(work / ("media-" + std::to_string(n)));
    make_media(media.back(), n);
  }
  best.assign(o.sizes.size(), Times{});
  for (int run = 0; run < o.runs; ++run) {
    for (std::size_t i = 0; i < o.sizes.size(); ++i) {
      Times t;
      if (!run_once(o, work, media[i], o.sizes[i], t)) return false;
      if (run == 0 || t.install < best[i].install) best[i].install = t.install;
      if (run == 0 || t.cp < best[i].cp) best[i].cp = t.cp;
    }
  }
  return true;
}

bool parse(int argc, char** argv, Options& o) {
  fs::path self = fs::absolute(argv[0]);
  o.install = (self.parent_path() / "install").string();
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    auto value = [&](std::string_view key) { return a.starts_with(key) ? std::string(a.substr(key.size())) : ""; };
    if (a.starts_with("--install=")) {
      o.install = value("--install=");
    } else if (a.starts_with("--dir=")) {
      o.dir = value("--dir=");
    } else if (a.starts_with("--runs=")) {
      o.runs = std::atoi(value("--runs=").c_str());
    } else if (a.starts_with("--sizes=")) {
      o.sizes.clear();
      std::string list = value("--sizes=");
      for (std::size_t at = 0; at <= list.size();) {
        std::size_t comma = std::min(list.find(',', at), list.size());
        o.sizes.push_back(std::atoi(list.substr(at, comma - at).c_str()));
        at = comma + 1;
      }
    } else {
      std::cerr << "usage: install_bench [--install=PATH] [--dir=DIR] [--sizes=8000,16000] [--runs=5]\n";
      return false;
    }
  }
  if (o.runs < 1 || o.sizes.size() < 2) {
    std::cerr << "install_bench: at least one run and two sizes\n";
    return false;
  }
  for (int n : o.sizes)
    if (n < 1) {
      std::cerr << "install_bench: a size must be at least 1\n";
      return false;
    }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) return 2;
  if (!fs::exists(o.install)) {
    std::cerr << "install_bench: no install program at " << o.install << "\n";
    return 2;
  }
  fs::path work = o.dir / ("install-bench-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(work);

  std::vector<Times> times;
  bool ok = measure(o, work, times);
  fs::remove_all(work);
  if (!ok) return 1;
  std::printf("%8s %12s %12s %10s\n", "files", "install (s)", "cp -p (s)", "install/cp");
  for (std::size_t i = 0; i < times.size(); ++i)
    std::printf("%8d %12.3f %12.3f %10.2f\n", o.sizes[i], times[i].install, times[i].cp,
                times[i].install / times[i].cp);

  // Each size against the first: the time should grow as the files do.
  int worst = 0;
  for (std::size_t i = 1; i < times.size(); ++i) {
    double files = static_cast<double>(o.sizes[i]) / o.sizes[0];
    double ratio = times[i].install / times[0].install;
    double allowed = ratio_limit / 2 * files;  // 2.2 for twice the files
    std::printf("%d files take %.2f times as long as %d (%.1f times the files; at most %.2f): %s\n", o.sizes[i], ratio,
                o.sizes[0], files, allowed, ratio <= allowed ? "met" : "MISSED");
    if (ratio > allowed) worst = 1;
  }
  return worst;
}

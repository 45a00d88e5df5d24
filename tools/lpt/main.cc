// lpt: turns a printer stream saved earlier (LPT1=FILE, or a listing printed
// to a file on a DOS PC) into what today's printers and screens take.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/output_file.h"
#include "platform/text/codepage.h"
#include "platform/print/print_output.h"
#include "platform/program/program_info.h"
#include "platform/process/signals.h"
#include "platform/text/shown_text.h"
#include "platform/text/message_output.h"
#include "platform/program/host_text.h"
#include "platform/files/dos_name.h"
#include "platform/files/host_path.h"

namespace {

// A Windows build without cairo makes no PDF (platform/print): its help
// then offers none.
std::string usage_text() {
  return platform::pdf_made() ? "usage: lpt [--codepage 437|850] pdf IN|- OUT|-\n"
                                "       lpt [--codepage 437|850] text IN|-\n"
                              : "usage: lpt [--codepage 437|850] text IN|-\n";
}

std::string help_text() {
#ifdef _WIN32
  const char* paper = "PAPERSIZE or the user's locale";
#else
  const char* paper = "PAPERSIZE, /etc/papersize or the locale";
#endif
  std::string pdf = platform::pdf_made() ? std::string("  pdf IN OUT   a PDF, one page for each page of the form, on the paper of\n"
                                                       "               ") +
                                               paper + " (A4 or Letter)\n"
                                         : "";
  std::string streams = platform::pdf_made()
                            ? "IN or OUT - is standard input or output (a PDF is not written to a\n"
                              "terminal). OUT is replaced only once the whole PDF is written. The code page\n"
                            : "IN - is standard input. The code page\n";
  return "Renders a printer stream of the package (such as one saved with LPT1=FILE)\n"
         "as the package's printer printed it: 80 columns at 10 an inch, 6 lines an\n"
         "inch, 66 lines a page, the code page's characters.\n"
         "\n" +
         pdf +
         "  text IN      plain text in the locale's encoding, on standard output,\n"
         "               lines ending in a line feed\n"
         "\n" +
         streams +
         "is 437 unless HOLV_CODEPAGE=850 or --codepage says otherwise. Line feed,\n"
         "carriage return, form feed and tab work as on the printer; other control\n"
         "bytes, and the byte after an ESC, print nothing.\n"
         "\n"
         "Exit codes: 0 done, 1 a file could not be read or written, 2 usage.\n";
}

// The usage as the program was started (main sets it).
std::string named_usage;

// One line on standard error; the file names and arguments in it are the
// user's, and may hold any byte.
void complain(const std::string& what) { platform::write_text(stderr, "lpt: " + platform::shown_text(what) + "\n"); }

int usage_error(const std::string& why) {
  complain(why);
  platform::write_text(stderr, named_usage);
  return 2;
}

// Copies the whole input into the output; returns the exit code.
int convert(std::FILE* in, const std::string& in_name, platform::PrintOutput& out, const std::string& out_name) {
  if (!out.failure().empty()) {
    complain(out_name + ": " + out.failure());
    if (in != stdin) std::fclose(in);
    return 1;
  }
  std::vector<unsigned char> buffer(65536);
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0 && out.failure().empty())
    for (std::size_t i = 0; i < n; ++i) out.put(buffer[i]);
  bool read_failed = std::ferror(in);
  int read_errno = errno;
  if (in != stdin) std::fclose(in);
  if (read_failed) {
    // The output is left unfinished: a file written aside goes.
    complain(in_name + ": cannot read it: " + std::strerror(read_errno));
    return 1;
  }
  if (!out.finish()) {
    complain(out_name + ": " + out.failure());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::utf8_arguments(argc, argv);
  platform::dos_name_text(platform::DosNameText::utf8);  // names come from the command line
  named_usage = platform::named_usage(usage_text(), "lpt", platform::program_name(argv[0], "lpt"));
  // A file-size limit is a failed write with its reason, not a silent end.
  platform::signals_ignore_file_size_limit();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--version") {
    std::fputs(platform::version_line("lpt").c_str(), stdout);
    return 0;
  }
  for (const std::string& a : args)
    if (platform::asks_help(a)) {
      std::fputs(named_usage.c_str(), stdout);
      std::fputs(help_text().c_str(), stdout);
      return 0;
    }

  platform::CodePageSetting setting = platform::codepage_from_environment();
  if (!args.empty() && args[0] == "--codepage") {
    if (args.size() < 2) return usage_error("--codepage needs 437 or 850");
    auto page = platform::parse_codepage(args[1]);
    if (!page) return usage_error("--codepage " + args[1] + ": the code page must be 437 or 850");
    setting = {*page, ""};
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return usage_error("say pdf or text");
  const std::string& what = args[0];
  if (what != "pdf" && what != "text") return usage_error("unknown command '" + what + "'");
  std::size_t wanted = what == "pdf" ? 3 : 2;
  if (args.size() != wanted)
    return usage_error(what + (what == "pdf" ? " takes IN and OUT" : " takes IN"));
  for (std::size_t i = 1; i < args.size(); ++i)
    if (args[i].empty() || (args[i].size() > 1 && args[i][0] == '-'))
      return usage_error("'" + args[i] + "' is not a file name (- is standard input or output)");
  if (!setting.error.empty()) {
    complain(setting.error);
    return 2;
  }

  // The input first: nothing is made for an input that is not there.
  const std::string& in_name = args[1];
  std::FILE* in = in_name == "-" ? stdin : platform::host_fopen(in_name, "rb");
  if (!in) {
    const int err = errno;
    complain(in_name + ": cannot open it: " + std::strerror(err));
    return 1;
  }
  std::unique_ptr<platform::PrintOutput> out;
  std::string out_name = "standard output";
  if (what == "text") {
    out = platform::standard_output(platform::OutputForm::text, setting.page);
  } else if (args[2] == "-") {
    out = platform::standard_output(platform::OutputForm::pdf, setting.page);
  } else {
    out_name = args[2];
    // The saved stream must survive its own PDF.
    std::vector<std::string> inputs;
    inputs.push_back(in_name != "-" ? in_name : platform::standard_input_path);
    out = platform::pdf_file_output(args[2], setting.page, inputs);
  }
  return convert(in, in_name, *out, out_name);
}

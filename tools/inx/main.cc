// inx: looks inside index files, checks them, makes them, and runs scripts
// of library calls.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/files/dos_name.h"
#include "platform/program/program_info.h"
#include "platform/process/signals.h"
#include "platform/text/shown_text.h"
#include "platform/program/host_text.h"
#include "tools/inx/inx.h"

namespace {

// Turns a command line into one call of a command's function and its result into the exit code. A
// constant table ties each command word to its function, usage line and help text, and both the
// lookup and the printed help read that table, so one new entry makes a command runnable and
// documented. Control starts in main, which prepares the arguments and the program's name, answers
// version and help requests itself, then hands the remaining words to the chosen function. The
// name is shared state that must be set before usage text is printed. Except for script, a
// command's code then passes through a final check of standard output.
struct Command {
  const char* name;
  // Receives only the words after the command name; the int it returns becomes the process exit
  // code, unless the check of standard output changes a 0 to 1.
  int (*run)(const inx::Args&);
  // Has to start with the literal word inx, because usage_of puts "usage: " before it and asks for
  // that word to be exchanged for the name the program was started by.
  const char* usage;
  // Ends with its own newline, since the printf calls that show it add none.
  const char* help;
};

// The order here is the order in which the general help lists the commands. The words help and
// --version are absent because main handles them before it searches the table.
const Command commands[] = {
    {"create", inx::run_create, "inx create FILE DUPS",
     "Creates FILE as an empty index (truncating an existing one). DUPS is 1 when\n"
     "equal keys may be stored, 0 when not; it is not kept in the file and is\n"
     "given again to every program that opens it.\n"},
    {"build", inx::run_build, "inx build FILE DUPS  < ENTRIES",
     "Makes FILE from the lines of standard input, each KEY, a tab and a signed\n"
     "decimal ADDRESS. KEY is written in double quotes as in scripts (see\n"
     "inx script --help) when it starts with a double quote, else taken as it is.\n"
     "Empty lines are skipped. A line that is malformed, or that the library\n"
     "refuses (an equal key with DUPS 0), is reported on standard error with its\n"
     "line number and the rest go in. The file is built under a temporary name\n"
     "beside FILE (.NAME.inx-XXXXXXXXXXXX.tmp) and renamed over FILE once\n"
     "complete, so an existing FILE is replaced whole or not at all (through a\n"
     "link, the file it leads to); SIGINT, SIGTERM or SIGHUP\n"
     "stop the build between insertions and leave FILE as it was. Exit code 0\n"
     "when every line went in, 1 when some were refused or FILE cannot be\n"
     "replaced, 2 for a bad command line.\n"},
    {"dump", inx::run_dump, "inx dump FILE",
     "Shows the header and every node of FILE in file order: position, used,\n"
     "leftmost, and each entry's offset, key, address and right child; released\n"
     "nodes with their link; then the free list. Damage is shown where it is met\n"
     "(lines starting with '!'); the file is only read. Exit code 0 when shown,\n"
     "1 when FILE is shorter than the header, 2 when it cannot be read.\n"},
    {"list", inx::run_list, "inx list FILE",
     "Lists every entry of FILE in key order, one a line: the key in double\n"
     "quotes (as in scripts) and the data address. Exit code 0; 1 when the file\n"
     "is damaged (what can be reached is still listed); 2 when it cannot be read.\n"},
    {"check", inx::run_check, "inx check FILE [--dups 0|1]",
     "Checks FILE against the rules of a sound index: keys in order, every leaf at\n"
     "the depth the header gives, node fill and entries, positions, the free list,\n"
     "every node reached once, the file's length. Prints one line per problem and\n"
     "exits with 1, or prints a summary and exits with 0 when the file is sound;\n"
     "2 when it cannot be read. --dups 0 also requires keys to be distinct (the\n"
     "default, 1, allows equal keys as a DUPS 1 file holds them).\n"},
    {"script", inx::run_script, "inx script  < SCRIPT",
     "Runs library calls from standard input, one a line, printing one line for\n"
     "each; blank lines and lines starting with # print nothing. Each line starts\n"
     "with a handle name, which owns one index file handle and one key record for\n"
     "the whole script:\n"
     "  H create PATH DUPS | H open PATH DUPS     prints the result\n"
     "  H close | H first | H last                prints the result\n"
     "  H flush                                   prints ok\n"
     "  H next | H prev                           prints RECORD\n"
     "  H find KEY | H locate KEY                 prints RECORD\n"
     "  H find_entry KEY ADDR | H insert KEY ADDR | H delete KEY ADDR\n"
     "                                            prints RECORD\n"
     "RECORD is the result and the record after the call: key, address, right,\n"
     "e.g. 1 \"SMITH\" 200 -1. KEY is in double quotes: \\\" and \\\\ for those two\n"
     "characters, \\xHH for any byte, other bytes 0x20 to 0x7E as they are; at most\n"
     "24 bytes, no NUL. A line that cannot be parsed or run (a call on a handle\n"
     "that is not open, create or open on one that is, DUPS other than 0 or 1)\n"
     "stops the script with a message naming the line and exit code 2; files left\n"
     "open are not written back. A fatal library error ends it with exit code 1.\n"
     "At the end of the input, handles still open are closed (written back) and\n"
     "named on standard error, exit code 2. SIGINT, SIGTERM and SIGHUP are taken\n"
     "between calls: the open handles are closed, then the program ends by the\n"
     "signal. A write to standard output that fails (a reader gone) stops it\n"
     "the same way, with a message and exit code 1.\n"},
    {"salvage", inx::run_salvage, "inx salvage FILE OUT [--dups 0|1]",
     "Gathers every (key, address) pair from every node of FILE that is not\n"
     "released (leftmost -2), each pair once, and builds them into OUT, a new\n"
     "sound index; for a file whose writer was interrupted, whose root in the\n"
     "header is older than its nodes. The tree, the header and the free list of\n"
     "FILE are not followed, and FILE is only read. Prints the pairs found, kept\n"
     "and dropped as repeats. --dups 0 keeps one address of each key (the others\n"
     "are named on standard error); the default, 1, keeps equal keys.\n"
     "It cannot tell an entry deleted just before the interruption, still in a\n"
     "node written earlier, from a live one: such entries come back. Nor can it\n"
     "tell two equal pairs of a DUPS 1 file from one pair met twice: they are\n"
     "kept once. Entries that lived only in the writer's memory, or only in a\n"
     "node released just before the interruption, are not in the file to find.\n"
     "Exit code 0 when OUT is written, 1 when it cannot be, 2 for a bad command\n"
     "line or a FILE that cannot be read.\n"},
};

// Compares the whole word, case included, so "dump" matches but "Dump" or "dum" does not. The
// result points into the constant table and stays valid for the whole run; the caller must test it
// for null.
const Command* find_command(std::string_view name) {
  for (const Command& c : commands)
    if (name == c.name) return &c;
  return nullptr;
}

// The program's name as it was started (main sets it), and a command's usage
// line with it.
std::string own_name = "inx";
// named_usage is given a line with the "usage: " prefix, which is then cut off again: those are 7
// characters, hence substr(7). Callers write their own heading or indentation instead. Changing
// the prefix means changing the 7 too.
std::string usage_of(const Command& c) { return platform::named_usage(std::string("usage: ") + c.usage, "inx", own_name).substr(7); }

// The stream is a parameter because the same text serves as an answer on standard output and as an
// error message on standard error.
void overview(std::FILE* out) {
  std::fprintf(out,
               "Usage: %s COMMAND ARGUMENTS...\n"
               "Looks inside, checks, makes and drives the package's index files.\n\n",
               own_name.c_str());
  // The string returned by usage_of is a temporary that lives until the end of this full
  // expression, so its c_str() is still valid while fprintf reads it.
  for (const Command& c : commands) std::fprintf(out, "  %s\n", usage_of(c).c_str());
  std::fputs("\n'inx help COMMAND' or 'inx COMMAND --help' tells more about one command.\n", out);
}


}  // namespace

namespace {

// The report on standard output is checked at its end: one that did not
// reach it (a full disk, a closed pipe) is one line and exit code 1.
int checked_report(const char* command, int code) {
  // Cleared so that a value left by some earlier, unrelated call is not reported as the reason for
  // a failed flush.
  errno = 0;
  bool failed = std::fflush(stdout) != 0;
  // Saved at once, because the library calls below may change errno.
  int err = errno;
  // The flush alone is not enough: an earlier write may have failed and left little or nothing to
  // flush now. The stream's error flag remembers that, but not the reason, so err may be 0 and the
  // message falls back to "a write failed".
  if (!failed && !std::ferror(stdout)) return code;
  std::fprintf(stderr, "inx %s: standard output: %s\n", command, err ? std::strerror(err) : "a write failed");
  // A command's own failure code is kept: 0 becomes 1, while a 2 for an unreadable file stays 2.
  return code == 0 ? 1 : code;
}

}  // namespace

// The order of the tests matters: version and help requests come before the table search, and a
// help request among a command's arguments comes before the command is run.
int main(int argc, char** argv) {
  // Comes before argv is first read, so the program name, the command word and the arguments below
  // are all taken after this call.
  platform::utf8_arguments(argc, argv);
  platform::dos_name_text(platform::DosNameText::utf8);  // names come from the command line
  // Set before the first branch that can print usage, since even a call without arguments shows
  // this name.
  own_name = platform::program_name(argv[0], "inx");
  // A file-size limit is a failed write with its reason, not a silent end.
  platform::signals_ignore_file_size_limit();
  // Beyond this point argv[1] exists, which the lines below rely on.
  if (argc < 2) {
    overview(stderr);
    return 2;
  }
  std::string_view name = argv[1];
  if (name == "--version") {
    std::fputs(platform::version_line("inx").c_str(), stdout);
    return 0;
  }
  if (platform::asks_help(name) || name == "help") {
    // Only the word help looks at a second word: "inx help dump" explains dump, while "inx help"
    // and "inx --help dump" both print the general list.
    if (name == "help" && argc > 2) {
      const Command* c = find_command(argv[2]);
      if (!c) {
        std::fprintf(stderr, "inx: no command %s\n", platform::shown_text(argv[2]).c_str());
        return 2;
      }
      std::printf("Usage: %s\n%s", usage_of(*c).c_str(), c->help);
      return 0;
    }
    overview(stdout);
    return 0;
  }
  const Command* c = find_command(name);
  if (!c) {
    std::fprintf(stderr, "inx: unknown command %s (inx --help lists them)\n", platform::shown_text(argv[1]).c_str());
    return 2;
  }
  // Skips the program name and the command word, so "inx dump a.inx" passes just "a.inx". With
  // argc at least 2 the range is valid, and it is empty when nothing follows the command.
  inx::Args args(argv + 2, argv + argc);
  // The whole list is searched before anything runs, so "inx create FILE 0 --help" prints help and
  // leaves FILE untouched, wherever the request stands.
  for (const std::string& a : args)
    if (platform::asks_help(a)) {
      std::printf("Usage: %s\n%s", usage_of(*c).c_str(), c->help);
      return 0;
    }
  int code = c->run(args);
  // inx script checks its own output line by line.
  return name == "script" ? code : checked_report(c->name, code);
}

// club: keeps a club's member files for the package: made from a member
// list, merged with a changed one, changed one member at a time, checked,
// exported back to a spreadsheet and reindexed.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/dos_name.h"
#include "platform/program/program_info.h"
#include "platform/text/message_output.h"
#include "platform/program/command_line.h"
#include "platform/process/signals.h"
#include "platform/text/shown_lines.h"
#include "platform/text/shown_text.h"
#include "platform/program/host_text.h"
#include "tools/club/commands.h"
#include "tools/club/import.h"

namespace {

// Ends in a newline and names the program as plain "club"; main runs it through
// platform::named_usage, and the result in named_usage is what gets printed, not this array.
const char usage[] =
    "usage: club import [--remove-missing] [--dry-run] [OPTIONS] MEMBERS.CSV DIR\n"
    "       club export [OPTIONS] DIR [FILE|-]\n"
    "       club add [OPTIONS] DIR NUMBER SURNAME [FIELD=VALUE ...]\n"
    "       club set [OPTIONS] DIR NUMBER FIELD=VALUE ...\n"
    "       club remove DIR NUMBER\n"
    "       club check [--codepage N] DIR\n"
    "       club reindex [--all-records] [--rekey] [--codepage N] DIR\n"
    "       club recover DIR\n";

// Printed straight after named_usage, so the empty first line is what separates the two. The codes
// and option lists here repeat what usage_error, takes and the loop in run do, and have to be
// changed along with them.
const char help[] =
    "\n"
    "Keeps DIR/members.dta, DIR/number.inx and DIR/name.inx, the club's member\n"
    "files, in step with a member list kept in a spreadsheet (CSV).\n"
    "\n"
    "  import    makes the files from MEMBERS.CSV (- for standard input), or\n"
    "            merges it into the files there: members matched by number,\n"
    "            only the texts the list sets are changed, new members added;\n"
    "            members the list lacks stay unless --remove-missing.\n"
    "            --dry-run shows what would be added, changed and removed.\n"
    "  export    writes every member in name order as CSV (UTF-8) to FILE or\n"
    "            standard output, with the titles import reads.\n"
    "  add       adds one member: FIELD=VALUE gives first name, class, sex,\n"
    "            handicap and index (class and sex are needed).\n"
    "  set       changes texts of one member, FIELD=VALUE each (number= too).\n"
    "  remove    takes one member out of both indexes (the record stays).\n"
    "  check     checks that the three files agree: one line per problem.\n"
    "  reindex   rebuilds both indexes from the records a sound index reaches;\n"
    "            --rekey gives every member the keys of club's rule (below)\n"
    "            instead of the keys found; --all-records takes every record of\n"
    "            members.dta (members removed earlier come back: they are listed).\n"
    "  recover   finishes or undoes a change that was interrupted.\n"
    "\n"
    "The list's header names its columns: number, surname, class (R/Regular or\n"
    "J/Junior) and sex (F/Female/Lady or M/Male/Man) are needed; first name,\n"
    "handicap and index may be given; the usual one-word titles (FirstName,\n"
    "LastName, MemberNo, Gender, HCP, HandicapIndex) are understood.\n"
    "\n"
    "Club's rule for the keys it writes: number.inx is keyed by the number as\n"
    "written; name.inx by the surname, a space and the first name, accents\n"
    "folded, upper-cased, cut to 24 bytes (Müller Hans is MULLER HANS).\n"
    "\n"
    "Options:\n"
    "  --codepage 437|850       the PCs' code page (default HOLV_CODEPAGE, else 437)\n"
    "  --input-encoding utf-8|windows-1252|utf-16\n"
    "                           the list's encoding (default: UTF-16 or UTF-8\n"
    "                           when it is, else Windows-1252)\n"
    "  --translit               writes a character the code page lacks as its\n"
    "                           plain letters (O for Ó) instead of refusing it\n"
    "  --separator ,|;|tab      the list's separator (default: the header's)\n"
    "\n"
    "Every change backs up the old files into DIR/club-backup/YYYYMMDD-HHMMSS-NNN/\n"
    "(the newest 10 whole ones are kept) and puts the new ones in place in one\n"
    "step, keeping each file's mode, owner, group and ACL.\n"
    "Exit codes: 0 done (check: sound), 1 refused or failed (check: problems),\n"
    "2 usage (check: the files cannot be read).\n";

// One table serves all the commands; the flag says whether a value follows. A new option needs an
// entry here, a line in takes and a branch in run's loop: without the line in takes every command
// refuses it, and without the branch it is accepted and does nothing.
const platform::OptionSpec option_specs[] = {
    {"help", false, 'h'},      {"remove-missing", false}, {"dry-run", false},     {"codepage", true},
    {"input-encoding", true}, {"translit", false},       {"separator", true},    {"all-records", false},
    {"rekey", false},
};

// The usage as the program was started (main sets it).
std::string named_usage = usage;

// Gives every misuse the same ending: the message if there is one, the usage, and exit code 2. It
// writes to std::cerr itself, past the escaping streams run sets up later, so a message that
// quotes an argument is put through shown_text here.
int usage_error(const std::string& message) {
  if (!message.empty()) std::cerr << "club: " << platform::shown_text(message) << "\n";
  std::cerr << named_usage;
  return 2;
}

// Which options each command takes.
bool takes(std::string_view command, std::string_view option) {
  // Written as exclusions, unlike the lines below, so a command added to the program takes
  // --codepage unless it is named here.
  if (option == "codepage") return command != "remove" && command != "recover";
  if (option == "input-encoding" || option == "translit") return command == "import" || command == "add" || command == "set";
  if (option == "separator") return command == "import" || command == "export";
  if (option == "remove-missing") return command == "import";
  if (option == "dry-run") return command == "import";
  if (option == "all-records" || option == "rekey") return command == "reindex";
  return false;
}

// The report on standard output is checked at its end: one that did not
// reach it (a full disk, a closed pipe) is one line and exit code 1. What
// was done stays done, and the line says so.
int checked_report(int code, const std::string& done) {
  // Cleared so that a value left by some earlier call is not given as the reason the flush failed.
  errno = 0;
  std::cout.flush();
  // A stream that had already failed may not try to write again in flush, which leaves errno at 0;
  // then the number export_write_error gives is used, and if that is 0 too the line just says "a
  // write failed".
  int err = errno ? errno : club::export_write_error();
  // The state of the stream decides, not errno: a number set while the stream is still good is
  // ignored.
  if (std::cout) return code;
  std::cerr << "club: standard output: " << (err ? std::strerror(err) : "a write failed")
            << (code == 0 && !done.empty() ? "; " + done : std::string()) << "\n";
  // Only success is turned into 1. A code that already tells of a failure is kept, so a check that
  // ended with 2 still ends with 2.
  return code == 0 ? 1 : code;
}

// Declared ahead because main stands between two blocks of the unnamed namespace; both blocks are
// one namespace within a source file, so the definition below is this function.
int run(const std::string& command, int argc, char** argv);

}  // namespace

// Sets up process-wide state before any work: arguments, file name text, output, the usage's
// program name and the signals. Then it hands over to run and passes the exit code through
// checked_report.
int main(int argc, char** argv) {
  // Comes first because the program name, the command and all the operands are read from argv
  // afterwards.
  platform::utf8_arguments(argc, argv);
  platform::dos_name_text(platform::DosNameText::utf8);  // names come from the command line
  platform::text_streams_through_write_text();
  named_usage = platform::named_usage(usage, "club", platform::program_name(argv[0], "club"));
  // A file-size limit is a failed write with its reason, not a silent end.
  platform::signals_ignore_file_size_limit();
  // A reader that went away (club check DIR | head) is a failed write with
  // its one line too, not an end by a signal in the middle of a change.
  platform::signals_ignore_broken_pipe();
  if (argc >= 2) {
    std::string command = argv[1];
    // Decides only the wording used when the report is lost; what the command does is settled in
    // run.
    bool changes = command == "add" || command == "set" || command == "remove" || command == "reindex" ||
                   command == "recover" || command == "import";
    // Looks at the raw arguments because this text is made before run parses the command line. A
    // dry run changes nothing, so it must not claim that a change stands.
    for (int i = 2; i < argc; ++i)
      if (std::string_view(argv[i]) == "--dry-run") changes = false;
    std::string done = changes ? "the change stands (its report was lost)" : "";
    if (command == "export" && argc >= 4 && std::string_view(argv[argc - 1]) != "-")
      done = "the file was written (the report was lost)";
    // run has returned, and its own output streams are gone, before checked_report starts and
    // flushes std::cout.
    return checked_report(run(command, argc, argv), done);
  }
  // With no command run prints the usage to std::cerr alone, so there is no report on standard
  // output to check.
  return run("", argc, argv);
}

namespace {

// Works from the general to the particular: the command's name, then the options, then the number
// of operands, and only then the call into club. Misuse found on the way returns 2 before any club
// file is touched; otherwise the called function's code is returned.
int run(const std::string& command_name, int argc, char** argv) {
  if (argc < 2) return usage_error("");
  const std::string& command = command_name;
  if (command == "--version") {
    std::cout << platform::version_line("club");
    return 0;
  }
  if (platform::asks_help(command)) {
    std::cout << named_usage << help;
    return 0;
  }
  // Must stay in step with the branches at the end of this function. recover has no test of its
  // own there, so a name added here without a branch would run recover.
  const std::string_view commands[] = {"import", "export", "add", "set", "remove", "check", "reindex", "recover"};
  // Tells an option put before the command, as in "club --dry-run import", from a mistyped name.
  // For an empty command, command[0] is the terminating null character, so reading it is allowed
  // and the second message is chosen.
  if (std::find(std::begin(commands), std::end(commands), command) == std::end(commands))
    return usage_error(command[0] == '-' ? "the command comes first" : "no command " + command);

  // Parsing starts at index 2, past the program and the command.
  platform::ParsedCommandLine line = platform::parse_command_line(argc, argv, 2, option_specs);
  if (!line.error.empty()) return usage_error(line.error);

  // ImportOptions extends ListOptions, so one object can be filled here whichever command was
  // given.
  club::ImportOptions options;
  // An error from the environment is only held here and reported after the loop, which gives
  // --codepage the chance to replace the setting.
  platform::CodePageSetting setting = platform::codepage_from_environment();
  bool all_records = false, rekey = false;
  for (const auto& [name, value] : line.options) {
    // Handled before takes is asked, since takes has no line for help and would refuse it.
    if (name == "help") {
      std::cout << named_usage << help;
      return 0;
    }
    if (!takes(command, name)) return usage_error("club " + command + " takes no --" + name);
    if (name == "codepage") {
      std::optional<platform::CodePage> page = platform::parse_codepage(value);
      if (!page) return usage_error("--codepage must be 437 or 850, not " + value);
      setting.page = *page;
      // An explicit page outranks the environment: with an unusable HOLV_CODEPAGE, --codepage 850
      // still goes through.
      setting.error.clear();
    } else if (name == "input-encoding") {
      std::string v;
      // Makes the names case-blind, so UTF-8 and utf-8 are the same. The cast is needed because
      // tolower is undefined for a negative char, which a non-ASCII byte can be.
      for (char c : value) v += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (v == "utf-8" || v == "utf8")
        options.encoding = club::ListEncoding::utf8;
      else if (v == "windows-1252" || v == "cp1252" || v == "windows1252")
        options.encoding = club::ListEncoding::windows1252;
      else if (v == "utf-16" || v == "utf16")
        options.encoding = club::ListEncoding::utf16;
      else
        return usage_error("--input-encoding must be utf-8, windows-1252 or utf-16, not " + value);
    } else if (name == "separator") {
      // Signs such as ; and a tab are awkward to type in a shell, hence the words. The last form
      // for a tab is a backslash and a t, as they arrive when the shell does not turn them into
      // one.
      if (value == "," || value == "comma")
        options.separator = ',';
      else if (value == ";" || value == "semicolon")
        options.separator = ';';
      else if (value == "tab" || value == "\t" || value == "\\t")
        options.separator = '\t';
      else
        return usage_error("--separator must be , ; or tab, not " + value);
    } else if (name == "translit") {
      options.translit = true;
    } else if (name == "remove-missing") {
      options.remove_missing = true;
    } else if (name == "dry-run") {
      options.dry_run = true;
    } else if (name == "all-records") {
      all_records = true;
    } else if (name == "rekey") {
      rekey = true;
    }
  }
  if (!setting.error.empty()) return usage_error(setting.error);
  options.page = setting.page;
  const std::vector<std::string>& args = line.operands;
  // Both bounds are included, so count_is(2, 2) means exactly two operands.
  auto count_is = [&](std::size_t least, std::size_t most) { return args.size() >= least && args.size() <= most; };

  // Messages and reports name directories, files and members as the user
  // and the club's files give them: each of their lines is shown with its
  // controls escaped. A list exported to standard output goes past.
  platform::ShownLines shown_out(std::cout), shown_err(std::cerr);
  // Declared after the buffers they write through, so they are destroyed before them; keep that
  // order.
  std::ostream out(&shown_out), err(&shown_err);

  if (command == "import") {
    if (!count_is(2, 2)) return usage_error("club import takes MEMBERS.CSV and DIR");
    return club::import_club(args[0], args[1], options, out, err);
  }
  if (command == "export") {
    // A FILE left out means the same as "-". The CSV then goes to std::cout unescaped, while an
    // export into a file gets the escaping stream for its report.
    if (!count_is(1, 2)) return usage_error("club export takes DIR and an optional FILE");
    const std::string file = args.size() == 2 ? args[1] : "-";
    return club::export_club(args[0], file, options, file == "-" ? std::cout : out, err);
  }
  if (command == "add") {
    // Has no upper limit: everything from the fourth operand on is passed as FIELD=VALUE. Three
    // operands alone get past this test, and which fields are needed is left to add_member.
    if (args.size() < 3) return usage_error("club add takes DIR, NUMBER, SURNAME and FIELD=VALUE for the rest");
    return club::add_member(args[0], args[1], args[2], {args.begin() + 3, args.end()}, options, out, err);
  }
  if (command == "set") {
    // Three is the least that changes something: "club set DIR 1130 handicap=17" passes one field,
    // taken from the third operand on.
    if (args.size() < 3) return usage_error("club set takes DIR, NUMBER and at least one FIELD=VALUE");
    return club::set_member(args[0], args[1], {args.begin() + 2, args.end()}, options, out, err);
  }
  if (command == "remove") {
    if (!count_is(2, 2)) return usage_error("club remove takes DIR and NUMBER");
    return club::remove_member(args[0], args[1], options, out, err);
  }
  if (command == "check") {
    if (!count_is(1, 1)) return usage_error("club check takes DIR");
    return club::check_club(args[0], options, out, err);
  }
  if (command == "reindex") {
    if (!count_is(1, 1)) return usage_error("club reindex takes DIR");
    // all_records and rekey travel as separate arguments because ImportOptions has no members for
    // them.
    return club::reindex_club(args[0], all_records, rekey, options, out, err);
  }
  // Only recover is left here, as the name was checked against the list above and every other
  // command has returned.
  if (!count_is(1, 1)) return usage_error("club recover takes DIR");
  return club::recover_club(args[0], out, err);
}

}  // namespace

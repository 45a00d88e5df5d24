// install: puts the package from its distribution media (drive A:) into the
// directory named on the command line, through the command interpreter.

#include <array>
#include <cstdio>
#include <optional>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/console/command.h"
#include "platform/console/console.h"
#include "platform/files/dos_name.h"
#include "platform/program/program_info.h"
#include "platform/program/host_text.h"
#include "platform/text/message_output.h"
#include "platform/text/shown_text.h"

namespace {

using platform::console_write;

// Checks the command line, asks for one key and then runs four command lines with the target
// appended to each, judging the run by the copy line alone. main sets the order: help and version
// are answered first, then the media and the target are checked with exit status 1 before any
// command runs, then the user confirms. The result that run_commands keeps goes to incomplete,
// where an empty string means success and leads to the completion box. Any other text is printed
// as the reason, with exit status 3.
constexpr std::array<std::string_view, 9> instructions = {
    "You are about to install Holvane from a distribution diskette.\n\n",
    "If you have the holvset.zip file, just unzip it.. Do not use this process.\n\n",
    "This install program should be used as follows:\n",
    "    By entering at a DOS prompt:\n",
    "      'a:INSTALL c:\\holv'\n",
    "       where 'c:\\holv' directory which will contain this software.\n",
    "       Note:You must include the '\\' character in the directory name.\n\n",
    "The install program will copy all files from the A: disk to the\n",
    "directory of your choice.  The recommended directory is \\holv. \n\n",
};

// The instructions, refusals, confirmation and box have their own copies in install_cases.h, which
// the tests compare byte for byte, so a change of wording has to be made in both places.
constexpr std::string_view no_argument = "\n\nYou must include the subdirectory as described above.. Try again..\n";
constexpr std::string_view no_backslash = "\n\nYou must include the '\\' character as above.. Try again..\n";
// Given just when an outside interpreter is set; the built-in one accepts a name such as c:\a&b;c
// d.
constexpr std::string_view not_plain =
    "\n\nThe directory name may not hold blanks or any of & | < > ^ \" % ; , =.. Try again..\n";

constexpr std::string_view confirm_ok = "If this is ok.. Press the 'ENTER' key to begin the installation\n";
constexpr std::string_view confirm_not_ok = "If this is NOT ok.. press any key but the 'ENTER' key\n";

// Carriage return. A line feed (10) is a different key and declines, which matters when the input
// is piped.
constexpr int enter_key = 13;

// Each prefix keeps its trailing space because the target is appended directly: "copy a:*.* " and
// c:\holv give "copy a:*.* c:\holv". copy_command holds the position of the copy line, so the two
// must change together.
constexpr std::array<std::string_view, 4> command_prefixes = {"md ", "cd ", "copy a:*.* ", "cd "};

// The last border has 46 stars where the other two have 47; a test pins both widths.
constexpr std::array<std::string_view, 7> completion_box = {
    "***********************************************\n",
    "*          Installation Complete              *\n",
    "***********************************************\n",
    "* You  should  now  configure  the system for *\n",
    "* your 'home' golf course..  This can be done *\n",
    "* by entering the command 'CONFIG' right now. *\n",
    "**********************************************\n",
};

// The installed copy does not know where the media is.
constexpr std::string_view no_media =
    "\nName the distribution media first: DOS_DRIVE_A=/media/USB-STICK holvane-install 'C:\\HOLV'\n";

constexpr std::string_view usage =
    "Usage: install 'X:\\DIRECTORY'\n"
    "Copies every file of drive A: into DIRECTORY: shows what it will do, waits\n"
    "for the Enter key (any other key ends it with nothing done), then runs\n"
    "\"md\", \"cd\", \"copy a:*.*\" and \"cd\" with DIRECTORY. The name must hold a\n"
    "backslash; quote it for the shell.\n"
    "\n"
    "Drive X: is the directory in DOS_DRIVE_X; A: is by default the folder of\n"
    "this program (an installed copy has none: name the media in DOS_DRIVE_A),\n"
    "C: your home directory. With COMSPEC set, the commands go to\n"
    "that interpreter, run as: $COMSPEC /c LINE.\n"
    "\n"
    "Each file of A: is copied under its own name into DIRECTORY; a name that\n"
    "holds '/', '\\', ':' or a control character, a second name that differs\n"
    "from another only in case, and a link that leads nowhere, loops or leads\n"
    "to a directory are reported and not copied.\n"
    "\n"
    "Exit status: 0 when installed or declined, 1 when the name is refused,\n"
    "3 when the installation did not complete: not every file of A: was copied\n"
    "into DIRECTORY (with COMSPEC: its copy line failed).\n";

void show_instructions() {
  for (std::string_view text : instructions) console_write(text);
}

// The name a refusal gives, or nothing when the target can be used.
std::string_view refusal(int argc, char** argv) {
  // Comes first because argv[1] may be read only when argc is at least 2.
  if (argc < 2) return no_argument;
  std::string_view target = argv[1];
  // One backslash anywhere is enough: a lone "\" passes, while c:holv and c:/holv are refused.
  if (target.find('\\') == std::string_view::npos) return no_backslash;
  // An outside interpreter would take such characters as part of its own
  // syntax and could run something else than the four commands.
  if (platform::command_interpreter_is_external() && !platform::command_text_is_plain(target)) return not_plain;
  // An empty view means accepted. The refusals are views of constants, so the caller can keep them
  // after the return.
  return {};
}

void show_confirmation(std::string_view target) {
  console_write("You have asked to install the program in the ");
  console_write(target);
  console_write(" directory\n");
  console_write(confirm_ok);
  console_write(confirm_not_ok);
}

// Index into command_prefixes, counted from 0: the third line is the copy.
constexpr std::size_t copy_command = 2;

// Runs the four commands, whatever the outcome of each, and returns how the
// copy went: the installation stands or falls by it alone.
platform::CommandResult run_commands(std::string_view target) {
  platform::CommandResult copy;
  // A failed line does not stop the loop. "md" fails when the directory is already there, and the
  // copy into it must still run.
  for (std::size_t i = 0; i < command_prefixes.size(); ++i) {
    platform::CommandResult r = platform::command_run(std::string(command_prefixes[i]) + std::string(target));
    if (i == copy_command) copy = r;
  }
  return copy;
}

// The text that says the installation did not complete, or "" when the
// copy put every file of the media into the target.
std::string incomplete(const platform::CommandResult& copy, std::string_view target) {
  using End = platform::CommandResult::End;
  const std::string lead = "\nThe installation did not complete: ";
  // Not the confirmation's text, which shows the target exactly as typed:
  // this line is the program's own.
  const std::string into = platform::dos_name_shown(target);
  if (copy.copy) {
    const platform::CopyResult& c = *copy.copy;
    switch (c.end) {
      case platform::CopyResult::End::no_target: return lead + "the target could not be reached.\n";
      case platform::CopyResult::End::no_files: return lead + "no file was found on drive A:.\n";
      case platform::CopyResult::End::done: break;
    }
    if (c.not_copied == 0) return {};
    return lead + std::to_string(c.not_copied) + " of " + std::to_string(c.files) + " files were not copied into " +
           into + ".\n";
  }
  switch (copy.end) {
    case End::not_started: return lead + "the command interpreter could not be started.\n";
    case End::killed: return lead + "the copy into " + into + " was ended by signal " + std::to_string(copy.code) + ".\n";
    case End::exited: break;
  }
  if (copy.code == 0) return {};
  return lead + "the copy into " + into + " ended with exit code " + std::to_string(copy.code) + ".\n";
}

void show_completion() {
  platform::console_clear();
  console_write("\n");
  for (std::string_view line : completion_box) console_write(line);
}

}  // namespace

int main(int argc, char** argv) {
  platform::utf8_arguments(argc, argv);
  switch (platform::info_request(argc, argv)) {
    case platform::InfoRequest::help:
      console_write(platform::named_usage(usage, "install", platform::program_name(argv[0], "install")));
      return 0;
    case platform::InfoRequest::version:
      console_write(platform::version_line("install"));
      return 0;
    case platform::InfoRequest::none:
      break;
  }
  platform::console_clear();
  show_instructions();
  if (platform::dos_drive_directory('A').empty()) {
    console_write(no_media);
    return 1;
  }
  if (std::string_view why = refusal(argc, argv); !why.empty()) {
    console_write(why);
    return 1;
  }
  // Its names are in the package's code page, as on DOS; the command line's
  // are UTF-8.
  std::optional<std::string> in_page = platform::dos_name_from_utf8(argv[1]);
  if (!in_page) {
    platform::write_text(stderr, "install: " + platform::shown_text(argv[1]) +
                                     ": a character of it is not in the code page of the package's names; name a "
                                     "directory without it\n");
    return 1;
  }
  std::string_view target = *in_page;
  show_confirmation(target);
  if (platform::console_getch() != enter_key) return 0;
  std::string failure = incomplete(run_commands(target), target);
  if (!failure.empty()) {
    // The interpreter's messages stay on the screen, above the reason.
    console_write(failure);
    return 3;
  }
  show_completion();
  return 0;
}

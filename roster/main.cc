// roster: prints the club's golfers on the printer at LPT1, in the order of
// the name index, for the listing type named on the command line.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "index/index.h"
#include "index/layout.h"
#include "platform/text/codepage.h"
#include "platform/files/dos_name.h"
#include "platform/files/file_lock.h"
#include "platform/print/printer.h"
#include "platform/program/program_info.h"
#include "platform/files/text_stream.h"
#include "platform/program/host_text.h"
#include "roster/listing.h"
#include "roster/member_files.h"
#include "roster/member_record.h"
#include "platform/files/host_path.h"
#include "platform/text/message_output.h"

namespace {

constexpr std::int16_t last_record = 2000;  // the walk visits at most 2001 records
constexpr std::int16_t printer_port = 0;

// The program's state, for the whole run.
std::int16_t listing_type;
std::uint16_t printer_status;  // kept as the service returns it; never read
std::int16_t record_count;
platform::TextStream* member_file;
IndexFile number_index;
IndexFile name_index;
KeyEntry current_key;
MemberRecord member;

const char usage_line[] =
    "usage: roster TYPE   (1 all lady golfers, 2 all men golfers, 3 lady regular members, "
    "4 men regular members, 5 lady junior members, 6 men junior members, 7 all golfers)\n";

const char help_text[] =
    "Prints the club's golfers in name order on the printer, from members.dta,\n"
    "name.inx and number.inx in the current directory.\n"
    "\n"
    "  1  all lady golfers           5  lady junior members\n"
    "  2  all men golfers            6  men junior members\n"
    "  3  lady regular members       7  all golfers\n"
    "  4  men regular members\n"
    "\n"
    "The printer is the environment variable LPT1:\n";

// After the printer's settings, which are the host's.
const char help_end[] =
    "Names are in code page 437, or 850 with HOLV_CODEPAGE=850.\n"
    "Without members.dta, it and both indexes are made empty, unless an index\n"
    "holds entries: then nothing is touched and the run ends with 1.\n"
    "Exit codes: 0 done, 1 the files could not be used, 2 the printer failed or\n"
    "HOLV_CODEPAGE is neither 437 nor 850.\n";

// Every end goes through here: a printer that failed turns a clean end
// into exit code 2.
[[noreturn]] void end_program(int code) {
  // A run that fails leaves a PDF file (pdf:FILE) as it was.
  bool printed = platform::printer_close(code != 0);
  std::exit(code == 0 && !printed ? 2 : code);
}

void printer_init() { printer_status = platform::bios_printer(platform::printer_initialise, 0, printer_port); }

void printer_puts(std::string_view text) {
  for (char c : text) platform::bios_printer(platform::printer_print_character, static_cast<std::uint8_t>(c), printer_port);
}

// Whether an index file holds entries: nodes beyond the header block, or
// entries in the root that the header block holds.
bool holds_entries(const std::string& path) {
  std::error_code ec;
  std::uintmax_t size = std::filesystem::file_size(platform::host_path(path), ec);
  if (ec || size > static_cast<std::uintmax_t>(index_layout::header_size)) return true;
  std::ifstream in(platform::host_path(path), std::ios::binary);
  std::uint8_t root[index_layout::node_used + 2] = {};
  if (!in.read(reinterpret_cast<char*>(root), sizeof root)) return size > 0 && !in.eof();
  return index_layout::used_of(root) != 0;
}

// Why members.dta and its indexes must not be made afresh, or "" when they
// may: emptying an index that holds entries loses them, and a symbolic link
// would have the new file written wherever it points.
std::string why_not_made_afresh() {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::string data = platform::dos_host_name("members.dta").path;
  if (fs::is_symlink(fs::symlink_status(platform::host_path(data), ec))) return "members.dta: a symbolic link to a file that is not there";
  for (const char* name : {"name.inx", "number.inx"}) {
    std::string path = platform::dos_host_name(name).path;
    fs::file_status st = fs::symlink_status(platform::host_path(path), ec);
    std::string why;
    if (!fs::exists(st)) continue;
    if (fs::is_symlink(st))
      why = "is a symbolic link";
    else if (!fs::is_regular_file(st))
      why = "is not a regular file";
    else if (holds_entries(path))
      why = "holds entries";
    if (!why.empty()) return "members.dta: not found, and " + std::string(name) + " " + why;
  }
  return {};
}

// A change of the files by club that did not finish leaves its marker: the
// files may then be a mixture of old and new ones, which is not listed.
void refuse_unfinished_change() {
  platform::HostName marker = platform::dos_host_name(member_files::change_marker);
  std::error_code ec;
  if (marker.error || !std::filesystem::exists(std::filesystem::symlink_status(platform::host_path(marker.path), ec))) return;
  std::printf("The member files are in the middle of a change that did not finish (%s):\n"
              "run `club recover .` in this directory, then list again\n",
              member_files::change_marker);
  end_program(1);
}

void open_member_files() {
  platform::TextOpenResult data = platform::text_open("members.dta", "r+");
  if (data.stream) {
    member_file = data.stream;
    index_open("number.inx", number_index, 0);
    index_open("name.inx", name_index, 1);
    // Checked once the files are open: a change that another program is
    // putting in place holds them until it is whole.
    refuse_unfinished_change();
    return;
  }
  refuse_unfinished_change();
  // Only a data file that is not there is made afresh, and only where that
  // loses nothing: one that exists but cannot be opened keeps its contents
  // and its indexes.
  std::string refusal;
  if (data.error == platform::dos_file_not_found) {
    refusal = why_not_made_afresh();
    if (refusal.empty()) member_file = platform::text_open("members.dta", "w+").stream;
  }
  if (!member_file) {
    std::printf("Unable to open members data file\n");
    if (!refusal.empty()) {
      std::fflush(stdout);
      platform::write_text(stderr, "roster: " + refusal + ": nothing was created\n");
    }
    end_program(1);
  }
  index_create("number.inx", number_index, 0);
  index_create("name.inx", name_index, 1);
}

// Neither the positioning nor the read is checked: bytes not read keep what
// the previous record left there.
void read_member(const KeyEntry& entry) {
  platform::text_seek(*member_file, key_entry_address(entry));
  platform::text_read(*member_file, member.bytes.data(), member.bytes.size());
}

void close_member_files() {
  platform::text_close(member_file);
  member_file = nullptr;
  index_close(number_index);
  index_close(name_index);
}

}  // namespace

int main(int argc, char** argv) {
  platform::utf8_arguments(argc, argv);
  if (argc < 2) {
    std::fputs(platform::named_usage(usage_line, "roster", platform::program_name(argv[0], "roster")).c_str(), stderr);
    return 1;
  }
  switch (platform::info_request(argc, argv)) {
    case platform::InfoRequest::help:
      std::fputs(platform::named_usage(usage_line, "roster", platform::program_name(argv[0], "roster")).c_str(), stdout);
      std::fputs(help_text, stdout);
      std::fputs(platform::printer_settings_help(), stdout);
      std::fputs(help_end, stdout);
      return 0;
    case platform::InfoRequest::version:
      std::fputs(platform::version_line("roster").c_str(), stdout);
      return 0;
    case platform::InfoRequest::none:
      break;
  }

  // Before anything is printed: a code page that is not there is the user's
  // mistake, not the printer's.
  if (platform::CodePageSetting setting = platform::codepage_from_environment(); !setting.error.empty()) {
    platform::write_text(stderr, "roster: " + setting.error + "\n");
    return 2;
  }

  // Two rosters, or a roster printing slowly, never keep each other waiting.
  platform::file_locking(platform::LockingRole::only_reads);
  // A PDF printer must never be written over the club's own files.
  platform::printer_inputs({platform::dos_host_name("members.dta").path, platform::dos_host_name("number.inx").path,
                            platform::dos_host_name("name.inx").path});
  printer_init();
  listing_type = listing_type_from(argv[1]);
  if (const char* header = header_text(listing_type)) printer_puts(header);
  open_member_files();

  key_entry_set_key(current_key, "");
  if (index_locate(current_key, name_index) == -2) end_program(0);
  for (record_count = 0; record_count <= last_record; ++record_count) {
    read_member(current_key);
    std::string line = build_line(member);
    if (passes_filter(listing_type, member)) printer_puts(line + "\n\r");
    if (index_next(current_key, name_index) == -2) break;
  }
  close_member_files();
  end_program(0);
}

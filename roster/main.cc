// roster: prints the club's golfers on the printer at LPT1, in the order of
// the name index, for the listing type named on the command line.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "index/index.h"
#include "platform/dos_name.h"
#include "platform/printer.h"
#include "platform/text_stream.h"
#include "roster/listing.h"
#include "roster/member_record.h"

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
    "The printer is the environment variable LPT1: unset or empty for standard\n"
    "output, a path to append to (such as /dev/usb/lp0), or |COMMAND to pipe into\n"
    "(such as '|lp -o raw'). Without members.dta, it and both indexes are made empty.\n"
    "Exit codes: 0 done, 1 the files could not be used, 2 the printer failed.\n";

// Every end goes through here: a printer that failed turns a clean end
// into exit code 2.
[[noreturn]] void end_program(int code) {
  bool printed = platform::printer_close();
  std::exit(code == 0 && !printed ? 2 : code);
}

void printer_init() { printer_status = platform::bios_printer(platform::printer_initialise, 0, printer_port); }

void printer_puts(std::string_view text) {
  for (char c : text) platform::bios_printer(platform::printer_print_character, static_cast<std::uint8_t>(c), printer_port);
}

void open_member_files() {
  platform::TextOpenResult data = platform::text_open("members.dta", "r+");
  if (data.stream) {
    member_file = data.stream;
    index_open("number.inx", number_index, 0);
    index_open("name.inx", name_index, 1);
    return;
  }
  // Only a data file that is not there is made afresh: one that exists but
  // cannot be opened keeps its contents and its indexes.
  if (data.error == platform::dos_file_not_found) member_file = platform::text_open("members.dta", "w+").stream;
  if (!member_file) {
    std::printf("Unable to open members data file\n");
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
  if (argc < 2) {
    std::fputs(usage_line, stderr);
    return 1;
  }
  if (std::string_view(argv[1]) == "--help") {
    std::fputs(usage_line, stdout);
    std::fputs(help_text, stdout);
    return 0;
  }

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

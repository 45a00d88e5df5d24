// A club's three files from outside, as club check and every change of
// club read them: any bytes give problems that name one of the files, or,
// when there are none, files that agree as the check promises.
//
// The input: two bytes of little-endian length for members.dta, its bytes,
// two for number.inx, its bytes, and the rest for name.inx. A length that
// runs past the input takes what is there; a file whose part is missing is
// not there at all.
#include <map>
#include <string>

#include "fuzz/harness.h"
#include "platform/files/dos_file.h"
#include "testing/memory_files.h"
#include "tools/club/club_files.h"
#include "tools/club/members.h"

namespace {

using fuzzing::fail;
using fuzzing::printable;

// The next part of the input: `long_form` parts carry their length first.
bool take_part(std::string_view& input, bool long_form, std::string& part) {
  if (input.empty()) return false;
  if (!long_form) {
    part = std::string(input);
    input = {};
    return true;
  }
  if (input.size() < 2) return false;
  std::size_t length = static_cast<unsigned char>(input[0]) | static_cast<unsigned char>(input[1]) << 8;
  input.remove_prefix(2);
  part = std::string(input.substr(0, length));
  input.remove_prefix(std::min(length, input.size()));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  testing_support::MemoryFiles memory;
  const char* names[] = {"club/members.dta", "club/number.inx", "club/name.inx"};
  for (int i = 0; i < 3; ++i) {
    std::string part;
    if (take_part(input, i < 2, part)) memory.put(names[i], part);
  }
  platform::UseFileOps use(memory);

  club::ClubFiles files;
  std::string error;
  if (!club::read_club("club", files, error)) fail("members.dta in memory could not be read: " + error);
  if (memory.open_handles() != 0) fail("a file was left open");
  for (auto page : {platform::CodePage::cp437, platform::CodePage::cp850}) {
    std::vector<std::string> problems = club::club_problems(files, page);
    for (const std::string& p : problems)
      if (p.rfind("members.dta: ", 0) != 0 && p.rfind("number.inx: ", 0) != 0 && p.rfind("name.inx: ", 0) != 0)
        fail("a problem that names no file: " + printable(p));
    if (!problems.empty()) continue;

    // Sound: both indexes reach the same records, each once, at record boundaries.
    std::map<std::int32_t, std::string> by_number, by_name;
    for (const club::Entry& e : files.numbers.entries) {
      if (!files.record_boundary(e.address)) fail("an entry off a record boundary in a sound club");
      if (!by_number.emplace(e.address, e.key).second) fail("a record reached twice in a sound club");
    }
    for (const club::Entry& e : files.names.entries)
      if (!by_name.emplace(e.address, e.key).second) fail("a record reached twice by name in a sound club");
    if (by_number.size() != by_name.size()) fail("the indexes of a sound club reach different records");
    for (const auto& [address, key] : by_number) {
      if (!by_name.count(address)) fail("a record of number.inx missing from name.inx in a sound club");
      club::Member m = club::member_of(files.record_at(address));
      if (m.number() != key) fail("a number key that is not the record's number: " + printable(key));
      if (club::name_key(m, page) != by_name[address]) fail("a name key not by club's rule: " + printable(by_name[address]));
    }
  }
  fuzzing::note(std::to_string(files.numbers.entries.size()) + " members");
  return 0;
}

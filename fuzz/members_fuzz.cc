// members.dta from outside, read as the roster reads it: positioned at a
// record's data address, 1238 bytes read through the DOS text stream into
// the one record buffer, the line built and every filter asked.
//
// The input is the data file. The addresses are those of every record, one
// past the end, one that lies inside a record, and a negative one (a
// damaged index can carry any address). Each read must deliver what DOS
// text translation gives (every byte 13 dropped, a byte 26 ends the data
// until the next positioning) and leave the rest of the buffer as the
// record before left it; the line must be laid out from the record's texts
// as the roster lays it out; the filters must agree with each other.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "fuzz/roster_line.h"
#include "platform/files/text_stream.h"
#include "roster/listing.h"
#include "roster/member_record.h"
#include "testing/memory_files.h"

namespace {

using fuzzing::fail;
using fuzzing::expected_line;
using fuzzing::printable;
using fuzzing::text_at;
constexpr std::size_t record_size = member_layout::record_size;

// The stream as DOS text translation defines it, over the raw bytes.
struct ModelStream {
  const std::string* raw;
  std::size_t at = 0;
  bool ended = false;
  std::size_t read(std::uint8_t* out, std::size_t count) {
    std::size_t n = 0;
    while (n < count && !ended && at < raw->size()) {
      auto b = static_cast<std::uint8_t>((*raw)[at++]);
      if (b == 13) continue;
      if (b == 26) {
        ended = true;
        break;
      }
      out[n++] = b;
    }
    return n;
  }
};

// A command-line argument as a C runtime's atoi on a 32-bit int, low 16 bits.
std::int16_t expected_type(const std::string& a) {
  std::size_t i = 0;
  while (i < a.size() && (a[i] == ' ' || (a[i] >= '\t' && a[i] <= '\r'))) ++i;
  bool negative = i < a.size() && a[i] == '-';
  if (i < a.size() && (a[i] == '-' || a[i] == '+')) ++i;
  std::uint64_t v = 0;
  for (; i < a.size() && a[i] >= '0' && a[i] <= '9'; ++i) v = (v * 10 + static_cast<unsigned>(a[i] - '0')) & 0xFFFFFFFFu;
  if (negative) v = (0x100000000u - v) & 0xFFFFFFFFu;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF));
}

void check_filters(const MemberRecord& r) {
  bool pass[10];
  for (int t = 0; t < 10; ++t) pass[t] = passes_filter(static_cast<std::int16_t>(t - 1), r);
  auto p = [&](int type) { return pass[type + 1]; };
  std::string sex = text_at(r, 40), cls = text_at(r, 38);
  if (p(-1) || p(0) || p(8) || !p(7)) fail("a type outside 1 to 7 passed, or type 7 did not");
  if (p(1) != (sex == "F") || p(2) != (sex == "M")) fail("the sex filters disagree with sex \"" + printable(sex) + "\"");
  for (int t = 3; t <= 6; ++t) {
    bool want = p(t % 2 ? 1 : 2) && cls == (t <= 4 ? "R" : "J");
    if (p(t) != want) fail("filter " + std::to_string(t) + " disagrees with class \"" + printable(cls) + "\"");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string raw(reinterpret_cast<const char*>(data), size);
  testing_support::MemoryFiles files;
  platform::UseFileOps use(files);
  files.put("members.dta", raw);

  std::vector<std::int64_t> addresses;
  for (std::size_t a = 0; a <= size; a += record_size) addresses.push_back(static_cast<std::int64_t>(a));
  addresses.push_back(static_cast<std::int64_t>(size + record_size));
  addresses.push_back(-1238);  // refused: the read goes on from where the stream stands
  if (size > 0) addresses.push_back(static_cast<std::int64_t>(data[0]) * 7);
  addresses.push_back(0);

  platform::TextOpenResult opened = platform::text_open("members.dta", "r+");
  if (!opened.stream) fail("members.dta did not open: error " + std::to_string(opened.error));
  ModelStream model{&raw};
  MemberRecord member{}, expected{};
  for (std::int64_t address : addresses) {
    int sought = platform::text_seek(*opened.stream, address);
    if (sought != (address < 0 ? -1 : 0)) fail("seek to " + std::to_string(address) + " gave " + std::to_string(sought));
    if (address >= 0) model = ModelStream{&raw, static_cast<std::size_t>(address)};
    std::size_t got = platform::text_read(*opened.stream, member.bytes.data(), record_size);
    std::size_t want = model.read(expected.bytes.data(), record_size);
    if (got != want || member.bytes != expected.bytes)
      fail("the read at " + std::to_string(address) + " delivered " + std::to_string(got) + " bytes, not " +
           std::to_string(want) + ", or other bytes");

    std::string line = build_line(member);
    std::string line_wanted = expected_line(member);
    if (line != line_wanted) fail("line \"" + printable(line) + "\", not \"" + printable(line_wanted) + "\"");
    check_filters(member);
    std::string argument = text_at(member, 0);
    if (listing_type_from(argument) != expected_type(argument))
      fail("the argument \"" + printable(argument) + "\" read as type " + std::to_string(listing_type_from(argument)));
  }
  if (platform::text_close(opened.stream) != 0) fail("closing members.dta failed");
  if (files.open_handles() != 0) fail("a handle was left open");
  fuzzing::note(std::to_string(size / record_size) + " records, " + std::to_string(addresses.size()) + " reads");
  return 0;
}

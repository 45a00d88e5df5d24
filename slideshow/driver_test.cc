/*
 * Runs the whole show on a fake PC, from mode 13h to the exit code, and checks what it opened,
 * displayed, waited for and wrote. A Show builds a scratch directory with three pictures and hooks
 * the fakes so that their events become one ordered list of tokens; run writes the playlist and
 * calls slideshow_run, and log folds the tokens into a line to compare. A test sets its triggers
 * or failure hooks between building the Show and running it. The driver's results, such as
 * delay_seconds and buffer_segment, are globals, so they are read before another run starts.
 */
#include "slideshow/driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "slideshow/picture.h"
#include "testing/files.h"
#include "testing/gtest/bytes.h"
#include "testing/pc_fakes.h"

using platform::Regs;
using testing_support::expected_screen;
using testing_support::FakePc;
using testing_support::InDirectory;
using testing_support::make_picture;
using testing_support::same_bytes;
using testing_support::ScratchDir;
using testing_support::write_file;

namespace slideshow {
namespace {

// One run of the show on fakes, in a scratch directory holding a.pic, b.pic
// and c.pic. The log is the run in short: "13h" and "03h" for the mode
// sets, the name of every file opened, "dac" for each colour load, and
// "wait" (or "wait*N") for the 1000 ms steps.
class Show {
 public:
  // The pictures land in the scratch directory because dir and in are built before this body runs.
  // The callbacks capture this, so a Show has to stay where it was built: in a copied or moved one
  // they would still write to the old object.
  explicit Show(platform::PcConfig config = {}) : m(config) {
    write_file("a.pic", make_picture(1));
    write_file("b.pic", make_picture(2));
    write_file("c.pic", make_picture(3));
    // Whatever is not one of the two mode lines counts as a colour load, so a shown picture logs
    // "dac dac": one for the black palette and one for its own colours.
    m.display.on_event = [this](const std::string& line) {
      if (line == "mode 13h\n") add("13h");
      else if (line == "mode 03h\n") add("03h");
      else add("dac");
    };
    // DOS function 3Dh opens the file whose NUL-terminated name is at DS:DX. The name is logged
    // whether or not the open succeeds, which is why a missing picture still appears, as in
    // "none.pic 03h".
    m.pc().hooks.trace = [this](std::uint8_t number, const Regs& in, const Regs&) {
      if (number != platform::dos_interrupt || platform::high_byte(in.ax) != 0x3D) return;
      std::string name;
      for (std::uint16_t at = in.dx; char c = static_cast<char>(m.pc().peek({in.ds, at})); ++at) name.push_back(c);
      add(name.empty() ? "(empty)" : name);
    };
    // The count runs over the whole show, not per picture: with a delay of 1 and key_after_wait 3,
    // the key arrives while the third picture is on screen. The key is set during the step, so the
    // driver sees it at its next keyboard test.
    m.clock.on_wait = [this](int waits) {
      add("wait");
      if (waits == key_after_wait) m.keyboard.keys = 1;
      if (waits == break_after_wait) m.keyboard.broken = true;
      if (waits == remove_playlist_after_wait) std::remove("pics.fil");
    };
  }

  // Replaces pics.fil before the run. A test that needs the file to be missing calls slideshow_run
  // directly instead.
  int run(const std::string& playlist) {
    write_file("pics.fil", playlist);
    return slideshow_run();
  }

  // Only neighbouring "wait" tokens are folded: five of them give "wait*5", one stays "wait", and
  // "dac dac" is left as two tokens. The waits of two pictures stay apart because the second one's
  // open and colour loads lie between them.
  std::string log() const {
    std::string out;
    for (std::size_t i = 0; i < tokens.size();) {
      std::size_t n = 1;
      while (tokens[i] == "wait" && i + n < tokens.size() && tokens[i + n] == "wait") ++n;
      if (!out.empty()) out += ' ';
      out += tokens[i];
      if (n > 1) out += "*" + std::to_string(n);
      i += n;
    }
    return out;
  }

  // The order of these members matters: in is initialised from dir.path(), so dir has to come
  // first.
  ScratchDir dir;
  InDirectory in{dir.path()};
  FakePc m;
  // For these three triggers -1 means no such event, as the wait count never takes that value.
  int key_after_wait = -1;
  int break_after_wait = -1;
  int remove_playlist_after_wait = -1;

 private:
  void add(std::string token) { tokens.push_back(std::move(token)); }
  std::vector<std::string> tokens;
};

// Has to match the text slideshow_run writes, CR LF included. The tests expect 4 for a picture
// that cannot be opened, 3 for too little memory, 1 for a failed read and 66 for a failed close.
std::string error_line(int n) { return "There was an error: number => " + std::to_string(n) + "\r\n"; }

// The end test comes after a name is read and before its picture is loaded. With a, b and c
// listed, c.pic is read, the data is then at its end and the show returns without opening it; one
// more line end behind c.pic is data enough to have it shown.
TEST(Playlist, Cases) {
  // As long as name_max, so it is what remains of the 300-character line once skip_line has
  // dropped the other 45.
  const std::string long_name(255, 'p');
  struct Case {
    const char* what;
    std::string playlist;
    std::string log;
    std::string console = "";
    int key_after_wait = -1;
  } cases[] = {
      {"empty playlist", "", "13h pics.fil 03h"},
      {"delay only", "5\r\n", "13h pics.fil 03h"},
      {"the last line is only read", "5\r\na.pic\r\n", "13h pics.fil 03h"},
      {"two of three shown", "5\r\na.pic\r\nb.pic\r\nc.pic\r\n",
       "13h pics.fil a.pic dac dac wait*5 b.pic dac dac wait*5 03h"},
      {"a trailing line end shows the third", "5\r\na.pic\r\nb.pic\r\nc.pic\r\n\r\n",
       "13h pics.fil a.pic dac dac wait*5 b.pic dac dac wait*5 c.pic dac dac wait*5 03h"},
      {"CR alone ends lines", "1\ra.pic\rb.pic\r", "13h pics.fil a.pic dac dac wait 03h"},
      {"loop reopens the playlist until a key", "1\r\na.pic\r\nb.pic\r\nloop\r\n",
       "13h pics.fil a.pic dac dac wait b.pic dac dac wait pics.fil a.pic dac dac wait 03h", "", 3},
      {"LOOP too", "1\r\na.pic\r\nLOOP\r\n", "13h pics.fil a.pic dac dac wait pics.fil a.pic dac dac wait 03h", "", 2},
      {"loop as the first name is a file name", "5\r\nloop\r\na.pic\r\nloop\r\n", "13h pics.fil loop 03h",
       error_line(4)},
      {"Loop is a name", "0\r\na.pic\r\nLoop\r\nx\r\n", "13h pics.fil a.pic dac dac Loop 03h", error_line(4)},
      {"loop with a blank behind is a name", "0\r\na.pic\r\nloop \r\nx\r\n",
       "13h pics.fil a.pic dac dac loop  03h", error_line(4)},
      {"LOOP with a blank before is a name", "0\r\na.pic\r\n LOOP\r\nx\r\n",
       "13h pics.fil a.pic dac dac  LOOP 03h", error_line(4)},
      {"the last line a keyword: the show starts over", "1\r\na.pic\r\nb.pic\r\nloop",
       "13h pics.fil a.pic dac dac wait b.pic dac dac wait pics.fil a.pic dac dac wait 03h", "", 3},
      {"lone line feeds: one long first line", "5\na.pic\nb.pic\n", "13h pics.fil 03h"},
      {"a blank line is an empty name", "0\r\na.pic\r\n\r\nb.pic\r\n", "13h pics.fil a.pic dac dac (empty) 03h",
       error_line(4)},
      {"1Ah ends the data", "0\r\na.pic\r\nb.pic\r\nc.p\x1a" "ic\r\nd\r\n", "13h pics.fil a.pic dac dac b.pic dac dac 03h"},
      {"a 300-character line gives its first 255", "0\r\n" + std::string(300, 'p') + "\r\nend\r\n",
       "13h pics.fil " + long_name + " dac dac 03h"},
      {"delay 0", "0\r\na.pic\r\nb.pic\r\nx\r\n", "13h pics.fil a.pic dac dac b.pic dac dac 03h"},
      {"delay -2", "-2\r\na.pic\r\nb.pic\r\nx\r\n", "13h pics.fil a.pic dac dac b.pic dac dac 03h"},
      {"delay 65536 is 0", "65536\r\na.pic\r\nx\r\n", "13h pics.fil a.pic dac dac 03h"},
      {"delay 40000 is negative", "40000\r\na.pic\r\nx\r\n", "13h pics.fil a.pic dac dac 03h"},
      {"delay 70000 is 4464", "70000\r\na.pic\r\nx\r\n", "13h pics.fil a.pic dac dac wait*4464 03h"},
      {"delay 5 seconds", "5 seconds\r\na.pic\r\nx\r\n", "13h pics.fil a.pic dac dac wait*5 03h"},
      {"delay $A", "$A\r\na.pic\r\nx\r\n", "13h pics.fil a.pic dac dac wait*10 03h"},
      {"blank lines before the delay", "\r\n\r\n  3\r\na.pic\r\nx\r\n", "13h pics.fil a.pic dac dac wait*3 03h"},
      {"a key during a step ends the show after it", "5\r\na.pic\r\nb.pic\r\nx\r\n",
       "13h pics.fil a.pic dac dac wait*2 03h", "", 2},
      {"a missing picture ends the show", "0\r\na.pic\r\nnone.pic\r\nb.pic\r\nx\r\n",
       "13h pics.fil a.pic dac dac none.pic 03h", error_line(4)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Show show;
    // The cut name has to exist as a file, or that case would end with error 4 instead of two
    // colour loads.
    write_file(long_name, make_picture(4));
    show.key_after_wait = k.key_after_wait;
    EXPECT_EQ(show.run(k.playlist), 0);
    EXPECT_EQ(show.log(), k.log);
    EXPECT_EQ(show.m.console.text, k.console);
    // Error lines go through console_write, while the fatal report goes through DOS console output
    // and is captured here; a normal end must leave this one empty.
    EXPECT_EQ(show.m.standard_output.text, "");
  }
}

// The driver masks the value with FFFFh and takes the result as signed: 40000 - 65536 gives
// -25536, 70000 - 65536 gives 4464, and 2147483647 is 7FFFFFFFh, whose low half FFFFh is -1. No
// name follows the number, so the show ends at the first end test.
TEST(Playlist, DelayKeptAsItsLowSixteenBits) {
  struct Case {
    const char* text;
    std::int16_t delay;
  } cases[] = {{"5", 5}, {"-2", -2}, {"65536", 0}, {"40000", -25536}, {"70000", 4464}, {"$FFFF", -1},
               {"-$10", -16}, {"2147483647", -1}, {"", 0}};
  for (const Case& k : cases) {
    Show show;
    EXPECT_EQ(show.run(std::string(k.text) + "\r\n"), 0);
    EXPECT_EQ(delay_seconds, k.delay) << k.text;
  }
}

// The driver looks at the keyboard only after show_picture, so a key that is already there cannot
// prevent the first picture, only its waits. BIOS service 01h does not remove the key, hence the
// count of 1 afterwards.
TEST(Playlist, KeyWaitingBeforeThePictureIsShown) {
  Show show;
  show.m.keyboard.keys = 1;
  EXPECT_EQ(show.run("5\r\na.pic\r\nb.pic\r\nx\r\n"), 0);
  EXPECT_EQ(show.log(), "13h pics.fil a.pic dac dac 03h") << "shown, then the show ends at once";
  EXPECT_EQ(show.m.keyboard.keys, 1) << "the key is still waiting";
  EXPECT_EQ(show.m.console.text, "");
}

TEST(Playlist, CtrlBreakEndsInTextModeWithCaretC) {
  Show show;
  show.break_after_wait = 2;
  EXPECT_EQ(show.run("5\r\na.pic\r\nb.pic\r\nx\r\n"), 255);
  EXPECT_EQ(show.log(), "13h pics.fil a.pic dac dac wait*2 03h");
  EXPECT_EQ(show.m.console.text, "^C\r\n");

  // slideshow_run writes the error line before it asks for the break, and the break decides the
  // exit code even when a picture has failed too.
  Show failed;  // after a failed picture: the error line, then ^C
  failed.m.keyboard.broken = true;
  EXPECT_EQ(failed.run("5\r\nnone.pic\r\nx\r\n"), 255);
  EXPECT_EQ(failed.m.console.text, error_line(4) + "^C\r\n");
}

TEST(Playlist, TooLittleMemoryForTheBuffer) {
  // The data segment has to be known before the Show's memory size can be chosen, so another fake
  // PC is asked for it first.
  FakePc probe;
  const auto first_free = static_cast<std::uint16_t>(probe.pc().data_segment() + 0x1000);
  // 1000h paragraphs are the 64 KB of the data segment; the 4099 left above them are one fewer
  // than the 4100 expected below.
  Show show(platform::PcConfig{.conventional_top = static_cast<std::uint16_t>(first_free + 4099)});
  EXPECT_EQ(show.run("5\r\na.pic\r\nb.pic\r\n"), 0);
  EXPECT_EQ(show.log(), "13h 03h") << "the playlist is never opened";
  EXPECT_EQ(show.m.console.text, error_line(3));
  // slideshow_run puts buffer_paragraphs into buffer_segment just before allocate_buffer, and a
  // failed allocation must leave that count there.
  EXPECT_EQ(buffer_segment, 4100);
}

// The console shows error_number, not the 161 that DOS returned, which the driver uses only in
// failed_file_note. A failed close also stops the picture from being shown: b.pic is opened, but
// no colour load follows.
TEST(Playlist, PictureFailuresEndTheShowWithTheirNumber) {
  struct Case {
    const char* what;
    std::uint8_t function;
    int number;
  } cases[] = {{"read", 0x3F, 1}, {"close", 0x3E, 66}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Show show;
    // Only the picture's calls fail: a read into the buffer, a close of its handle.
    show.m.pc().hooks.dos_failure = [&](const Regs& in) -> std::uint16_t {
      // Function 3Fh reads to DS:DX and 3Eh closes the handle in BX. The playlist's own reads go
      // to the data segment, so the DS test spares them, and the name test lets a.pic through.
      bool picture = k.function == 0x3F ? in.ds == buffer_segment : in.bx == picture_handle;
      return platform::high_byte(in.ax) == k.function && picture && picture_name == "b.pic" ? 161 : 0;
    };
    EXPECT_EQ(show.run("0\r\na.pic\r\nb.pic\r\nc.pic\r\nx\r\n"), 0);
    EXPECT_EQ(show.log(), "13h pics.fil a.pic dac dac b.pic 03h");
    EXPECT_EQ(show.m.console.text, error_line(k.number));
  }
}

// A failed load changes nothing on screen; every shown picture comes up from
// black in one step with exactly its colours.
TEST(Playlist, ScreenNeverShowsAMixture) {
  Show show;
  // Just a colour table with no pixels: the show must take the new colours and keep the pixels of
  // a.pic. The empty file after it changes neither, so the same picture comes up again.
  write_file("colours.pic", make_picture(5).substr(0, 768));
  write_file("empty.pic", "");
  EXPECT_EQ(show.run("0\r\na.pic\r\ncolours.pic\r\nempty.pic\r\nnone.pic\r\nx\r\n"), 0);
  EXPECT_EQ(show.m.display.events,
            "mode 13h\n" "dac 0 256\ndac 0 256\n" "dac 0 256\ndac 0 256\n" "dac 0 256\ndac 0 256\n" "mode 03h\n");
  const std::string black(platform::screen_rgb_bytes, '\0');
  const std::string a = make_picture(1);
  // Bytes 0 to 767 are the colours of picture 5, and the rest are the pixels still held from
  // picture 1.
  const std::string recoloured = make_picture(5).substr(0, 768) + a.substr(768);
  const std::string want[] = {black, expected_screen(a), black, expected_screen(recoloured),
                              black, expected_screen(recoloured)};
  // Three pictures are shown with two colour loads each, which makes six frames; none.pic fails to
  // load and adds none.
  ASSERT_EQ(show.m.display.frames.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i)
    EXPECT_TRUE(same_bytes(want[i], show.m.display.frames[i])) << "frame " << i + 1;
  EXPECT_EQ(show.m.console.text, error_line(4));
}

// The fatal report: "Runtime error NNN at SSSS:OOOO." on standard output,
// the error number as exit code, the screen left in mode 13h. Each failing
// playlist operation has a place of its own.
TEST(Playlist, FatalReports) {
  struct Case {
    const char* what;
    std::optional<std::string> playlist;  // none: pics.fil is missing
    // The texts fill the first 128 bytes exactly. For the end test, "5", CR and LF are 3 bytes,
    // 123 letters make 126 and the closing CR LF makes 128, so the next byte needed is the one the
    // end test asks for. Changing a length by one moves the failure into another operation.
    int failing_read;                     // the playlist read made to fail with 161, 0 for none
    int number;
    const char* operation;
    std::string log;
  } cases[] = {
      {"missing pics.fil", std::nullopt, 0, 2, "open", "13h pics.fil"},
      {"5s is no number", "5s\r\na.pic\r\nx\r\n", 0, 106, "delay", "13h pics.fil"},
      {"a plus sign alone", "+\r\na.pic\r\nx\r\n", 0, 106, "delay", "13h pics.fil"},
      {"a word", "seconds\r\na.pic\r\nx\r\n", 0, 106, "delay", "13h pics.fil"},
      // The playlist is read 128 bytes at a time: these make the second
      // read, which fails, fall into one operation each.
      {"read fails at the delay", "5\r\n", 1, 161, "delay", "13h pics.fil"},
      {"read fails skipping the delay line", "5" + std::string(126, ' ') + "\r", 2, 161, "delay skip",
       "13h pics.fil"},
      {"read fails at the first name", "5\r\n" + std::string(125, 'a'), 2, 161, "first name", "13h pics.fil"},
      {"read fails skipping the first name", "5\r\n" + std::string(124, 'a') + "\r", 2, 161, "first name skip",
       "13h pics.fil"},
      {"read fails at the end test", "5\r\n" + std::string(123, 'a') + "\r\n", 2, 161, "end test", "13h pics.fil"},
      {"read fails at a name", "0\r\na.pic\r\n" + std::string(118, 'b'), 2, 161, "name",
       "13h pics.fil a.pic dac dac"},
      {"read fails skipping a name", "0\r\na.pic\r\n" + std::string(117, 'b') + "\r", 2, 161, "name skip",
       "13h pics.fil a.pic dac dac"},
  };
  std::map<std::string, std::string> place_of;  // operation -> "SSSS:OOOO"
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Show show;
    int playlist_reads = 0;
    show.m.pc().hooks.dos_failure = [&](const Regs& in) -> std::uint16_t {
      // Picture reads go to a different segment and are not counted, so the two a.pic cases still
      // fail on the playlist's second read.
      if (platform::high_byte(in.ax) != 0x3F || in.ds != show.m.pc().data_segment()) return 0;
      // The count starts at 1, so a failing_read of 0 matches no read.
      return ++playlist_reads == k.failing_read ? 161 : 0;
    };
    EXPECT_EQ(k.playlist ? show.run(*k.playlist) : slideshow_run(), k.number);
    EXPECT_EQ(show.log(), k.log) << "no return to text mode";
    EXPECT_EQ(show.m.pc().vga().mode, 0x13);
    EXPECT_EQ(show.m.console.text, "");

    const std::string& report = show.m.standard_output.text;
    char head[32];
    std::snprintf(head, sizeof head, "Runtime error %03d at ", k.number);
    // The 12 characters are the nine of SSSS:OOOO, the full stop, CR and LF. The head is 21 long,
    // so the place starts at 21 and the tail at 30; a wrong length stops the test here, before
    // substr could be given a position past the end.
    ASSERT_EQ(report.size(), std::string(head).size() + 12) << report;
    EXPECT_EQ(report.substr(0, 21), head);
    const std::string place = report.substr(21, 9);
    EXPECT_EQ(place.find_first_not_of("0123456789ABCDEF:"), std::string::npos) << report;
    EXPECT_EQ(place[4], ':') << report;
    EXPECT_EQ(report.substr(30), ".\r\n");
    // emplace keeps the entry already there, so the four "delay" cases are all compared with the
    // place the first of them reported.
    auto [known, added] = place_of.emplace(k.operation, place);
    EXPECT_EQ(known->second, place) << "one operation, one place";
  }
  // A set drops duplicates, so the sizes agree only when the operations all have different places.
  std::set<std::string> places;
  for (const auto& [operation, place] : place_of) places.insert(place);
  EXPECT_EQ(places.size(), place_of.size()) << "two failing operations share a place";
}

TEST(Playlist, RemovedWhileTheLoopRuns) {
  Show show;
  // The second wait belongs to b.pic, which is loaded by then. The 23-byte playlist fits into one
  // 128-byte read, so "loop" is still found, and it is the reopening that fails, with DOS error 2.
  show.remove_playlist_after_wait = 2;
  EXPECT_EQ(show.run("1\r\na.pic\r\nb.pic\r\nloop\r\n"), 2);
  EXPECT_EQ(show.log(), "13h pics.fil a.pic dac dac wait b.pic dac dac wait pics.fil");
  EXPECT_EQ(show.m.standard_output.text.substr(0, 18), "Runtime error 002 ");
  EXPECT_EQ(show.m.pc().vga().mode, 0x13) << "the last picture stays on screen";
  EXPECT_TRUE(same_bytes(expected_screen(make_picture(2)), show.m.display.frames.back()));

  Show missing;
  slideshow_run();
  EXPECT_EQ(show.m.standard_output.text, missing.m.standard_output.text) << "the same operation as at the start";
}

// Changed between the restart's close and its open (while the show holds
// it open, Windows lets no one rewrite it).
TEST(Playlist, RestartReadsThePlaylistAsItNowIs) {
  Show show;
  int opens = 0;
  // The hook only serves to act at the right moment: it returns 0, so the open goes ahead and
  // finds the new file. Later opens count on past 3 and do not rewrite it again.
  show.m.pc().hooks.dos_failure = [&](const Regs& in) -> std::uint16_t {
    if (platform::high_byte(in.ax) == 0x3D && ++opens == 3)  // pics.fil, a.pic, then pics.fil again
      write_file("pics.fil", "2\r\nb.pic\r\nc.pic\r\nx\r\n");
    return 0;
  };
  EXPECT_EQ(show.run("1\r\na.pic\r\nloop\r\n"), 0);
  // One second for a.pic in the first pass, then two each for b.pic and c.pic under the new delay;
  // x is only read.
  EXPECT_EQ(show.m.clock.waits, 1 + 2 + 2);
  ASSERT_EQ(show.m.display.frames.size(), 6u);
  EXPECT_TRUE(same_bytes(expected_screen(make_picture(3)), show.m.display.frames.back()));
}

// Playlists of random pieces: whatever they hold, the show ends (a key comes
// at last) in one of its known ways, and every picture it shows comes
// up from black.
TEST(Playlist, RandomPlaylistsEndInAKnownWay) {
  // Entries that appear twice are drawn more often. "5s" and "+" are no numbers and lead to the
  // fatal report with 106.
  const std::string delays[] = {"0", "1", "-2", "$A", "70000", "\r\n 3", "0", "1", "5s", "+"};
  const std::string line_ends[] = {"\r\n", "\r", "\n", "\r\n\r\n"};
  const std::string pieces[] = {"a.pic\r\n", "b.pic\r\n", "a.pic\r\n", "b.pic\r\n", "a.pic\r\n", "b.pic\r\n",
                                "a.pic\r\n", "b.pic\r\n", "A.PIC\r", ".\\a.pic\r\n",
                                "loop\r\n", "LOOP\r\n", "none.pic\r\n", "\r\n", "\r", "\n", " ", "\t", "\x1a",
                                "\xff", std::string(1, '\0'), std::string(300, 'q')};
  // The fixed seed makes a build go through the same playlists at each run, so a failing round can
  // be repeated.
  std::mt19937 random(20261222);
  for (int round = 0; round < 300; ++round) {
    std::string playlist = delays[random() % std::size(delays)] + line_ends[random() % std::size(line_ends)];
    const int length = static_cast<int>(random() % 16);
    for (int i = 0; i < length; ++i) playlist += pieces[random() % std::size(pieces)];
    SCOPED_TRACE(testing::PrintToString(playlist));
    Show show;
    // The key is what ends a playlist that loops. The first name is not tested for the keyword, so
    // a pass either ends the show or displays a picture and tests the keyboard at least twice; the
    // chosen test, 1 to 50, is therefore reached.
    show.m.keyboard.press_at_test = 1 + static_cast<int>(random() % 50);
    const int code = show.run(playlist);
    const std::string& events = show.m.display.events;
    if (code == 0) {
      EXPECT_EQ(events.substr(events.size() - 9), "mode 03h\n");
      const std::string& console = show.m.console.text;
      EXPECT_TRUE(console.empty() || console == error_line(4)) << console;
      EXPECT_EQ(show.m.standard_output.text, "");
    } else {
      // The file does not change during a run, so a bad delay is met in the first pass, before any
      // picture: mode 13h is the only display event.
      EXPECT_EQ(code, 106);
      EXPECT_EQ(events, "mode 13h\n");
    }
    const auto& frames = show.m.display.frames;
    // Frames come in pairs, the black one at the even index and the picture after it; an odd count
    // would mean a picture stopped halfway.
    ASSERT_EQ(frames.size() % 2, 0u);
    for (std::size_t i = 0; i < frames.size(); i += 2)
      EXPECT_EQ(frames[i].find_first_not_of('\0'), std::string::npos) << "frame " << i + 1 << " is not black";
  }
}

}  // namespace
}  // namespace slideshow

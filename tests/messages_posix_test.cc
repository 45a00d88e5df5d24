// The note of a program that waits for a lock names the process holding it,
// by the name the system gives that process: the name it was run by, which a
// link can make anything. A user who may only read the club's files must
// not be able to write into the terminal of the one who changes them.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/messages_test_util.h"
#include "testing/files.h"
#include "testing/process.h"

namespace {

using namespace messages_testing;
using testing_support::bin;
using testing_support::Child;
using testing_support::ChildInput;
using testing_support::eventually;
using testing_support::Program;
using testing_support::ScratchDir;
using testing_support::write_file;

// The link's name (that is, argv[0]) is what the program calls itself in
// its messages: shown escaped as well.
const std::string link_name = "ho\x1b[2Jlv";
const std::string link_shown = "ho\\x1b[2Jlv";

// `program` of build/bin as `dir`/`link_name`.
std::string linked(const ScratchDir& dir, const std::string& program) {
  const std::string link = dir.file(link_name);
  EXPECT_EQ(symlink(bin(program).c_str(), link.c_str()), 0) << link;
  return link;
}

TEST(Messages, ALockHolderIsNamedEscaped) {
  struct Case {
    const char* waiter;
    std::vector<std::string> argv;
    bool through_link;  // argv[0] a link named with controls
    std::string named;  // how the note names the waiter
    std::string holder = "\x1b]0;X\a";  // whose name sets the terminal's title
    std::string holder_shown = "\\x1b]0;X\\x07";
  };
  const Case cases[] = {
      {"roster", {bin("roster"), "7"}, false, "roster: "},
      {"club check", {bin("club"), "check", "."}, false, ""},  // naming the file by its whole path
      {"roster through a link", {"roster", "7"}, true, link_shown + ": "},
      {"inx check through a link", {"inx", "check", "name.inx"}, true, link_shown + ": "},
      // The system ends the name with a line end of its own: one within it
      // is the name's, shown like the rest, not the end of it.
      {"a holder named with a line end", {bin("roster"), "7"}, false, "roster: ", "in\nx", "in\\x0ax"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.waiter);
    ScratchDir dir;
    std::vector<std::string> argv = c.argv;
    if (c.through_link) argv[0] = linked(dir, argv[0]);
    write_file(dir.file("members.csv"), "number,surname,first name,class,sex\n1,Adams,Ann,R,F\n");
    ASSERT_EQ(run_in(dir, {bin("club"), "import", "members.csv", "club"}).exit_code, 0);
    const std::string club = dir.file("club");
    // The holder: inx, through a link.
    const std::string link = dir.file(c.holder);
    ASSERT_EQ(symlink(bin("inx").c_str(), link.c_str()), 0);
    Child holder(Program{{link, "script"}, club, {}}, ChildInput::pipe());
    holder.write_input("h open name.inx 1\n");
    ASSERT_TRUE(eventually([&] { return holder.out_so_far() == "1\n"; })) << holder.err_so_far();

    Child waiter(Program{argv, club, {}}, ChildInput::bytes(""), Child::Session::own);
    ASSERT_TRUE(eventually([&] { return waiter.err_so_far().find("waiting up to") != std::string::npos; }))
        << waiter.err_so_far();
    holder.close_input();
    holder.wait();
    testing_support::ChildResult r = waiter.wait();
    expect_shown(r, {Stream::err, "",
                     c.named + "name.inx is in use by process " + std::to_string(holder.pid()) +
                         " (" + c.holder_shown + "); waiting up to"});
  }
}

// The other messages that name the program itself.
TEST(Messages, AProgramRunThroughALinkNamesItselfEscaped) {
  struct Case {
    const char* what;
    std::vector<std::string> argv;  // argv[0]: the program the link leads to
    std::vector<std::string> env;
    std::string in_a_line;
  };
  const Case cases[] = {
      {"roster: a printer that cannot be opened", {"roster", "7"}, {"LPT1=no-dir/lpt"},
       link_shown + ": printer LPT1 (no-dir/lpt): cannot open it: "},
      {"roster: a paper of no form", {"roster", "7"}, {"LPT1=pdf:out.pdf", "PAPERSIZE=a5"},
       link_shown + ": note: PAPERSIZE=a5 is not a paper"},
      {"lpt: a paper of no form", {"lpt", "pdf", "-", "out.pdf"}, {"PAPERSIZE=a5"},
       link_shown + ": note: PAPERSIZE=a5 is not a paper"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::vector<std::string> argv = c.argv;
    argv[0] = linked(dir, argv[0]);
    expect_shown(run_in(dir, argv, c.env), {Stream::err, "", c.in_a_line});
  }
}

}  // namespace

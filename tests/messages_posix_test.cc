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

TEST(Messages, ALockHolderIsNamedEscaped) {
  struct Case {
    const char* waiter;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {"roster", {bin("roster"), "7"}},
      {"club check", {bin("club"), "check", "."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.waiter);
    ScratchDir dir;
    write_file(dir.file("members.csv"), "number,surname,first name,class,sex\n1,Adams,Ann,R,F\n");
    ASSERT_EQ(run_in(dir, {bin("club"), "import", "members.csv", "club"}).exit_code, 0);
    const std::string club = dir.file("club");
    // The holder: inx, through a link whose name sets the terminal's title.
    const std::string link = dir.file("\x1b]0;X\a");
    ASSERT_EQ(symlink(bin("inx").c_str(), link.c_str()), 0);
    Child holder(Program{{link, "script"}, club, {}}, ChildInput::pipe());
    holder.write_input("h open name.inx 1\n");
    ASSERT_TRUE(eventually([&] { return holder.out_so_far() == "1\n"; })) << holder.err_so_far();

    Child waiter(Program{c.argv, club, {}}, ChildInput::bytes(""), Child::Session::own);
    ASSERT_TRUE(eventually([&] { return waiter.err_so_far().find("waiting up to") != std::string::npos; }))
        << waiter.err_so_far();
    holder.close_input();
    holder.wait();
    testing_support::ChildResult r = waiter.wait();
    expect_shown(r, {Stream::err, "",
                     "name.inx is in use by process " + std::to_string(holder.pid()) + " (\\x1b]0;X\\x07); waiting up to"});
  }
}

}  // namespace

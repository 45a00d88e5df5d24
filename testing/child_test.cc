// The child runner with a child of the test's own code, on every host (on
// Windows the test run again up to that child: testing/process_win32.cc).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing/files.h"
#include "testing/process.h"

namespace {

using testing_support::Child;
using testing_support::ChildInput;
using testing_support::read_file;
using testing_support::run_in_child;
using testing_support::ScratchDir;
using testing_support::write_file;

// Reads all of standard input, says what it read on both outputs, and ends
// with as many as it read.
void echo() {
  std::string in;
  char buf[64];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) in.append(buf, n);
  std::printf("out:%s", in.c_str());
  std::fprintf(stderr, "err:%s", in.c_str());
  std::fflush(nullptr);
  std::exit(static_cast<int>(in.size()));
}

TEST(ChildOfTheTestsCode, InputFromBytesADescriptorOrAPipe) {
  auto r = run_in_child(echo, "given");
  EXPECT_EQ(r.out, "out:given");
  EXPECT_EQ(r.err, "err:given");
  EXPECT_EQ(r.exit_code, 5);

  ScratchDir dir;
  int fd = testing_support::input_file(dir.file("in"), "kept");
  r = Child(echo, ChildInput::descriptor(fd)).wait();
  EXPECT_EQ(r.out, "out:kept");
  EXPECT_EQ(testing_support::input_offset(fd), 4) << "the test sees what the child read";
  testing_support::close_input_file(fd);

  Child piped(echo, ChildInput::pipe());
  piped.write_input("pi");
  piped.write_input("ped");
  piped.close_input();
  r = piped.wait();
  EXPECT_EQ(r.out, "out:piped");
  EXPECT_EQ(r.exit_code, 5);

  EXPECT_EQ(run_in_child([] {}).exit_code, 0) << "a body that returns";
}

// The child works in the test's own directories and with its values, and
// the test goes on from what each child gave: a test whose later steps
// depend on an earlier child's result still reaches each child.
TEST(ChildOfTheTestsCode, SharesTheTestsFilesAndGoesOnFromEachResult) {
  ScratchDir dir;
  const std::string path = dir.file("note");
  write_file(path, "set up\n");
  std::string word = "first";
  auto r = run_in_child([&] {
    std::string note = read_file(path);
    write_file(path, note + word + "\n");
    std::exit(note == "set up\n" ? 7 : 1);
  });
  ASSERT_EQ(r.exit_code, 7);
  EXPECT_EQ(read_file(path), "set up\nfirst\n");
  if (r.exit_code == 7) word = "second";
  ScratchDir other;
  r = run_in_child([&] {
    write_file(other.file("note"), word);
    std::printf("%s", word.c_str());
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "second");
  EXPECT_EQ(read_file(other.file("note")), "second");
}

}  // namespace

// build/bin/slideshow run as a user runs it, with the capture display and
// the keyboard on standard input from a file; for the program's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/pc_fakes.h"
#include "testing/process.h"

namespace slideshow_testing {

// A scratch directory holding a.pic and b.pic, and the capture's folder in it.
class Program : public testing::Test {
 protected:
  Program() {
    testing_support::write_file(dir.file("a.pic"), testing_support::make_picture(1));
    testing_support::write_file(dir.file("b.pic"), testing_support::make_picture(2));
  }

  // Runs the program in `dir` with stdin from a file holding `keys`.
  testing_support::ChildResult run(const std::string& keys = "", std::vector<std::string> env = {},
                                   std::vector<std::string> args = {}) {
    env.insert(env.begin(), "SLIDESHOW_DISPLAY=capture:" + capture);
    args.insert(args.begin(), testing_support::bin("slideshow"));
    stdin_fd = testing_support::input_file(dir.file("keys"), keys);
    testing_support::Child p(testing_support::Program{args, dir.path(), env},
                             testing_support::ChildInput::descriptor(stdin_fd), testing_support::Child::Session::own);
    return p.wait();
  }

  ~Program() override {
    if (stdin_fd >= 0) testing_support::close_input_file(stdin_fd);
  }

  std::string events() const { return testing_support::read_file(capture + "/events"); }
  std::string frame(int n) const {
    char name[16];
    std::snprintf(name, sizeof name, "/%06d.ppm", n);
    return testing_support::read_file(capture + name);
  }

  testing_support::ScratchDir dir;
  std::string capture = dir.file("capture");
  int stdin_fd = -1;
};

}  // namespace slideshow_testing

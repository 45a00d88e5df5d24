// Where a child's standard input comes from; the same on every host.
#include <string>
#include <utility>

#include "testing/process.h"

namespace testing_support {

ChildInput ChildInput::bytes(std::string bytes) {
  ChildInput in;
  in.bytes_ = std::move(bytes);
  return in;
}

ChildInput ChildInput::descriptor(int fd) {
  ChildInput in;
  in.from_ = From::descriptor;
  in.fd_ = fd;
  return in;
}

ChildInput ChildInput::pipe() {
  ChildInput in;
  in.from_ = From::pipe;
  return in;
}

ChildInput ChildInput::terminal() {
  ChildInput in;
  in.from_ = From::terminal;
  return in;
}

}  // namespace testing_support

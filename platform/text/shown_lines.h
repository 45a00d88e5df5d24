// A stream whose every line is shown through shown_text(), for a program
// that writes its messages piece by piece (a file name here, a record's text
// there): put it between the messages and standard error, and no piece can
// hold a control that reaches the terminal. A line feed still ends a line,
// since a stream cannot tell one in a name from the message's own end: a
// piece that may hold one goes in through shown_text() as well. Only for
// messages and reports: data written to a stream must go past it.
//
//   platform::ShownLines shown(std::cerr);
//   std::ostream err(&shown);
//   err << "club: " << path << ": cannot be read\n";
#pragma once

#include <ostream>
#include <streambuf>
#include <string>

namespace platform {

class ShownLines : public std::streambuf {
 public:
  // Writes through `to`, so that a failed write shows in its state.
  explicit ShownLines(std::ostream& to) : to_(to) {}
  ~ShownLines() override;  // passes on what is left of a last line, unflushed
  ShownLines(const ShownLines&) = delete;
  ShownLines& operator=(const ShownLines&) = delete;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  void put_line(bool with_end);
  std::ostream& to_;
  std::string line_;  // the line so far, without its end
};

}  // namespace platform

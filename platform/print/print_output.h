// Where a printer stream goes, and in which form: the bytes as they are,
// text for a screen, or PDF for today's printers. Used by the printer port
// (LPT1) and by the lpt tool for streams saved earlier.
//
// An output that fails (when opened or later) keeps the first reason, in
// words that follow the name of the output in a message; everything put
// after that is dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/codepage.h"

namespace platform {

enum class OutputForm {
  raw,   // the bytes exactly as sent
  text,  // the text in the locale's encoding, lines ending in "\n" (print_form.h)
  pdf,   // one PDF page for each sheet of the form, on the user's paper
};

class PrintOutput {
 public:
  virtual ~PrintOutput() = default;
  void put(std::uint8_t byte) {
    if (failure_.empty()) take(byte);
  }
  // Everything written and closed; a file written aside is put in place.
  // False when the output failed at any time. Only the first call counts.
  bool finish();
  // The run failed: a file written aside is removed, never put in place
  // (what it replaced stays as it was); any other output is finished.
  void abandon();
  const std::string& failure() const { return failure_; }

 protected:
  virtual void take(std::uint8_t byte) = 0;
  virtual void end() = 0;
  virtual void drop() { end(); }
  void fail(const std::string& reason) {
    if (failure_.empty()) failure_ = reason;
  }

 private:
  std::string failure_;
  bool finished_ = false;
};

// An open descriptor, which the output closes at the end.
std::unique_ptr<PrintOutput> descriptor_output(int fd, OutputForm form, CodePage page);

// PDF to the file `path` by the output rule (files/output_file.h): replaced
// only when the whole PDF is written, or a device or a FIFO written into.
// An empty path, a directory, one of `inputs` or a place that cannot be
// written fails at once.
std::unique_ptr<PrintOutput> pdf_file_output(const std::string& path, CodePage page,
                                             const std::vector<std::string>& inputs = {});

// Standard output of the program, for the lpt tool. PDF is refused on a
// terminal.
std::unique_ptr<PrintOutput> standard_output(OutputForm form, CodePage page);

bool is_terminal(int fd);

// Whether this build makes PDF (a Windows build without cairo does not), so
// that help offers only what the program does.
bool pdf_made();

// The reason given for a PDF that would go to a terminal.
inline constexpr const char* pdf_on_terminal = "standard output is a terminal, and a PDF on it would be garbage";

}  // namespace platform

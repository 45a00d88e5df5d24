// The printer outputs' parts that are the same on both hosts.
#include "platform/print/print_output.h"

#include "platform/print/print_output_host.h"

namespace platform {
namespace {

class FailedOutput : public PrintOutput {
 public:
  // A reason set at construction makes put() skip take() from the start and finish() return false;
  // an empty reason would look like success.
  explicit FailedOutput(const std::string& reason) { fail(reason); }

 protected:
  void take(std::uint8_t) override {}
  void end() override {}
};

}  // namespace

bool PrintOutput::finish() {
  if (!finished_) {
    // Set before end() runs, so a later finish() or abandon() cannot close or commit the output
    // twice.
    finished_ = true;
    end();
  }
  return failure_.empty();
}

void PrintOutput::abandon() {
  if (!finished_) {
    finished_ = true;
    drop();
  }
}

std::unique_ptr<PrintOutput> failed_output(const std::string& reason) {
  return std::make_unique<FailedOutput>(reason);
}

std::unique_ptr<PrintOutput> standard_output(OutputForm form, CodePage page) {
  // Tested before an output exists, so descriptor 1 stays open.
  if (form == OutputForm::pdf && is_terminal(1)) return failed_output(pdf_on_terminal);
  return descriptor_output(1, form, page);
}

}  // namespace platform

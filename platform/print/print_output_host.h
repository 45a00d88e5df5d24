// Inside the platform layer: the printer outputs both hosts build the same
// way on the host's DescriptorOutput (print_output_posix.cc,
// print_output_win32.cc), which gives send(), flush(), close_descriptor()
// and buffer_.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/text/locale_text.h"
#include "platform/print/print_form.h"
#include "platform/print/print_output.h"

namespace platform {

// The size a buffered output is sent in.
constexpr std::size_t print_chunk = 4096;

// The bytes as they are.
template <class Descriptor>
class RawPrintOutput : public Descriptor {
 public:
  using Descriptor::Descriptor;

 protected:
  void take(std::uint8_t byte) override {
    this->buffer_ += static_cast<char>(byte);
    if (this->buffer_.size() == print_chunk) this->flush();
  }
  void end() override {
    this->flush();
    this->close_descriptor();
  }
};

// The text in the host's encoding.
template <class Descriptor>
class TextPrintOutput : public Descriptor {
 public:
  TextPrintOutput(int fd, CodePage page) : Descriptor(fd), text_(page) {}

 protected:
  void take(std::uint8_t byte) override {
    text_.put(byte, utf8_);
    // Lines show as they come, as on a printer.
    if (byte == '\n' || utf8_.size() >= print_chunk) send_text();
  }
  void end() override {
    send_text();
    this->close_descriptor();
  }

 private:
  void send_text() {
    this->buffer_ = locale_.from_utf8(utf8_);
    utf8_.clear();
    this->flush();
  }
  StreamText text_;
  LocaleText locale_;
  std::string utf8_;
};

// An output that failed before it began: takes nothing, reports `reason`.
std::unique_ptr<PrintOutput> failed_output(const std::string& reason);

}  // namespace platform

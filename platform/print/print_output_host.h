// Inside the platform layer: the printer outputs both hosts build the same
// way on the host's DescriptorOutput (print_output_posix.cc,
// print_output_win32.cc), which gives send(), flush(), close_descriptor()
// and buffer_.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/files/output_file.h"
#include "platform/text/locale_text.h"
#include "platform/print/pdf_form.h"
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

// The PDF of the form, on the user's paper.
template <class Descriptor>
class PdfPrintOutput : public Descriptor {
 public:
  PdfPrintOutput(int fd, CodePage page)
      : Descriptor(fd), form_(page, paper_from_environment(), [this](const unsigned char* bytes, std::size_t size) {
          return this->send(reinterpret_cast<const char*>(bytes), size);
        }) {
    check_form();
  }

 protected:
  void take(std::uint8_t byte) override {
    form_.put(byte);
    check_form();
  }
  void end() override {
    finish_pdf();
    this->close_descriptor();
  }
  void finish_pdf() {
    form_.finish();
    check_form();
  }

 private:
  // A write that failed has said why already.
  void check_form() {
    if (!form_.error().empty()) this->fail(form_.error());
  }
  PdfForm form_;
};

// The PDF goes to a file by the output rule (files/output_file.h): a file
// written beside the one named and renamed over it at the end, or a device
// or a FIFO written into.
template <class Descriptor>
class PdfFilePrintOutput : public PdfPrintOutput<Descriptor> {
 public:
  PdfFilePrintOutput(std::unique_ptr<OutputFile> file, CodePage page)
      : PdfPrintOutput<Descriptor>(file->descriptor(), page), file_(std::move(file)) {}
  ~PdfFilePrintOutput() override { this->release_descriptor(); }  // the file's own to close

 protected:
  void end() override {
    this->finish_pdf();
    this->release_descriptor();
    if (!this->failure().empty()) {
      file_->discard();
      return;
    }
    if (std::string why = file_->commit(); !why.empty())
      this->fail((file_->replaces() ? "cannot put the file in place: " : "cannot finish writing to it: ") + why);
  }
  void drop() override {
    this->release_descriptor();
    file_->discard();
  }

 private:
  std::unique_ptr<OutputFile> file_;
};

// An output that failed before it began: takes nothing, reports `reason`.
std::unique_ptr<PrintOutput> failed_output(const std::string& reason);

}  // namespace platform

// Windows only: the printer stream drawn through GDI, one page for each
// sheet of the form (print_form.h), for a printer that does not take the
// package's text itself. In Courier New: fixed pitch, on every Windows, and
// made for the characters of the DOS code pages (box drawing, accents).
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "platform/text/codepage.h"
#include "platform/print/print_form.h"

namespace platform {

// A device's page in its own units (dots): how many make an inch each way,
// the whole sheet of paper, and where on the paper the device's origin is
// (a printer cannot print to the very edge, and counts from where it can).
struct DevicePage {
  int dots_per_inch_x = 0;
  int dots_per_inch_y = 0;
  int paper_width = 0;
  int paper_height = 0;
  int origin_x = 0;
  int origin_y = 0;
};

// A printer's page as GetDeviceCaps gives it (LOGPIXELSX/Y, PHYSICALWIDTH/
// HEIGHT, PHYSICALOFFSETX/Y).
DevicePage device_page(HDC dc);

// Where the pages go: a printer's device context between StartPage and
// EndPage, or anything else that takes a page's drawing (a metafile).
class GdiPages {
 public:
  virtual ~GdiPages() = default;
  // The device context to draw the next page on; nullptr and the reason
  // when there is none.
  virtual HDC start_page(std::string& error) = 0;
  // The page drawn on it is done; false and the reason when it failed.
  virtual bool end_page(std::string& error) = 0;
};

inline constexpr const wchar_t* gdi_form_font = L"Courier New";

// The pages are drawn as the stream comes (FormDrawing: put, finish,
// error, missing_glyphs); error() is set too when a page could not be had
// or drawn, or the device gives no size of its paper.
class GdiForm final : public FormDrawing {
 public:
  GdiForm(CodePage page, const DevicePage& device, GdiPages& pages);
  ~GdiForm() override;

 private:
  void draw(const FormSheet& sheet) override;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform

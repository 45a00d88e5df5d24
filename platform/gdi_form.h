// Windows only: the printer stream drawn through GDI, one page for each
// sheet of the form (print_form.h), in Courier New (fixed pitch, and it has
// every character of both code pages), for a printer that does not take
// the package's text itself.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/codepage.h"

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

class GdiForm {
 public:
  // A page of no size (a device that says nothing of its paper) fails at
  // once.
  GdiForm(CodePage page, const DevicePage& device, GdiPages& pages);
  ~GdiForm();
  GdiForm(const GdiForm&) = delete;
  GdiForm& operator=(const GdiForm&) = delete;

  // Set when a page could not be drawn or put out; bytes put after that
  // are dropped.
  const std::string& error() const;

  void put(std::uint8_t byte);
  // Ends the stream: the last sheet is drawn. False when error() is set.
  bool finish();

  // Characters printed that the font has no glyph for.
  int missing_glyphs() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform

#include "platform/print/gdi_form.h"

#include <cmath>
#include <cwchar>
#include <vector>

#include "platform/print/print_form.h"
#include "platform/win/win32_text.h"

namespace platform {
namespace {

// Courier New's characters are 0.6 of its size wide: the size at which one
// is a column wide. The width is asked for too, so that a font put in its
// place is made as wide.
constexpr double font_width_of_size = 0.6;

}  // namespace

DevicePage device_page(HDC dc) {
  DevicePage p;
  p.dots_per_inch_x = GetDeviceCaps(dc, LOGPIXELSX);
  p.dots_per_inch_y = GetDeviceCaps(dc, LOGPIXELSY);
  p.paper_width = GetDeviceCaps(dc, PHYSICALWIDTH);
  p.paper_height = GetDeviceCaps(dc, PHYSICALHEIGHT);
  p.origin_x = GetDeviceCaps(dc, PHYSICALOFFSETX);
  p.origin_y = GetDeviceCaps(dc, PHYSICALOFFSETY);
  return p;
}

struct GdiForm::Impl {
  GdiForm& owner;
  DevicePage device;
  GdiPages& pages;
  FormPlacement place;
  HFONT font = nullptr;
  // Kept from line to line.
  std::vector<FormStrike> strikes;
  std::wstring text;
  std::vector<INT> advances;
  std::vector<WORD> glyphs;

  Impl(GdiForm& o, const DevicePage& d, GdiPages& p) : owner(o), device(d), pages(p) {}
  ~Impl() {
    if (font) DeleteObject(font);
  }

  // Points on the paper to the device's dots, from its origin.
  int device_x(double points) const {
    return static_cast<int>(std::lround(points * device.dots_per_inch_x / points_per_inch)) - device.origin_x;
  }
  int device_y(double points) const {
    return static_cast<int>(std::lround(points * device.dots_per_inch_y / points_per_inch)) - device.origin_y;
  }

  bool make_font() {
    LOGFONTW f{};
    double size = place.column_width() / font_width_of_size;
    f.lfHeight = -static_cast<LONG>(std::lround(size * device.dots_per_inch_y / points_per_inch));
    f.lfWidth = static_cast<LONG>(std::lround(place.column_width() * device.dots_per_inch_x / points_per_inch));
    f.lfWeight = FW_NORMAL;
    f.lfCharSet = DEFAULT_CHARSET;
    f.lfOutPrecision = OUT_TT_PRECIS;
    f.lfQuality = DEFAULT_QUALITY;
    f.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    std::wcsncpy(f.lfFaceName, gdi_form_font, LF_FACESIZE - 1);
    font = CreateFontIndirectW(&f);
    if (!font) owner.fail(windows_error("cannot make the font"));
    return font != nullptr;
  }

  // One line's characters in one call, each placed on its column by the
  // advance given to the one before it (none between the characters struck
  // on one column).
  bool draw_line(HDC dc, int line, double ascent, double descent) {
    text.clear();
    advances.clear();
    // The code pages' characters are all in the Basic Multilingual Plane:
    // one wide character each.
    for (FormStrike s : strikes) text += static_cast<wchar_t>(s.character);
    for (std::size_t i = 0; i < strikes.size(); ++i) {
      int next_column = i + 1 < strikes.size() ? strikes[i + 1].column : strikes[i].column + 1;
      advances.push_back(device_x(place.column_left(next_column)) - device_x(place.column_left(strikes[i].column)));
    }
    glyphs.assign(text.size(), 0);
    if (GetGlyphIndicesW(dc, text.data(), static_cast<int>(text.size()), glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS) !=
        GDI_ERROR)
      for (WORD g : glyphs) owner.count_missing(g == 0xFFFF);
    int x = device_x(place.column_left(strikes.front().column));
    int y = device_y(place.baseline(line, ascent, descent));
    if (ExtTextOutW(dc, x, y, 0, nullptr, text.data(), static_cast<UINT>(text.size()), advances.data())) return true;
    owner.fail(windows_error("cannot draw a line"));
    return false;
  }

  void draw(const FormSheet& sheet) {
    std::string why;
    HDC dc = pages.start_page(why);
    if (!dc) {
      owner.fail(why);
      return;
    }
    HGDIOBJ before = SelectObject(dc, font);
    SetTextAlign(dc, TA_BASELINE | TA_LEFT | TA_NOUPDATECP);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    double ascent = metrics.tmAscent * points_per_inch / device.dots_per_inch_y;
    double descent = metrics.tmDescent * points_per_inch / device.dots_per_inch_y;
    for (int line = 0; line < form_lines; ++line) {
      sheet.line_strikes(line, strikes);
      if (!strikes.empty() && !draw_line(dc, line, ascent, descent)) break;
    }
    SelectObject(dc, before);
    if (!pages.end_page(why)) owner.fail(why);
  }
};

GdiForm::GdiForm(CodePage page, const DevicePage& device, GdiPages& pages)
    : impl_(std::make_unique<Impl>(*this, device, pages)) {
  if (device.dots_per_inch_x <= 0 || device.dots_per_inch_y <= 0 || device.paper_width <= 0 ||
      device.paper_height <= 0) {
    fail("the printer gives no size of its paper");
    return;
  }
  impl_->place = place_form(device.paper_width * points_per_inch / device.dots_per_inch_x,
                            device.paper_height * points_per_inch / device.dots_per_inch_y);
  if (impl_->make_font()) start(page);
}

GdiForm::~GdiForm() = default;

void GdiForm::draw(const FormSheet& sheet) { impl_->draw(sheet); }

}  // namespace platform

// The form drawn through GDI into enhanced metafiles, a metafile a page, and
// read back from their records: each character's reference point put back
// on the form's grid as the PDF's words are (testing/printed_text.h).
#include "platform/print/gdi_form.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/print/print_form.h"
#include "testing/files.h"
#include "testing/printed_text.h"
#include "testing/process.h"

using platform::CodePage;
using platform::DevicePage;
using platform::GdiForm;
using print_testing::FormText;
using testing_support::ChildResult;
using testing_support::ScratchDir;

namespace {

// Each page into a metafile of its own; page `fail_at` (1 on) cannot be had.
class MetafilePages : public platform::GdiPages {
 public:
  explicit MetafilePages(int fail_at = 0) : fail_at_(fail_at) {}
  ~MetafilePages() override {
    if (dc_) DeleteEnhMetaFile(CloseEnhMetaFile(dc_));
    for (HENHMETAFILE m : metafiles) DeleteEnhMetaFile(m);
  }
  HDC start_page(std::string& error) override {
    if (++started == fail_at_) {
      error = "no page " + std::to_string(started);
      return nullptr;
    }
    dc_ = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
    if (!dc_) error = "no metafile";
    return dc_;
  }
  bool end_page(std::string& error) override {
    HENHMETAFILE m = CloseEnhMetaFile(dc_);
    dc_ = nullptr;
    if (!m) error = "the metafile did not close";
    metafiles.push_back(m);
    return m != nullptr;
  }
  int started = 0;
  std::vector<HENHMETAFILE> metafiles;

 private:
  int fail_at_;
  HDC dc_ = nullptr;
};

// A character as a page's records draw it: where its reference point is
// on the paper (points from the top left corner).
struct DrawnCharacter {
  double x, y;
  char32_t c;
};

struct PageRecords {
  std::vector<DrawnCharacter> characters;
  std::wstring fonts;          // the face names asked for, one a line
  std::vector<LONG> widths;    // and their widths (dots)
  bool baseline_aligned = false;  // the text's reference point is its baseline
  std::string other_text;      // text drawn in any other way than EMR_EXTTEXTOUTW
};

struct Reading {
  const DevicePage* device;
  PageRecords page;
};

int CALLBACK read_record(HDC, HANDLETABLE*, const ENHMETARECORD* record, int, LPARAM data) {
  Reading& reading = *reinterpret_cast<Reading*>(data);
  const DevicePage& d = *reading.device;
  const auto* bytes = reinterpret_cast<const BYTE*>(record);
  switch (record->iType) {
    case EMR_SETTEXTALIGN:
      reading.page.baseline_aligned = (reinterpret_cast<const EMRSETTEXTALIGN*>(record)->iMode & TA_BASELINE) == TA_BASELINE;
      break;
    case EMR_EXTCREATEFONTINDIRECTW: {
      const LOGFONTW& f = reinterpret_cast<const EMREXTCREATEFONTINDIRECTW*>(record)->elfw.elfLogFont;
      reading.page.fonts += std::wstring(f.lfFaceName) + L"\n";
      reading.page.widths.push_back(f.lfWidth);
      break;
    }
    case EMR_EXTTEXTOUTW: {
      const EMRTEXT& t = reinterpret_cast<const EMREXTTEXTOUTW*>(record)->emrtext;
      const auto* text = reinterpret_cast<const wchar_t*>(bytes + t.offString);
      const auto* dx = reinterpret_cast<const INT*>(bytes + t.offDx);
      long x = t.ptlReference.x;
      for (DWORD i = 0; i < t.nChars; ++i) {
        reading.page.characters.push_back({(x + d.origin_x) * 72.0 / d.dots_per_inch_x,
                                           (t.ptlReference.y + d.origin_y) * 72.0 / d.dots_per_inch_y,
                                           static_cast<char32_t>(text[i])});
        if (t.offDx) x += dx[i];
      }
      break;
    }
    case EMR_EXTTEXTOUTA:
    case EMR_POLYTEXTOUTA:
    case EMR_POLYTEXTOUTW:
    case 108:  // EMR_SMALLTEXTOUT
      reading.page.other_text += "record " + std::to_string(record->iType) + "\n"; break;
    default: break;
  }
  return 1;
}

struct Drawing {
  std::vector<PageRecords> pages;
  FormText text;  // the characters on the form's grid
  int missing_glyphs = 0;
};

// Draws `stream` for `device` and reads back every page's metafile. The
// baseline of a line's characters must lie in the lower half of the line,
// above its last tenth (where it stands depends on the font's ascent and
// descent).
Drawing draw(const std::string& stream, const DevicePage& device, CodePage page = CodePage::cp437) {
  Drawing drawing;
  MetafilePages pages;
  GdiForm form(page, device, pages);
  for (char c : stream) form.put(static_cast<std::uint8_t>(c));
  EXPECT_TRUE(form.finish()) << form.error();
  drawing.missing_glyphs = form.missing_glyphs();
  EXPECT_EQ(pages.started, static_cast<int>(pages.metafiles.size())) << "a page was begun and not ended";
  print_testing::FormGridReader reader;
  for (HENHMETAFILE m : pages.metafiles) {
    Reading reading{&device, {}};
    EnumEnhMetaFile(nullptr, m, read_record, &reading, nullptr);
    reader.start_page(device.paper_width * 72.0 / device.dots_per_inch_x,
                      device.paper_height * 72.0 / device.dots_per_inch_y);
    for (const DrawnCharacter& c : reading.page.characters) {
      std::string utf8;
      platform::append_utf8(utf8, c.c);
      reader.word(c.x, c.y, utf8, 0.5, 0.9);
    }
    drawing.pages.push_back(std::move(reading.page));
  }
  drawing.text = reader.finish();
  return drawing;
}

// A4 at a printer's 600 by 300 dots an inch, which cannot print the first
// sixth of an inch across or the first quarter down; Letter at 300 square
// with its origin at the paper's corner.
const DevicePage a4_600_by_300{600, 300, 4961, 3508, 100, 75};
const DevicePage letter_300{300, 300, 2550, 3300, 0, 0};

// Every page read back: one font, Courier New, a column wide; the text
// drawn only as wide characters at their baselines.
void expect_sound_pages(const Drawing& drawing, const DevicePage& device) {
  EXPECT_EQ(drawing.text.off_grid, "");
  print_testing::FormGridReader::Grid grid(device.paper_width * 72.0 / device.dots_per_inch_x,
                                           device.paper_height * 72.0 / device.dots_per_inch_y);
  for (const PageRecords& page : drawing.pages) {
    EXPECT_TRUE(page.baseline_aligned);
    EXPECT_EQ(page.other_text, "");
    EXPECT_EQ(page.fonts, L"Courier New\n");
    for (LONG width : page.widths) EXPECT_NEAR(width, grid.column * device.dots_per_inch_x / 72.0, 0.5);
  }
}

TEST(GdiForm, EveryCharacterOfBothCodePagesStandsAtItsPlace) {
  for (CodePage page : {CodePage::cp437, CodePage::cp850}) {
    SCOPED_TRACE(static_cast<int>(page));
    const print_testing::CodePageTestPage test = print_testing::code_page_test_page(page);
    const std::string& stream = test.stream;
    const std::vector<std::string>& expected = test.lines;
    Drawing drawing = draw(stream, a4_600_by_300, page);
    EXPECT_EQ(drawing.missing_glyphs, 0);
    expect_sound_pages(drawing, a4_600_by_300);
    ASSERT_EQ(drawing.text.pages.size(), 1u);
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(drawing.text.pages[0].lines[i], expected[i]) << "line " << i + 1;
  }
}

TEST(GdiForm, PagesHold66LinesEachAndFormFeedsBreakThem) {
  std::string stream;
  for (int i = 1; i <= 140; ++i) stream += "line " + std::to_string(i) + "\n\r";
  stream += "\fafter the form feed";
  for (const DevicePage* device : {&a4_600_by_300, &letter_300}) {
    SCOPED_TRACE(device->dots_per_inch_x);
    Drawing drawing = draw(stream, *device);
    expect_sound_pages(drawing, *device);
    ASSERT_EQ(drawing.text.pages.size(), 4u);
    for (int i = 0; i < 140; ++i)
      EXPECT_EQ(drawing.text.pages[i / 66].lines[i % 66], "line " + std::to_string(i + 1));
    EXPECT_EQ(drawing.text.pages[2].lines[8], "");  // the 141st line is the form feed's
    EXPECT_EQ(drawing.text.pages[3].lines[0], "after the form feed");
  }
  // Nothing printed is one blank page, drawn as one.
  Drawing blank = draw("", letter_300);
  ASSERT_EQ(blank.pages.size(), 1u);
  EXPECT_TRUE(blank.pages[0].characters.empty());
}

TEST(GdiForm, CharactersStruckOnOneColumnAreDrawnOverEachOther) {
  Drawing drawing = draw("Total\r_____\rTotal", letter_300);
  ASSERT_EQ(drawing.pages.size(), 1u);
  const std::vector<DrawnCharacter>& c = drawing.pages[0].characters;
  // The same letter struck twice is one; the underline is a second.
  ASSERT_EQ(c.size(), 10u);
  const std::u32string order = U"T_o_t_a_l_";
  for (std::size_t i = 0; i < c.size(); ++i) {
    EXPECT_EQ(c[i].c, order[i]) << i;
    EXPECT_DOUBLE_EQ(c[i].x, c[i / 2 * 2].x) << i;
    EXPECT_DOUBLE_EQ(c[i].y, c[0].y) << i;
  }
  // A column apart, to the dot each is rounded to.
  EXPECT_NEAR(c[2].x - c[0].x, 7.2 * 756.0 / 792, 72.0 / 300);
}

// The roster's listing of the demo club: the lines of the stream on the
// pages where the layout puts them.
TEST(GdiForm, TheDemoClubsListingIsDrawnLineForLine) {
  std::string demo = HOLV_DEMO_DIR;
  if (demo.empty()) GTEST_SKIP() << "no demo club (HOLV_DEMO_DIR: a Linux build's demo/)";
  ScratchDir dir;
  for (const char* name : {"members.dta", "name.inx", "number.inx"}) {
    std::string bytes = testing_support::read_file(demo + "/club/" + name);
    ASSERT_FALSE(bytes.empty()) << demo << "/club/" << name;
    testing_support::write_file(dir.file(name), bytes);
  }
  ChildResult r =
      testing_support::run_program({testing_support::bin("roster.exe"), "7"}, "", dir.path(), {"LPT1=" + dir.file("listing.prn")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string stream = testing_support::read_file(dir.file("listing.prn"));
  const std::vector<std::vector<std::string>> pages = print_testing::pages_of_lines(stream);
  ASSERT_GE(pages.size(), 4u) << "the demo club fills several pages";
  for (const DevicePage* device : {&a4_600_by_300, &letter_300}) {
    SCOPED_TRACE(device->dots_per_inch_x);
    Drawing drawing = draw(stream, *device);
    expect_sound_pages(drawing, *device);
    ASSERT_EQ(drawing.text.pages.size(), pages.size());
    for (std::size_t p = 0; p < pages.size(); ++p)
      for (std::size_t l = 0; l < 66; ++l)
        EXPECT_EQ(drawing.text.pages[p].lines[l], pages[p][l]) << "page " << p + 1 << " line " << l + 1;
  }
}

TEST(GdiForm, APageThatCannotBeHadEndsTheDrawing) {
  MetafilePages pages(2);
  GdiForm form(CodePage::cp437, letter_300, pages);
  for (char c : std::string("one\fTwo\fthree\f")) form.put(static_cast<std::uint8_t>(c));
  EXPECT_FALSE(form.finish());
  EXPECT_EQ(form.error(), "no page 2");
  EXPECT_EQ(pages.started, 2) << "nothing asked after the failure";
  EXPECT_EQ(pages.metafiles.size(), 1u);

  // A device that gives no paper fails before a page is asked for.
  MetafilePages none;
  GdiForm no_paper(CodePage::cp437, DevicePage{300, 300, 0, 0, 0, 0}, none);
  no_paper.put('x');
  EXPECT_FALSE(no_paper.finish());
  EXPECT_EQ(no_paper.error(), "the printer gives no size of its paper");
  EXPECT_EQ(none.started, 0);
}

}  // namespace

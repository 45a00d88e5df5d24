/*
 * Byte streams are rendered to PDF files, which are then read back as text, page sizes and font
 * names and compared with what the stream should print. Each rendering goes through one helper,
 * which collects the written bytes in memory and saves them once the form is finished. Choosing
 * the paper is checked apart, in child processes, because it depends on the environment. The last
 * test makes the writing itself fail and checks that the failure sticks.
 */
#include "platform/print/pdf_form.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/printed_text.h"
#include "testing/process.h"

using platform::CodePage;
using platform::Paper;
using platform::PdfForm;
using print_testing::pdf_font_names;
using print_testing::pdf_form_text;
using print_testing::PdfText;
using testing_support::ChildResult;
using testing_support::read_file;
using testing_support::run_in_child;
using testing_support::ScratchDir;
using testing_support::write_file;

namespace {

// Renders a stream into `path`; returns the glyphs the font lacked.
int render(const std::string& stream, CodePage page, Paper paper, const std::string& path) {
  // Declared before the form, so it outlives the callback that appends to it.
  std::string pdf;
  PdfForm form(page, paper, [&](const unsigned char* bytes, std::size_t size) {
    pdf.append(reinterpret_cast<const char*>(bytes), size);
    return true;
  });
  for (char c : stream) form.put(static_cast<std::uint8_t>(c));
  // The PDF is complete only after this call, so the file is written after it and not before.
  EXPECT_TRUE(form.finish()) << form.error();
  write_file(path, pdf);
  return form.missing_glyphs();
}

const std::vector<std::string> one_font = {"DejaVuSansMono"};

TEST(PdfForm, EveryCharacterOfBothCodePagesHasItsGlyph) {
  ScratchDir dir;
  for (CodePage page : {CodePage::cp437, CodePage::cp850}) {
    SCOPED_TRACE(static_cast<int>(page));
    // The no-break space is read back as a space.
    const print_testing::CodePageTestPage test = print_testing::code_page_test_page(page, U' ');
    const std::string& stream = test.stream;
    const std::vector<std::string>& expected = test.lines;
    std::string path = dir.file("page.pdf");
    EXPECT_EQ(render(stream, page, Paper::a4, path), 0) << "glyphs missing";
    EXPECT_EQ(pdf_font_names(path), one_font);
    PdfText text = pdf_form_text(path);
    EXPECT_EQ(text.off_grid, "");
    // An assertion that stops the test, because the next line indexes the first page.
    ASSERT_EQ(text.pages.size(), 1u);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(text.pages[0].lines[i], expected[i]) << "line " << i + 1;
  }
}

TEST(PdfForm, PagesAreThePapersSizeAndHold66LinesEach) {
  ScratchDir dir;
  std::string stream;
  // 140 lines fill two sheets of 66 and 8 lines of a third. The form feed below brings that third
  // sheet out, so the last text stands alone on a fourth.
  for (int i = 1; i <= 140; ++i) stream += "line " + std::to_string(i) + "\n\r";
  stream += "\fafter the form feed";
  struct Case {
    Paper paper;
    double width, height;
  };
  for (Case c : {Case{Paper::a4, 595.276, 841.89}, Case{Paper::letter, 612, 792}}) {
    std::string path = dir.file("lines.pdf");
    render(stream, CodePage::cp437, c.paper, path);
    PdfText text = pdf_form_text(path);
    EXPECT_EQ(text.off_grid, "");
    ASSERT_EQ(text.pages.size(), 4u);
    for (const print_testing::FormPageText& page : text.pages) {
      EXPECT_NEAR(page.width, c.width, 0.01);
      EXPECT_NEAR(page.height, c.height, 0.01);
    }
    for (int i = 0; i < 140; ++i)
      EXPECT_EQ(text.pages[i / 66].lines[i % 66], "line " + std::to_string(i + 1)) << c.width;
    EXPECT_EQ(text.pages[3].lines[0], "after the form feed");
  }
}

TEST(PdfForm, PaperIsTheUsersSetting) {
  struct Named {
    const char* name;
    std::optional<Paper> paper;
  };
  for (Named n : {Named{"a4", Paper::a4}, Named{" A4\n", Paper::a4}, Named{"Letter", Paper::letter},
                  Named{"legal", std::nullopt}, Named{"", std::nullopt}, Named{"a4x", std::nullopt}})
    EXPECT_EQ(platform::paper_named(n.name), n.paper) << n.name;

  ScratchDir dir;
  struct Case {
    const char* papersize;  // nullptr: unset
    const char* file;       // nullptr: no file
    Paper paper;
  };
  const Case cases[] = {
      {"letter", "a4\n", Paper::letter},
      {"legal", "letter\n", Paper::letter},  // a size of no use counts as none
      {nullptr, "# the system's paper\n\n  letter  \n", Paper::letter},
      {"", "a4\n", Paper::a4},
      {nullptr, "a5\n", Paper::a4},  // on to the locale, whose paper (C) is A4
      {nullptr, nullptr, Paper::a4},
  };
  for (const Case& c : cases) {
    std::string file = dir.file("papersize");
    // The cases share one path, so the file of the case before must go or a "no file" case would
    // read it.
    std::remove(file.c_str());
    if (c.file) write_file(file, c.file);
    // The settings are changed in a child so that they don't carry over into the next case or
    // another test.
    ChildResult r = run_in_child([&] {
      if (c.papersize)
        setenv("PAPERSIZE", c.papersize, 1);
      else
        unsetenv("PAPERSIZE");
      setenv("LC_ALL", "C", 1);
      // The answer comes back as the exit code; 10 and 11 can't be mistaken for an ordinary exit
      // with 0.
      std::exit(platform::paper_from_environment(file) == Paper::letter ? 10 : 11);
    });
    EXPECT_EQ(r.exit_code, c.paper == Paper::letter ? 10 : 11) << (c.papersize ? c.papersize : "unset") << " / "
                                                               << (c.file ? c.file : "no file");
  }
}

TEST(PdfForm, AWriteThatFailsEndsThePdf) {
  int calls = 0;
  // The first write succeeds and each later one fails, so the failure comes when the PDF is
  // already begun.
  PdfForm form(CodePage::cp437, Paper::a4, [&](const unsigned char*, std::size_t) { return ++calls > 1 ? false : true; });
  for (int i = 0; i < 200; ++i)
    for (char c : std::string("a line of the listing\n\r")) form.put(static_cast<std::uint8_t>(c));
  EXPECT_FALSE(form.finish());
  EXPECT_NE(form.error().find("cannot make the PDF"), std::string::npos) << form.error();
  // Once the form has failed and is finished, neither another byte nor a second finish may reach
  // the callback, so the count must stay as it is here.
  int after = calls;
  form.put('x');
  EXPECT_FALSE(form.finish());
  EXPECT_EQ(calls, after);
}

}  // namespace

// Printers by name through the spooler, as wine has them: printers added to
// the test's wine prefix, each with a file for its port, so that what
// reaches the printer can be read. Wine's PostScript driver (with a small
// PPD of the test's own, A4 at 600 dots an inch) stands for a printer the
// listing is drawn for; the same driver's files under the name "Generic /
// Text Only" for one that takes the text, as the choice looks at the
// driver's name alone. Where wine's driver is not there (Windows itself),
// the cases are skipped.
#include <gtest/gtest.h>
#include <windows.h>
#include <winspool.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/print/printer_host.h"
#include "platform/win/win32_text.h"
#include "testing/files.h"
#include "testing/printed_text.h"
#include "testing/process.h"

using testing_support::ChildResult;
using testing_support::read_file;
using testing_support::ScratchDir;

namespace {

const wchar_t drawn_driver[] = L"Holvane test PostScript";
const wchar_t text_driver[] = L"Generic / Text Only";
const wchar_t environment[] = L"Windows x64";
const char ppd_name[] = "holvane-test.ppd";

const char ppd[] =
    "*PPD-Adobe: \"4.3\"\n"
    "*FormatVersion: \"4.3\"\n"
    "*FileVersion: \"1.0\"\n"
    "*LanguageVersion: English\n"
    "*LanguageEncoding: ISOLatin1\n"
    "*PCFileName: \"HOLVTEST.PPD\"\n"
    "*Manufacturer: \"Holvane\"\n"
    "*Product: \"(Holvane test printer)\"\n"
    "*ModelName: \"Holvane test printer\"\n"
    "*ShortNickName: \"Holvane test printer\"\n"
    "*NickName: \"Holvane test printer\"\n"
    "*PSVersion: \"(3010.000) 0\"\n"
    "*LanguageLevel: \"3\"\n"
    "*ColorDevice: False\n"
    "*DefaultColorSpace: Gray\n"
    "*TTRasterizer: Type42\n"
    "*DefaultResolution: 600dpi\n"
    "*OpenUI *PageSize/Media Size: PickOne\n"
    "*DefaultPageSize: A4\n"
    "*PageSize A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n"
    "*CloseUI: *PageSize\n"
    "*DefaultImageableArea: A4\n"
    "*ImageableArea A4/A4: \"18 36 577 806\"\n"
    "*DefaultPaperDimension: A4\n"
    "*PaperDimension A4/A4: \"595 842\"\n";

std::wstring driver_directory() {
  wchar_t dir[MAX_PATH];
  DWORD size = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, const_cast<wchar_t*>(environment), 1, reinterpret_cast<BYTE*>(dir),
                                  sizeof dir, &size))
    return {};
  return dir;
}

bool add_driver(const wchar_t* name, const std::wstring& data_file) {
  DRIVER_INFO_3W d{};
  std::wstring driver = L"wineps.drv";
  d.cVersion = 3;
  d.pName = const_cast<wchar_t*>(name);
  d.pEnvironment = const_cast<wchar_t*>(environment);
  d.pDriverPath = driver.data();
  d.pDataFile = const_cast<wchar_t*>(data_file.c_str());
  d.pConfigFile = driver.data();
  return AddPrinterDriverW(nullptr, 3, reinterpret_cast<BYTE*>(&d)) ||
         GetLastError() == ERROR_PRINTER_DRIVER_ALREADY_INSTALLED;
}

// A printer of the prefix for as long as it lives, printing into `port`.
class TestPrinter {
 public:
  TestPrinter(const std::string& name, const wchar_t* driver, const std::string& port) : name_(name) {
    std::wstring wide_name = platform::widen(name), wide_port = platform::widen(port);
    for (wchar_t& c : wide_port)
      if (c == L'/') c = L'\\';
    std::wstring processor = L"winprint", datatype = L"RAW";
    PRINTER_INFO_2W info{};
    info.pPrinterName = wide_name.data();
    info.pPortName = wide_port.data();
    info.pDriverName = const_cast<wchar_t*>(driver);
    info.pPrintProcessor = processor.data();
    info.pDatatype = datatype.data();
    handle_ = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
  }
  ~TestPrinter() {
    if (!handle_) return;
    DeletePrinter(handle_);
    ClosePrinter(handle_);
  }
  bool added() const { return handle_ != nullptr; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  HANDLE handle_ = nullptr;
};

// What the spooler has put in the port's file, once it has stopped
// growing (it writes a job out after the document ends).
std::string port_output(const std::string& path) {
  std::string last = read_file(path);
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string now = read_file(path);
    if (!now.empty() && now == last) return now;
    last = now;
  }
  return last;
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class SpoolerPrinter : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::wstring dir = driver_directory();
    if (dir.empty()) return;
    testing_support::write_file(platform::narrow(dir) + "\\" + ppd_name, ppd);
    drivers_ = add_driver(drawn_driver, platform::widen(ppd_name)) && add_driver(text_driver, L"wineps.drv");
  }
  static void TearDownTestSuite() {
    DeletePrinterDriverW(nullptr, const_cast<wchar_t*>(environment), const_cast<wchar_t*>(drawn_driver));
    DeletePrinterDriverW(nullptr, const_cast<wchar_t*>(environment), const_cast<wchar_t*>(text_driver));
  }
  void SetUp() override {
    if (!drivers_) GTEST_SKIP() << "wine's PostScript driver (wineps.drv) is not there to add printers with";
    ASSERT_TRUE(drawn_.added()) << "Windows error " << GetLastError();
    ASSERT_TRUE(text_.added()) << "Windows error " << GetLastError();
  }

  // The stream to the printer by name, as the port gives it to it.
  std::string print(const TestPrinter& printer, const std::string& stream, std::string& error) {
    std::unique_ptr<platform::PrintOutput> output = platform::host_open_printer(printer.name().c_str(), error);
    if (!output) return {};
    for (char c : stream) output->put(static_cast<std::uint8_t>(c));
    if (!output->finish()) error = output->failure();
    return error.empty() ? port_output(dir_.file(printer.name() + ".out")) : std::string();
  }

  static bool drivers_;
  ScratchDir dir_;
  TestPrinter drawn_{"Holvane drawn " + std::to_string(GetCurrentProcessId()), drawn_driver,
                     dir_.file("Holvane drawn " + std::to_string(GetCurrentProcessId()) + ".out")};
  TestPrinter text_{"Holvane text " + std::to_string(GetCurrentProcessId()), text_driver,
                    dir_.file("Holvane text " + std::to_string(GetCurrentProcessId()) + ".out")};
};

bool SpoolerPrinter::drivers_ = false;

std::string numbered_lines(int count) {
  std::string s;
  for (int i = 1; i <= count; ++i) s += "line " + std::to_string(i) + "\n\r";
  return s;
}

TEST_F(SpoolerPrinter, APrinterThatTakesTextGetsTheBytesAsTheyAre) {
  const std::string stream = "\n\rM\x81ller \xC9\xCD\xBB\t\x1B" "E bold\x1B" "F\n\r" + numbered_lines(70) + "\f";
  std::string error;
  EXPECT_EQ(print(text_, stream, error), stream);
  EXPECT_EQ(error, "");
}

TEST_F(SpoolerPrinter, AnyOtherPrinterGetsTheFormDrawnAPageASheet) {
  std::string error;
  std::string out = print(drawn_, numbered_lines(140) + "\fafter the form feed", error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(out.rfind("%!PS-Adobe", 0), 0u) << out.substr(0, 200);
  EXPECT_EQ(count_of(out, "\n%%Page: "), 4) << "66 lines a page, then the form feed's";
  EXPECT_EQ(out.find("\x1B"), std::string::npos);
}

TEST_F(SpoolerPrinter, TheCodePageMattersOnlyToADrawnListing) {
  setenv("HOLV_CODEPAGE", "866", 1);
  std::string error;
  EXPECT_EQ(print(text_, "text\n\r", error), "text\n\r");
  EXPECT_EQ(error, "");
  print(drawn_, "text\n\r", error);
  unsetenv("HOLV_CODEPAGE");
  EXPECT_NE(error.find("HOLV_CODEPAGE"), std::string::npos) << error;
}

// printer: alone is the printer Windows prints on by default.
TEST_F(SpoolerPrinter, NoNameIsTheDefaultPrinter) {
  DWORD size = 0;
  GetDefaultPrinterW(nullptr, &size);
  std::wstring before(size, L'\0');
  if (size == 0 || !GetDefaultPrinterW(before.data(), &size)) before.clear();
  ASSERT_TRUE(SetDefaultPrinterW(platform::widen(text_.name()).c_str()));
  std::string error;
  std::unique_ptr<platform::PrintOutput> output = platform::host_open_printer("", error);
  ASSERT_NE(output, nullptr) << error;
  for (char c : std::string("to the default\n\r")) output->put(static_cast<std::uint8_t>(c));
  EXPECT_TRUE(output->finish()) << output->failure();
  output.reset();
  SetDefaultPrinterW(before.empty() ? nullptr : before.c_str());
  EXPECT_EQ(port_output(dir_.file(text_.name() + ".out")), "to the default\n\r");
}

// A name that is no printer's is said so, with the printers there are (a
// blank for the underscore in a name is the usual slip), not as a Windows
// error number.
TEST_F(SpoolerPrinter, APrinterThatIsNotThereIsSaidSoWithThoseThatAre) {
  std::string error;
  EXPECT_EQ(platform::host_open_printer("No Such Printer", error), nullptr);
  EXPECT_EQ(error.rfind("no printer has that name; the printers here: ", 0), 0u) << error;
  EXPECT_NE(error.find("\"" + drawn_.name() + "\""), std::string::npos) << error;
  EXPECT_NE(error.find("\"" + text_.name() + "\""), std::string::npos) << error;
}

// The roster to both printers, through LPT1: the text printer gets the
// stream a file gets, the other a page for each sheet of it.
TEST_F(SpoolerPrinter, TheRosterPrintsTheDemoClubOnBoth) {
  std::string demo = HOLV_DEMO_DIR;
  if (demo.empty()) GTEST_SKIP() << "no demo club (HOLV_DEMO_DIR: a Linux build's demo/)";
  for (const char* name : {"members.dta", "name.inx", "number.inx"}) {
    std::string bytes = read_file(demo + "/club/" + name);
    ASSERT_FALSE(bytes.empty()) << demo << "/club/" << name;
    testing_support::write_file(dir_.file(name), bytes);
  }
  auto roster = [&](const std::string& lpt1) {
    return testing_support::run_program({testing_support::bin("roster.exe"), "7"}, "", dir_.path(), {"LPT1=" + lpt1});
  };
  ChildResult r = roster(dir_.file("listing.prn"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string stream = read_file(dir_.file("listing.prn"));
  const std::size_t sheets = print_testing::pages_of_lines(stream).size();
  ASSERT_GE(sheets, 4u);

  r = roster("printer:" + text_.name());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(port_output(dir_.file(text_.name() + ".out")), stream);

  r = roster("printer:" + drawn_.name());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(count_of(port_output(dir_.file(drawn_.name() + ".out")), "\n%%Page: "), static_cast<int>(sheets));
}

}  // namespace

// pic: makes picture files for the slideshow from ordinary images, and shows
// what a picture file holds.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/program/program_info.h"
#include "platform/files/output_file.h"
#include "platform/process/signals.h"
#include "platform/text/shown_text.h"
#include "tools/pic/encode.h"
#include "tools/pic/file_io.h"
#include "tools/pic/image.h"
#include "tools/pic/info.h"
#include "tools/pic/render.h"

namespace {

using namespace pic;

constexpr int exit_ok = 0;
constexpr int exit_failed = 1;  // a file could not be read, converted or written
constexpr int exit_usage = 2;   // the command line is wrong

constexpr std::string_view general_help =
    "Usage: pic COMMAND [OPTION]... FILE...\n"
    "Makes picture files for the slideshow, and shows what they hold.\n"
    "A picture file is one 320 by 200 screen of 256 colours, 64768 bytes:\n"
    "a 768-byte colour table (red, green, blue, 0 to 63 each), then the pixels.\n"
    "\n"
    "Commands:\n"
    "  encode IMAGE OUT.pic   make a picture file from an image (PNG, JPEG, GIF, BMP,\n"
    "                         WebP, TIFF; HEIC and AVIF on Linux)\n"
    "  decode IN.pic OUT.png  make a PNG image of a picture file, to look at\n"
    "  info IN.pic            tell what a picture file holds\n"
    "  playlist PICS.FIL PICTURE...  write a playlist that shows the pictures\n"
    "  help [COMMAND]         show this text, or a command's\n"
    "\n"
    "'pic COMMAND --help' shows a command's options, which may stand anywhere;\n"
    "an option's value follows it as '--size 320x240' or '--size=320x240'.\n"
    "A file name '-' is standard input or output; after '--' every argument is\n"
    "a file name, even one that starts with '-'.\n"
    "Exit status: 0 done, 1 a file could not be read, converted or written,\n"
    "2 a wrong command line.\n";

// A std::string, unlike the constexpr views around it, because formats_taken() and heif_formats
// are known only when the program runs.
const std::string encode_help =
    "Usage: pic encode [OPTION]... IMAGE OUT.pic\n"
    "Makes a picture file from a " + formats_taken() + " image\n"
    "(the first page of a TIFF, the first frame of an animation): scaled to the\n"
    "320 by 200 screen as it is seen, in the 4:3 shape of a monitor, turned\n"
    "upright as a camera's tag says (a HEIC or AVIF as its own rotation says),\n"
    "with 256 colours the screen can show.\n" +
    std::string(heif_formats ? "" : "HEIC and AVIF images are read by the Linux build only.\n") +
    "OUT.pic is replaced only when the whole picture is ready; on any failure\n"
    "nothing is written. A device or a FIFO named as OUT.pic is written into.\n"
    "Images of more than 40 megapixels are refused.\n"
    "\n"
    "  --fit         the whole image, with black bars where its shape is not 4:3\n"
    "                (the default)\n"
    "  --fill        the whole screen, cutting off what overhangs\n"
    "  --stretch     the image spread over the screen as it is, for images made\n"
    "                for the screen already (a 320 by 200 or 640 by 400 capture)\n"
    "  --dither      spread each pixel's colour error to its neighbours, so\n"
    "                smooth shades stay smooth (the default)\n"
    "  --no-dither   give each pixel its nearest colour alone: flat areas, bands\n"
    "                in gradients\n"
    "  -h, --help    show this text\n";

constexpr std::string_view decode_help =
    "Usage: pic decode [OPTION]... IN.pic OUT.png\n"
    "Makes a PNG image of a picture file, each colour as the screen shows it.\n"
    "The picture file must be exactly 64768 bytes ('pic info' describes others).\n"
    "OUT.png is replaced only when the whole image is ready.\n"
    "\n"
    "  --size 640x400  every pixel as 2 by 2, sharp (the default)\n"
    "  --size 320x240  the 4:3 shape the screen is seen in\n"
    "  -h, --help      show this text\n";

constexpr std::string_view info_help =
    "Usage: pic info IN.pic\n"
    "Tells what a picture file holds: its size, how many colour-table entries\n"
    "and colours its pixels use, and whether every table value is below 64.\n"
    "Exit status 0 when the file is a well-formed picture file (64768 bytes,\n"
    "every table value below 64), 1 when it is not or cannot be read.\n"
    "\n"
    "  -h, --help    show this text\n";

constexpr std::string_view playlist_help =
    "Usage: pic playlist [OPTION]... PICS.FIL PICTURE...\n"
    "Writes a playlist for the slideshow: the seconds each picture stays, then\n"
    "the picture names as they are given (the show reads them from the folder\n"
    "it runs in), with the DOS line ends (CR LF) the show needs. The show\n"
    "starts over after the last picture, unless --once.\n"
    "\n"
    "  --seconds N   how long each picture stays, 1 to 32767 (default 5)\n"
    "  --once        show every picture once, then end\n"
    "  -h, --help    show this text\n";

// The text is written by its length, so a view without a terminator will do. The result of fwrite
// is not looked at here; for stdout, main asks the stream at the end whether a write failed.
void say(std::string_view text, std::FILE* to = stderr) { std::fwrite(text.data(), 1, text.size(), to); }

// A message names files and options as the user gave them, and passes on
// what the image library says: each shown one line, controls escaped.
void complain(const std::string& name, const std::string& what) {
  // The line end is added after shown_text has worked, so a line end inside the name or the reason
  // is escaped while the one that closes the message stays real.
  say("pic: " + platform::shown_text(name + ": " + what) + "\n");
}

// Returns the exit status so that a caller can report and leave in one statement. With the command
// "decode" the lines start "pic decode: " and "Try 'pic decode --help'"; with an empty command the
// name is left out of both.
int usage_error(std::string_view command, const std::string& what) {
  say("pic" + (command.empty() ? std::string() : " " + std::string(command)) + ": " + platform::shown_text(what) +
      "\n");
  say("Try 'pic " + (command.empty() ? std::string() : std::string(command) + " ") + "--help'.\n");
  return exit_usage;
}

// A command's arguments: its options (each seen once or more) and its file names.
struct Arguments {
  // Kept in the order given, which is what lets a later option override an earlier one when the
  // commands walk through them.
  std::vector<std::string> options;
  std::vector<std::string> files;
  // The commands look at this before they check options or count files, so 'pic encode a.png -h'
  // prints the help although the second file name is lacking.
  bool help = false;
  std::string missing_value;  // an option that needs a value was last
};

// Options may stand anywhere; after "--" everything is a file name. An
// option of `valued` takes the next argument as its value unless it is
// written as --option=value; either way it is kept as --option=value.
Arguments split(const std::vector<std::string>& args, std::initializer_list<std::string_view> valued = {}) {
  // Nothing is refused here: an unknown option is kept like a known one, and the command that
  // called reports it under its own name.
  Arguments a;
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // This test comes before the one for a leading '-', so the word after a valued option is its
    // value whatever it looks like: '--size -h' becomes '--size=-h' and does not ask for help.
    if (!options_end && std::find(valued.begin(), valued.end(), arg) != valued.end()) {
      if (i + 1 == args.size()) {
        a.missing_value = arg;
        break;
      }
      // The increment steps over the value, which would otherwise be taken as a file name on the
      // next round.
      a.options.push_back(arg + "=" + args[++i]);
      continue;
    }
    // The length test lets a lone "-" through as a file name, the sign for standard input or
    // output. It also keeps arg[0] from being looked at for an empty argument, which is taken as a
    // file name too.
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      a.files.push_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "-h" || arg == "--help") {
      a.help = true;
    } else {
      a.options.push_back(arg);
    }
  }
  return a;
}

// Reports its own failure, so a caller that gets nullopt has only to return exit_failed. An empty
// file is not a failure: it comes back as an empty vector.
std::optional<std::vector<std::uint8_t>> read_input(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (path == "-") {
    if (read_whole_stream(stdin, bytes, error)) return bytes;
    complain("standard input", "cannot read: " + error);
    return std::nullopt;
  }
  if (!read_whole_file(path, bytes, error)) {
    complain(path, "cannot read: " + error);
    return std::nullopt;
  }
  return bytes;
}

// An input as the output rule names it: "-" is standard input.
std::string input_path(const std::string& name) { return name == "-" ? platform::standard_input_path : name; }

// Like read_input it reports its own failure. The paths in `inputs` are handed to
// write_output_file, which refuses to write over one of them; they play no part when the output is
// "-".
bool write_output(const std::string& path, std::span<const std::uint8_t> bytes,
                  const std::vector<std::string>& inputs = {}) {
  std::string error;
  if (path == "-") {
    // fwrite may do no more than fill the stream's buffer, so the flush belongs to the test: a
    // full disk or a closed pipe may show up only there.
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0) return true;
    complain("standard output", std::string("cannot write: ") + std::strerror(errno));
    return false;
  }
  if (write_output_file(path, bytes, error, inputs)) return true;
  complain(path, "cannot write: " + error);
  return false;
}

int run_encode(const std::vector<std::string>& args) {
  const Arguments a = split(args);
  // say returns nothing, so the comma operator is what lets one return statement print the help
  // and yield the status. The other commands and run use the same form.
  if (a.help) return say(encode_help, stdout), exit_ok;
  EncodeOptions options;
  for (const std::string& o : a.options) {
    // Each match overwrites the field, so the last option of a kind wins: '--fill --fit' fits.
    if (o == "--fit") options.scaling = Scaling::fit;
    else if (o == "--fill") options.scaling = Scaling::fill;
    else if (o == "--stretch") options.scaling = Scaling::stretch;
    else if (o == "--dither") options.dither = true;
    else if (o == "--no-dither") options.dither = false;
    else return usage_error("encode", "unknown option '" + o + "'");
  }
  // Options are judged before the file names are counted, and both before a file is opened, so a
  // wrong command line ends with status 2 without touching the disk.
  if (a.files.size() != 2) return usage_error("encode", "needs an image and a picture file to write");
  const std::string& in = a.files[0];
  const std::string& out = a.files[1];
  const auto image = read_input(in);
  if (!image) return exit_failed;
  const EncodeResult result = encode_picture(*image, options);
  // Warnings are printed before the result is judged, so they also appear ahead of the error when
  // the image could not be converted.
  for (const std::string& w : result.warnings) complain(in, "warning: " + w);
  if (!result.ok) {
    complain(in, result.error);
    return exit_failed;
  }
  // The input goes along as a path that must not be overwritten, in the form input_path gives it,
  // so that "-" stands for standard input there and not for a file of that name.
  return write_output(out, result.picture, {input_path(in)}) ? exit_ok : exit_failed;
}

int run_decode(const std::vector<std::string>& args) {
  const Arguments a = split(args, {"--size"});
  if (a.help) return say(decode_help, stdout), exit_ok;
  if (!a.missing_value.empty()) return usage_error("decode", a.missing_value + " needs a value");
  PreviewSize size = double_size;
  for (const std::string& o : a.options) {
    // split has joined the two spellings, so '--size 320x240' arrives here as '--size=320x240' and
    // whole strings can be compared. Another value is quoted back without its first seven
    // characters, the '--size='.
    if (o == "--size=640x400") size = double_size;
    else if (o == "--size=320x240") size = screen_shape;
    else if (o.rfind("--size=", 0) == 0) return usage_error("decode", "--size is 640x400 or 320x240, not " + o.substr(7));
    else return usage_error("decode", "unknown option '" + o + "'");
  }
  if (a.files.size() != 2) return usage_error("decode", "needs a picture file and a PNG file to write");
  const std::string& in = a.files[0];
  const std::string& out = a.files[1];
  const auto bytes = read_input(in);
  if (!bytes) return exit_failed;
  // What a short file shows depends on the picture shown before it, so there
  // is nothing true to draw; a wrong size is also the usual sign of a file
  // that is no picture file at all.
  if (bytes->size() != picture_size) {
    complain(in, std::to_string(bytes->size()) + " bytes: not a picture file, which is exactly " +
                     std::to_string(picture_size) + " bytes");
    return exit_failed;
  }
  // The size test above is what makes the unchecked copy below fit: it fills the array exactly.
  PictureBytes picture;
  std::copy(bytes->begin(), bytes->end(), picture.begin());
  try {
    return write_output(out, png_file(render_picture(picture, size)), {input_path(in)}) ? exit_ok : exit_failed;
  } catch (const ImageError& e) {
    // The picture had been read and accepted by now, so the message names the output, not the
    // input.
    complain(out, std::string("cannot make the PNG: ") + e.what());
    return exit_failed;
  }
}

// The report goes to stdout for a malformed file as well, and the verdict is then repeated as the
// exit status. Status 1 without a report means the file could not be read.
int run_info(const std::vector<std::string>& args) {
  const Arguments a = split(args);
  if (a.help) return say(info_help, stdout), exit_ok;
  if (!a.options.empty()) return usage_error("info", "unknown option '" + a.options.front() + "'");
  if (a.files.size() != 1) return usage_error("info", "needs one picture file");
  const auto bytes = read_input(a.files[0]);
  if (!bytes) return exit_failed;
  const PictureFacts facts = examine_picture(*bytes);
  say(describe_picture(a.files[0], facts), stdout);
  return facts.well_formed() ? exit_ok : exit_failed;
}

// The show takes CR LF as its line end and a lone "loop" line as the start
// over; a name holding a line end or the end-of-file byte would break the
// list, and one reading "loop" would be taken for the keyword.
int run_playlist(const std::vector<std::string>& args) {
  const Arguments a = split(args, {"--seconds"});
  if (a.help) return say(playlist_help, stdout), exit_ok;
  if (!a.missing_value.empty()) return usage_error("playlist", a.missing_value + " needs a value");
  long seconds = 5;
  bool once = false;
  for (const std::string& o : a.options) {
    if (o == "--once") {
      once = true;
    } else if (o.rfind("--seconds=", 0) == 0) {
      // Ten characters are skipped, the length of '--seconds='.
      const std::string value = o.substr(10);
      char* end = nullptr;
      // strtol stops at the first character that is no digit, so '5s' leaves `end` on the 's' and
      // is refused. A number too large for a long comes back as the largest or smallest long,
      // which the range test then refuses.
      seconds = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || seconds < 1 || seconds > 32767)
        return usage_error("playlist", "--seconds is a whole number from 1 to 32767, not '" + value + "'");
    } else {
      return usage_error("playlist", "unknown option '" + o + "'");
    }
  }
  // The first name is the playlist itself, which is why the loops over pictures below start at 1.
  if (a.files.size() < 2) return usage_error("playlist", "needs the playlist to write and at least one picture");
  // The whole list is built in memory first. A name refused halfway through therefore leaves an
  // older playlist untouched.
  std::string list = std::to_string(seconds) + "\r\n";
  for (std::size_t i = 1; i < a.files.size(); ++i) {
    const std::string& name = a.files[i];
    if (name.empty() || name.size() > 255 || name.find_first_of("\r\n\x1a") != std::string::npos ||
        name == "loop" || name == "LOOP")
      return usage_error("playlist", "'" + name + "' cannot stand in a playlist (1 to 255 bytes, no line end, not 'loop')");
    list += name + "\r\n";
  }
  // The last line decides what follows the last picture: an empty line ends the show, "loop"
  // starts it over. '--once --seconds=3' with x.pic gives "3", "x.pic" and an empty line, each
  // closed by CR LF.
  list += once ? "\r\n" : "loop\r\n";
  // A picture the list names is never overwritten by it: as the show finds
  // it (beside the list) and as given here.
  std::vector<std::string> pictures;
  // For 'shows/pics.fil' the folder is 'shows', so a.pic is guarded as 'shows/a.pic' too. A bare
  // 'pics.fil' has an empty folder and the joined path is the name itself; an absolute picture
  // name replaces the folder when joined.
  const std::filesystem::path folder = std::filesystem::path(a.files[0]).parent_path();
  for (std::size_t i = 1; i < a.files.size(); ++i) {
    pictures.push_back(a.files[i]);
    pictures.push_back((folder / a.files[i]).string());
  }
  // A view of the bytes of `list`, not a copy, so `list` must stay alive and unchanged until
  // write_output returns.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(list.data()), list.size());
  return write_output(a.files[0], bytes, pictures) ? exit_ok : exit_failed;
}

// The views point into strings that live as long as the program, so they may be returned. An empty
// view means there is no such command, and run turns it into a usage error.
std::string_view help_of(std::string_view command) {
  if (command == "encode") return encode_help;
  if (command == "decode") return decode_help;
  if (command == "info") return info_help;
  if (command == "playlist") return playlist_help;
  return {};
}

int run(const std::vector<std::string>& all) {
  if (all.empty()) return usage_error("", "needs a command: encode, decode, info or playlist");
  const std::string& command = all.front();
  // The commands get their arguments without their own name, so the file names they count from
  // split start at index 0.
  const std::vector<std::string> rest(all.begin() + 1, all.end());
  if (command == "-h" || command == "--help") return say(general_help, stdout), exit_ok;
  if (command == "--version") return say(platform::version_line("pic"), stdout), exit_ok;
  if (command == "help") {
    if (rest.empty()) return say(general_help, stdout), exit_ok;
    const std::string_view text = help_of(rest.front());
    if (text.empty()) return usage_error("", "no command '" + rest.front() + "'");
    return say(text, stdout), exit_ok;
  }
  if (command == "encode") return run_encode(rest);
  if (command == "decode") return run_decode(rest);
  if (command == "info") return run_info(rest);
  if (command == "playlist") return run_playlist(rest);
  return usage_error("", "no command '" + command + "'");
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit is a failed write with its reason, not a silent end.
  platform::signals_ignore_file_size_limit();
  // argv[0], the program's name, is left out. Without arguments the range is empty and run answers
  // with a usage error.
  int status = run({argv + 1, argv + argc});
  // A report or help that did not reach its reader is a failure too.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    say(std::string("pic: standard output: ") + std::strerror(errno) + "\n");
    // Only a success is turned into a failure; a status of 1 or 2 already says what went wrong
    // first and is kept.
    if (status == exit_ok) status = exit_failed;
  }
  return status;
}

// inx script: library calls from standard input, one a line, each printing
// one line. Every handle name owns an IndexFile and a key record, zero-filled
// when the name is first used and kept to the end of the script; both live
// behind a unique_ptr, so an open IndexFile never moves (the library knows
// the root by its address).
//
// A line that cannot be parsed, or a call that would make the library misuse
// a file (an open of a file another handle has open among them), ends the
// run with exit code 2 and nothing written back, as a program that ends
// without closing its files. Every other end closes what is still open, so
// no file is left with its root unwritten over nodes already rewritten: the
// end of the input (a note names the handles, exit code 2) and SIGINT,
// SIGTERM or SIGHUP (taken between calls; the program then ends by that
// signal).
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "index/index.h"
#include "index/key_text.h"
#include "platform/files/dos_file.h"
#include "platform/process/signals.h"
#include "tools/inx/inx.h"

namespace inx {

namespace {

struct Handle {
  IndexFile ix{};
  KeyEntry record{};
  bool open = false;
  platform::FileIdentity file;  // while open, when it could be told
  bool identified = false;
};

using Handles = std::map<std::string, std::unique_ptr<Handle>, std::less<>>;

// A second handle on a file another handle has open would write over what
// that one writes: the open or create is refused. Names the other handle.
std::string handle_with_file_open(const Handles& handles, const platform::FileIdentity& file) {
  for (const auto& [name, h] : handles)
    if (h->open && h->identified && h->file == file) return name;
  return {};
}

enum class Shape { none, path_dups, key, key_address };

// What a call does with its handle: opens it, works on the IndexFile alone
// (prints the result), or works with the key record too (prints RECORD).
using FileCall = std::int16_t (*)(IndexFile&);
using RecordCall = std::int16_t (*)(KeyEntry&, IndexFile&);
using OpenCall = std::int16_t (*)(std::string_view, IndexFile&, std::int16_t);

// index_flush has no result: its line says ok.
std::int16_t flush_call(IndexFile& ix) {
  index_flush(ix);
  return 0;
}

struct Call {
  std::string_view name;
  Shape shape;
  OpenCall open = nullptr;
  FileCall file = nullptr;
  RecordCall record = nullptr;
};

const Call calls[] = {
    {"create", Shape::path_dups, index_create},
    {"open", Shape::path_dups, index_open},
    {"close", Shape::none, nullptr, index_close},
    {"flush", Shape::none, nullptr, flush_call},
    {"first", Shape::none, nullptr, index_first},
    {"last", Shape::none, nullptr, index_last},
    {"next", Shape::none, nullptr, nullptr, index_next},
    {"prev", Shape::none, nullptr, nullptr, index_prev},
    {"find", Shape::key, nullptr, nullptr, index_find},
    {"locate", Shape::key, nullptr, nullptr, index_locate},
    {"find_entry", Shape::key_address, nullptr, nullptr, index_find_entry},
    {"insert", Shape::key_address, nullptr, nullptr, index_insert},
    {"delete", Shape::key_address, nullptr, nullptr, index_delete},
};

bool blank(char c) { return c == ' ' || c == '\t'; }

// Ends the run for a line that cannot be run.
[[noreturn]] void refuse(long line, const std::string& why) {
  complain("script", "line " + std::to_string(line) + ": " + why);
  std::exit(2);
}

// Reads the words and keys of one line, left to right.
class LineParser {
 public:
  LineParser(std::string_view text, long number) : rest_(text), number_(number) {}

  void skip_blanks() {
    while (!rest_.empty() && blank(rest_.front())) rest_.remove_prefix(1);
  }
  bool at_end() {
    skip_blanks();
    return rest_.empty();
  }

  std::string_view word(const char* what) {
    skip_blanks();
    std::size_t n = 0;
    while (n < rest_.size() && !blank(rest_[n])) ++n;
    if (n == 0) refuse(number_, std::string("missing ") + what);
    std::string_view w = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return w;
  }

  std::string key() {
    skip_blanks();
    if (rest_.empty()) refuse(number_, "missing KEY");
    std::string key, error;
    std::size_t consumed = 0;
    if (!index_text::key_unquote(rest_, key, consumed, error)) refuse(number_, error);
    rest_.remove_prefix(consumed);
    if (!rest_.empty() && !blank(rest_.front())) refuse(number_, "a blank must follow the key's closing quote");
    if (std::string unfit = key_unfit(key); !unfit.empty()) refuse(number_, unfit);
    return key;
  }

  std::int32_t number(const char* what) {
    std::string_view w = word(what);
    std::optional<std::int32_t> n = parse_int32(w);
    if (!n) refuse(number_, std::string(what) + " must be a signed decimal 32-bit number, not " + std::string(w));
    return *n;
  }

  void finish() {
    if (!at_end()) refuse(number_, "unexpected text at the end: " + std::string(rest_));
  }

 private:
  std::string_view rest_;
  long number_;
};

void print_result(std::int16_t result) { put_out(std::to_string(result) + "\n"); }

void print_record(std::int16_t result, const KeyEntry& record) {
  put_out(std::to_string(result) + " " + index_text::key_quoted(key_entry_key(record)) + " " +
          std::to_string(key_entry_address(record)) + " " + std::to_string(key_entry_right(record)) + "\n");
}

void run_line(Handles& handles, std::string_view text, long number) {
  std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos || text[first] == '#') return;  // blank or comment
  LineParser p(text, number);

  std::string_view name = p.word("handle name");
  std::string_view call_name = p.word("call");
  const Call* call = nullptr;
  for (const Call& c : calls)
    if (c.name == call_name) call = &c;
  if (!call) refuse(number, "unknown call " + std::string(call_name));

  std::string path, key;
  std::int16_t dups = 0;
  std::int32_t address = 0;
  switch (call->shape) {
    case Shape::none: break;
    case Shape::path_dups: {
      path = std::string(p.word("PATH"));
      std::string_view d = p.word("DUPS");
      std::optional<std::int16_t> parsed = parse_dups(d);
      if (!parsed) refuse(number, "DUPS must be the digit 0 or the digit 1, not " + std::string(d));
      dups = *parsed;
      break;
    }
    case Shape::key: key = p.key(); break;
    case Shape::key_address:
      key = p.key();
      address = p.number("ADDR");
      break;
  }
  p.finish();

  auto found = handles.find(name);
  if (found == handles.end()) found = handles.emplace(std::string(name), std::make_unique<Handle>()).first;
  Handle& h = *found->second;
  bool opening = call->shape == Shape::path_dups;
  if (opening && h.open) refuse(number, "handle " + std::string(name) + " is already open");
  if (!opening && !h.open) refuse(number, "handle " + std::string(name) + " is not open");

  if (call->shape == Shape::key || call->shape == Shape::key_address) key_entry_set_key(h.record, key);
  if (call->shape == Shape::key_address) key_entry_set_address(h.record, address);

  if (call->open) {
    platform::FileIdentity file;
    if (platform::file_ops().identify(path, file) == 0) {
      std::string other = handle_with_file_open(handles, file);
      if (!other.empty()) refuse(number, path + " is the file handle " + other + " has open");
    }
    print_result(call->open(path, h.ix, dups));
    h.open = true;
    h.identified = platform::file_ops().identify(path, h.file) == 0;
  } else if (call->record) {
    print_record(call->record(h.record, h.ix), h.record);
  } else {
    std::int16_t result = call->file(h.ix);
    if (call->file == index_close) h.open = false;
    if (call->file == flush_call)
      put_out("ok\n");
    else
      print_result(result);
  }
}

// Closes every handle still open, in the order of their names, and names
// them ("a, b"); "" when none was open.
std::string close_all(Handles& handles) {
  std::string names;
  for (auto& [name, h] : handles) {
    if (!h->open) continue;
    index_close(h->ix);
    h->open = false;
    names += (names.empty() ? "" : ", ") + name;
  }
  return names;
}

// A caught signal, seen between calls: the files are closed whole, then the
// program ends by the signal.
void end_if_interrupted(Handles& handles, long lines) {
  int sig = platform::signals_caught();
  if (!sig) return;
  std::string closed = close_all(handles);
  complain("script", signal_name(sig) + " after line " + std::to_string(lines) +
                         (closed.empty() ? "" : ": closed " + closed));
  platform::signals_end_if_caught();
}

}  // namespace

int script_run() {
  Handles handles;
  std::string line;
  long number = 0;
  for (;;) {
    LineRead read = read_line(line);
    if (read == LineRead::end) break;
    if (read == LineRead::line) run_line(handles, line, ++number);
    if (read == LineRead::too_long) refuse(++number, "a line longer than 64 KiB");
    end_if_interrupted(handles, number);
    if (std::string why = output_failure(); !why.empty()) {
      // Nobody reads the answers any more: stop, with every file whole.
      std::string closed = close_all(handles);
      complain("script", "standard output: " + why + " after line " + std::to_string(number) +
                             (closed.empty() ? "" : ": closed " + closed));
      return 1;
    }
  }
  // A script that forgot a close would leave a file whose root was never
  // written: close it, and say so.
  std::string closed = close_all(handles);
  if (!closed.empty()) complain("script", "the script ended with " + closed + " still open: closed");
  end_if_interrupted(handles, number);
  return closed.empty() ? 0 : 2;
}

int run_script(const Args& args) {
  if (!args.empty()) {
    complain("script", "takes no arguments; the script comes on standard input (see inx script --help)");
    return 2;
  }
  unbuffered_output();
  catch_interruptions();
  return script_run();
}

}  // namespace inx

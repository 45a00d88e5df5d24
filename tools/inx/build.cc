// inx create and inx build: making index files with the library.
#include <cstdio>

#include "index/index.h"
#include "index/key_text.h"
#include "platform/process/signals.h"
#include "tools/inx/inx.h"
#include "tools/inx/new_file.h"

namespace inx {

namespace {

// FILE DUPS, as both commands take them.
bool file_and_dups(std::string_view command, const Args& args, std::int16_t& dups) {
  if (args.size() != 2) {
    complain(command, "expects FILE DUPS (see inx " + std::string(command) + " --help)");
    return false;
  }
  std::optional<std::int16_t> d = parse_dups(args[1]);
  if (!d) {
    complain(command, "DUPS must be 0 or 1, not " + args[1]);
    return false;
  }
  dups = *d;
  return true;
}

// One line of `inx build` input: KEY, a tab, ADDRESS. The key is quoted as
// in scripts when it starts with a double quote, else taken byte for byte.
bool parse_entry(std::string_view line, std::string& key, std::int32_t& address, std::string& error) {
  // The first tab splits the line, even inside quotes, so a quoted key cannot hold a raw tab.
  // Whatever follows, further tabs included, is handed to parse_int32 as ADDRESS.
  std::size_t tab = line.find('\t');
  if (tab == std::string_view::npos) {
    error = "no tab between KEY and ADDRESS";
    return false;
  }
  std::string_view field = line.substr(0, tab);
  if (!field.empty() && field[0] == '"') {
    std::size_t consumed = 0;
    if (!index_text::key_unquote(field, key, consumed, error)) return false;
    // The closing quote must end the field: for "AB"C, key_unquote succeeds but consumes only 4 of
    // the 5 characters, and the line is refused.
    if (consumed != field.size()) {
      error = "text after the key's closing quote";
      return false;
    }
  } else {
    key = std::string(field);
  }
  // An empty message means the key fits. build_run relies on this check when it dereferences
  // make_key_entry's result without testing it.
  if (error = key_unfit(key); !error.empty()) return false;
  std::optional<std::int32_t> a = parse_int32(line.substr(tab + 1));
  if (!a) {
    error = "ADDRESS must be a signed decimal 32-bit number";
    return false;
  }
  address = *a;
  return true;
}

}  // namespace

// Unlike run_build, this creates the index directly under the given name, with no temporary file.
int run_create(const Args& args) {
  std::int16_t dups = 0;
  if (!file_and_dups("create", args, dups)) return 2;
  IndexFile ix{};
  index_create(args[0], ix, dups);
  index_close(ix);
  return 0;
}

BuildEnd build_run(const std::string& file, const std::string& shown, std::int16_t dups) {
  IndexFile ix{};
  index_create(file, ix, dups);
  long inserted = 0, refused = 0;
  std::string line;
  for (long number = 0;;) {
    // Between insertions: a caught signal ends the build here, whole.
    if (platform::signals_caught()) {
      index_close(ix);
      return BuildEnd::interrupted;
    }
    LineRead read = read_line(line);
    if (read == LineRead::end) break;
    if (read == LineRead::interrupted) continue;
    ++number;
    if (read != LineRead::too_long && line.empty()) continue;
    std::string key, error = "a line longer than 64 KiB";
    std::int32_t address = 0;
    if (read == LineRead::line && parse_entry(line, key, address, error)) {
      KeyEntry entry = *make_key_entry(key, address);
      if (index_insert(entry, ix) == 1) {
        ++inserted;
        continue;
      }
      KeyEntry probe = *make_key_entry(key);
      error = dups == 0 && index_find(probe, ix) == 1 ? "key " + index_text::key_quoted(key) + " is already in the index"
                                                      : "the tree would need a ninth level";
    }
    ++refused;
    complain("build", "line " + std::to_string(number) + ": refused: " + error);
  }
  index_close(ix);
  if (refused) {
    complain("build", shown + ": " + std::to_string(inserted) + " entries inserted, " + std::to_string(refused) +
                          " lines refused");
    return BuildEnd::some_refused;
  }
  return BuildEnd::all_in;
}

int run_build(const Args& args) {
  std::int16_t dups = 0;
  if (!file_and_dups("build", args, dups)) return 2;
  // Caught from before the temporary is made, so that no signal can end the
  // run between its making and the handlers and leave it behind.
  catch_interruptions();
  NewFile out;
  if (std::string why = out.prepare(args[0]); !why.empty()) {
    complain("build", args[0] + ": " + why + "; nothing written");
    return 1;
  }
  BuildEnd end = build_run(out.temporary(), args[0], dups);
  if (end == BuildEnd::interrupted) {
    out.discard();
    complain("build", signal_name(platform::signals_caught()) + ": " + args[0] + " left as it was");
    platform::signals_end_if_caught();
  }
  if (std::string why = out.commit(); !why.empty()) {
    complain("build", args[0] + ": cannot put the new file in place: " + why + "; left as it was");
    return 1;
  }
  // A signal during the rename: the new file is in place and whole.
  platform::signals_end_if_caught();
  return end == BuildEnd::all_in ? 0 : 1;
}

}  // namespace inx

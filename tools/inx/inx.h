// The index tool: its commands, and the reading of numbers and keys that
// they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace inx {

using Args = std::vector<std::string>;

// Each command takes the arguments after its name and returns the exit code.
int run_create(const Args& args);
int run_build(const Args& args);
int run_dump(const Args& args);
int run_list(const Args& args);
int run_check(const Args& args);
int run_script(const Args& args);
int run_salvage(const Args& args);

// `inx build` into `file` (created), the entries from standard input;
// `shown` is the name its summary gives. Stops between insertions when a
// signal was caught, with the file closed.
enum class BuildEnd { all_in, some_refused, interrupted };
BuildEnd build_run(const std::string& file, const std::string& shown, std::int16_t dups);

// `inx salvage` of `file` into `out` (created), without the replacement:
// "" when `file` was read, else why not. Stops between insertions when a
// signal was caught (`interrupted`), with `out` closed.
struct SalvageCounts {
  long found = 0, nodes = 0, released = 0, unfit = 0, repeats = 0;
  long kept = 0, equal_keys = 0, too_deep = 0;
  bool interrupted = false;
};
std::string salvage_run(const std::string& file, const std::string& out, int dups, SalvageCounts& counts);

// `inx script` on the lines of standard input, without the program's setup
// (signals, unbuffered output): what the fuzzer runs.
int script_run();

// A signed decimal int32: an optional '-' and digits, nothing else.
std::optional<std::int32_t> parse_int32(std::string_view text);

// DUPS: the digit 0 or the digit 1.
std::optional<std::int16_t> parse_dups(std::string_view text);

// Names and an optional --dups 0|1 (or --dups=N) among them, as check and
// salvage take them; false once it has complained.
bool names_and_dups(std::string_view command, const Args& args, std::vector<std::string>& names, int& dups);

// Checks a key's bytes for a key record: at most 24 bytes and no NUL.
// Returns the reason when they cannot go into one, else "".
std::string key_unfit(std::string_view key);

// "inx CMD: " and the message on standard error.
void complain(std::string_view command, const std::string& message);

// SIGINT, SIGTERM and SIGHUP only set the signal module's flag from now on;
// the commands that change files look at it between library calls.
void catch_interruptions();
std::string signal_name(int sig);

// One line of standard input without its line end (and a CR before it).
// `interrupted`: a caught signal broke off the wait for it; `too_long`: the
// line had more than longest_line bytes and was skipped to its end.
constexpr std::size_t longest_line = 64 * 1024;
enum class LineRead { line, end, interrupted, too_long };
LineRead read_line(std::string& line);

// Writes all of `text` to standard output, going on after a write that a
// signal broke off; needs unbuffered_output() first to know what went
// (which also makes a closed pipe a failed write instead of SIGPIPE).
// output_failure(): why a write failed for good, "" while none has.
void put_out(std::string_view text);
std::string output_failure();
void unbuffered_output();

}  // namespace inx

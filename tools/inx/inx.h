// The index tool: its commands, and the reading of numbers and keys that
// they share.
#pragma once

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

// A signed decimal int32: an optional '-' and digits, nothing else.
std::optional<std::int32_t> parse_int32(std::string_view text);

// DUPS: the digit 0 or the digit 1.
std::optional<std::int16_t> parse_dups(std::string_view text);

// Checks a key's bytes for a key record: at most 24 bytes and no NUL.
// Returns the reason when they cannot go into one, else "".
std::string key_unfit(std::string_view key);

// "inx CMD: " and the message on standard error.
void complain(std::string_view command, const std::string& message);

}  // namespace inx

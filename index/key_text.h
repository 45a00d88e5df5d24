// Keys written as text: in double quotes, bytes 0x20 to 0x7E standing for
// themselves except `"` and `\`, which are written `\"` and `\\`, and `\xHH`
// for any byte. This is how inx shows keys and how its scripts give them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace index_text {

// The quoted form of a key's bytes; \x with lowercase hex digits only for
// bytes outside 0x20 to 0x7E.
std::string key_quoted(std::string_view key);

// Reads a quoted key at the start of `text` (which must begin with `"`).
// On success stores the key's bytes and how many characters of `text` the
// quoted form took, and returns true; otherwise stores the reason. Upper-
// and lowercase hex digits are both accepted. Length and NUL bytes are the
// caller's business: a key record holds at most 24 bytes and no NUL.
bool key_unquote(std::string_view text, std::string& key, std::size_t& consumed, std::string& error);

}  // namespace index_text

// Whole-file reads and writes for pic, with messages that say what failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pic {

// Files larger than this are refused rather than read (a device that never
// ends, or a mistake).
inline constexpr std::size_t largest_input = std::size_t{256} << 20;

// The whole file; on failure false and `error` says why ("No such file or
// directory", "larger than 256 MiB").
bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);

// Writes `bytes` to a new file beside `path`, then renames it to `path`, so
// `path` is either left as it was or holds all of `bytes`: a failure leaves
// nothing behind. On failure false and `error` says why.
bool write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error);

}  // namespace pic

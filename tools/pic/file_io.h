// Whole-file reads and writes for pic, with messages that say what failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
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
// The same for an open stream (standard input), up to the same limit.
bool read_whole_stream(std::FILE* in, std::vector<std::uint8_t>& bytes, std::string& error);

// Writes `bytes` to the file at `path` by the output rule
// (platform/files/output_file.h): a regular file replaced whole, a device
// or a FIFO written into, one of `inputs` refused. On failure false and
// `error` says why.
bool write_output_file(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error,
                       const std::vector<std::string>& inputs = {});

}  // namespace pic

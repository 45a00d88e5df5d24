// Host paths are kept in UTF-8 strings (file_lock.h, dos_name.h and the
// rest take them so). std::filesystem reads a char string in the ANSI code
// page on Windows, which turns "Bärwald" into another name: a path made for
// std::filesystem, or a file opened by a path, goes through these.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

inline std::filesystem::path host_path(std::string_view utf8) {
  return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// std::fopen of a host path.
inline std::FILE* host_fopen(const std::string& utf8, const char* mode) {
#ifdef _WIN32
  return _wfopen(host_path(utf8).c_str(), host_path(mode).c_str());
#else
  return std::fopen(utf8.c_str(), mode);
#endif
}

}  // namespace platform

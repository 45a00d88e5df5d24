// Inside the PC's back-ends: the capture display's files on each host
// (capture_display_posix.cc, capture_display_win32.cc). Every call returns
// 0 or the C library's errno value for the failure.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

int capture_write_all(int fd, const void* data, std::size_t size);
// mkdir -p: every missing directory on the way is made.
int capture_make_directories(const std::string& dir);
// Every name in the directory.
int capture_list(const std::string& dir, std::vector<std::string>& names);
int capture_remove(const std::string& path);
// Created or emptied, written in binary; `append` for a file added to.
int capture_create(const std::string& path, bool append, int& fd);
int capture_close(int fd);

}  // namespace platform

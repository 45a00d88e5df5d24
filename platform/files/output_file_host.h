// Inside the platform layer: what the output rule (output_file.h) needs of
// the host (output_file_posix.cc, output_file_win32.cc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

enum class OutputKind { missing, regular, device_or_fifo, directory, other };

// What the name leads to (links followed), or an errno value.
OutputKind output_kind_of(const std::string& path, int& error);

// Creates `path` exclusively, never through a link, readable and writable
// by the owner only until it is put in place, and holds it for this run.
// The descriptor, or -1 with `error` set (EEXIST when the name is taken).
int output_create_temporary(const std::string& path, int& error, std::uint64_t& device, std::uint64_t& inode);
// Opens a device or a FIFO for writing into; -1 with `error` (EINVAL when
// the name no longer leads to one).
int output_open_into(const std::string& path, int& error);
// Writes everything: 0 or an errno value.
int output_write_all(int fd, const void* data, std::size_t size);
int output_sync(int fd);
int output_close(int fd);
// Whether `path` still is the file made with that identity, not a link.
bool output_same_file(const std::string& path, std::uint64_t device, std::uint64_t inode);
// Removes `path` when it is a regular file that no live run holds.
bool output_remove_if_stale(const std::string& path);
// Whether the two names lead to one file.
bool output_same_identity(const std::string& a, const std::string& b);

}  // namespace platform

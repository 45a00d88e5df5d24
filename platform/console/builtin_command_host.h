// Inside the platform layer: what the built-in command interpreter needs of
// the host's files (builtin_command_posix.cc, builtin_command_win32.cc).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Why an entry of the source is not copied; ok for a file that is.
enum class Refusal { ok, bad_name, duplicate, link_to_nothing, link_loop, link_to_directory, not_regular };

// What an entry that is not hidden is: a file to copy (ok, also when it is
// gone or unreadable, which the copy then says), something to report, or
// nothing (a directory, which "*.*" passes over).
std::optional<Refusal> host_classify(const std::string& path);

// Every name in a directory, "." and ".." among them where the host lists
// them; false when it cannot be read.
bool host_list_names(const std::string& dir, std::vector<std::string>& names);

bool host_is_directory(const std::string& path);
bool host_make_directory(const std::string& path);
// The process's current directory as the host names it.
std::string host_current_directory();
// Removes the path when it is a regular file; whether it did.
bool host_remove_regular(const std::string& path);

// Copies `source` to `dest` through a temporary beside it: each name from
// `next_temp` is tried until one is new, the bytes and dates are copied, and
// the temporary is renamed over `dest`; a failure removes it. `dest_listed`
// says whether the target has a file of that name (for the check that the
// copy is not the source itself). "" on success, else the message.
std::string host_copy_file(const std::string& source, const std::string& dest, bool dest_listed,
                           const std::function<std::string()>& next_temp);

// The message of a failed copy or listing (host_copy_file's).
std::string copy_error_text(std::int16_t dos_error, bool disk_full);

}  // namespace platform

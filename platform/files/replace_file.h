// Replacing a file all or nothing: a new file is written beside the old one
// under a temporary name of our own, made durable, and renamed over it.
//
// Temporary names carry the process id (".NAME.TAG-PID.tmp" beside NAME), so
// a later run can tell the leftovers of a killed run from the work of one
// still going, and remove only the former.
#pragma once

#include <string>
#include <string_view>

namespace platform {

long current_process_id();
// Whether a process with that id is running (one we may not signal counts).
bool process_running(long pid);

// The temporary name beside `host_path` for this process.
std::string temporary_beside(const std::string& host_path, std::string_view tag);

// Removes the temporaries beside `host_path` with `tag` whose process is no
// longer running (and any of this process's own id, which a dead process
// had before). Returns how many were removed.
int remove_stale_temporaries(const std::string& host_path, std::string_view tag);

// Has `path` removed however the program ends before forget_at_end(): at
// exit (the index library's fatal end included) and on an ending signal
// (through the signal module's end hooks). One path at a time.
void remove_at_end(const std::string& path);
void forget_at_end();

// Removes a file; safe inside a signal hook (no allocation).
void host_remove_file(const char* path);

// Puts the file `from` where `to` is, in one step, with nothing synced (the
// caller syncs what it needs). `to` may be held by this process's
// ReplaceLock (file_lock.h). POSIX hosts rename. Windows takes ReplaceFileW
// over an existing file, which keeps that file's attributes and ACL and
// works while it is held, and MoveFileExW only where there is no file yet.
// "" on success, else the reason: `to` is then as it was, or, when Windows
// removed the old file but could not give the new one its name, the reason
// says so and where the new file is.
std::string move_into_place(const std::string& from, const std::string& to);

// Makes `temp` durable, renames it over `target` and makes the rename
// durable (the directory synced where the file system can). "" on success,
// else the reason, and `target` is as it was.
std::string replace_by_rename(const std::string& temp, const std::string& target);

}  // namespace platform

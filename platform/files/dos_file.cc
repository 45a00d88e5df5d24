#include "platform/files/dos_file.h"

#include "platform/files/dos_file_host.h"

namespace platform {
namespace {

FileOps* active = nullptr;
// Made before main, so that it outlives every exit hook, which may close files.
std::set<std::int16_t> open_handles;

}  // namespace

std::set<std::int16_t>& host_open_handles() { return open_handles; }

void close_all_files() {
  // Closed as the programs close them: locks released, maps undone.
  std::set<std::int16_t> open = host_open_handles();
  for (std::int16_t handle : open) host_file_ops().close(handle);
}

FileOps& file_ops() { return active ? *active : host_file_ops(); }

bool FileOps::locked(std::int16_t) { return false; }

UseFileOps::UseFileOps(FileOps& ops) : previous_(active) { active = &ops; }

UseFileOps::~UseFileOps() { active = previous_; }

}  // namespace platform

#include "tools/inx/new_file.h"

#include "index/check.h"
#include "platform/files/dos_name.h"
#include "platform/files/file_lock.h"

namespace inx {

namespace {

constexpr std::string_view tag = "inx";

}  // namespace

NewFile::~NewFile() { discard(); }

std::string NewFile::prepare(std::string_view target) {
  if (target.empty()) return "no file name";
  platform::HostName host = platform::dos_host_name(target);
  if (host.error) return "path not found";
  // The library writes nodes at their positions: only a regular file (or a
  // new one) can be the output.
  if (std::string why = out_.open(host.path, {}, tag, platform::OutputFile::Needs::seekable); !why.empty())
    return why == "Is a directory" ? "a directory, not an index file" : why;
  // The library creates the file by name and locks it itself.
  out_.release_to_writer();
  return "";
}

std::string NewFile::commit() {
  // The old file is held from before the rename until after it, so no other
  // program of the package is reading or changing it as it is replaced (one
  // waiting for it then finds the new file).
  platform::ReplaceLock hold;
  if (std::int16_t err = hold.lock(out_.target())) return "cannot lock it: " + index_inspect::dos_error_text(err);
  return out_.commit();
}

void NewFile::discard() { out_.discard(); }

}  // namespace inx

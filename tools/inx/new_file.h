// A new index file for inx build and inx salvage, made aside and renamed into
// place: an existing file is replaced only by a complete one, and an
// interrupted or failed run leaves it as it was.
//
// The output rule of platform/files/output_file.h: the file is made under a
// temporary name of its own beside the one it replaces
// (".NAME.inx-XXXXXXXXXXXX.tmp"), which is removed on every way out the
// program sees: a failure, the library's fatal end, an ending signal. A run
// killed outright leaves its temporary behind; the next run for the same
// name removes it, once no live run holds it.
#pragma once

#include <string>
#include <string_view>

#include "platform/files/output_file.h"

namespace inx {

class NewFile {
 public:
  NewFile() = default;
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Finds where the DOS name `target` leads (through a symbolic link, to its
  // target) and picks the temporary name. "" when the file can be made
  // there, else the reason (a directory or a device is not replaced).
  std::string prepare(std::string_view target);
  // The name to create with the library (a host path, which DOS names take).
  const std::string& temporary() const { return out_.writing_path(); }
  const std::string& host_target() const { return out_.target(); }
  // Once the temporary is closed: gives it the old file's attributes and
  // renames it over the old file, holding the old file's exclusive lock
  // meanwhile. "" on success, else the reason, and the old file is as it was.
  std::string commit();
  // Removes the temporary.
  void discard();

 private:
  platform::OutputFile out_;
};

}  // namespace inx

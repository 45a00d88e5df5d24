// POSIX hosts hand over arguments and the environment as the user's bytes.
#include <cstdlib>

#include "platform/program/host_text.h"

namespace platform {

void utf8_arguments(int&, char**&) {}

const char* utf8_getenv(const char* name) { return std::getenv(name); }

}  // namespace platform

// Windows only, linked into every program: standard input, output and error
// in binary mode, and every file the C library opens, as on POSIX hosts. A
// printer stream, a capture frame or an index dump must not gain a CR
// before each line feed, nor lose one when read.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

struct BinaryMode {
  BinaryMode() {
    _fmode = _O_BINARY;
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
  }
};
// First among the program's initialisers that the linker puts in order.
__attribute__((init_priority(101))) BinaryMode binary_mode;

}  // namespace

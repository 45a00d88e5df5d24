/* Loaded with LD_PRELOAD by the sharing test: a host whose files cannot be
 * locked, as on some network shares. Every open-file-description lock
 * request fails with ENOLCK; every other fcntl call goes through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>

typedef int (*fcntl_call)(int, int, ...);

static int forward(const char* name, int fd, int cmd, void* arg) {
  if (cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW) {
    errno = ENOLCK;
    return -1;
  }
  fcntl_call real = (fcntl_call)dlsym(RTLD_NEXT, name);
  return real(fd, cmd, arg);
}

int fcntl(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return forward("fcntl", fd, cmd, arg);
}

int fcntl64(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return forward("fcntl64", fd, cmd, arg);
}

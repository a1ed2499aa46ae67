// Low-level reads and the non-blocking input test.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

long PlatformRead(int fd, char* buffer, size_t size) {
  for (;;) {
    const ssize_t n = read(fd, buffer, size);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -1;
  }
}

int PlatformInputWaiting(int fd) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int n = poll(&p, 1, 0);
    if (n > 0) return (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (n == 0) return 0;
    if (errno != EINTR) return 1;  // let the reader meet the error itself
  }
}

int PlatformIsTerminal(int fd) { return isatty(fd); }

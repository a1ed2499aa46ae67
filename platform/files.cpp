// Files and directories: where the program itself lives, for the files
// shipped beside it, and whether a directory named from outside can be used.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

int PlatformExecutableDirectory(char* directory, size_t size) {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return 0;
  path[n] = 0;
  char* slash = std::strrchr(path, '/');
  if (!slash) return 0;
  *slash = 0;
  if (std::strlen(path) + 1 > size) return 0;
  std::snprintf(directory, size, "%s", path[0] ? path : "/");
  return 1;
}

int PlatformDirectoryStatus(const char* path, int writable) {
  struct stat info {};
  if (stat(path, &info) != 0 || !S_ISDIR(info.st_mode)) return DIRECTORY_MISSING;
  const int mode = writable ? (R_OK | W_OK | X_OK) : (R_OK | X_OK);
  return access(path, mode) == 0 ? DIRECTORY_USABLE : DIRECTORY_NO_ACCESS;
}

FILE* PlatformOpenRegular(const char* name, const char* mode, int* not_regular) {
  *not_regular = 0;
  // Without O_NONBLOCK a FIFO with no writer would block the open itself.
  const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    *not_regular = 1;
    close(fd);
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE* file = fdopen(fd, mode);
  if (!file) close(fd);
  return file;
}

FileIdentity PlatformFileIdentity(FILE* file) {
  struct stat info {};
  if (!file || fstat(fileno(file), &info) != 0) return FileIdentity{0, 0};
  return FileIdentity{static_cast<unsigned long long>(info.st_dev),
                      static_cast<unsigned long long>(info.st_ino)};
}

int PlatformReadLine(FILE* file, char* line, size_t size) {
  size_t length = 0;
  int c = std::fgetc(file);
  if (c == EOF) {
    if (size) line[0] = 0;
    return LINE_END;
  }
  for (; c != EOF && c != '\n'; c = std::fgetc(file)) {
    if (length + 1 >= size) break;
    line[length++] = c ? static_cast<char>(c) : ' ';
  }
  if (size) line[length] = 0;
  if (c == EOF || c == '\n') return LINE_READ;
  // Too long: skip the rest, but not for ever.
  for (long skipped = 0; skipped < LINE_SKIP_LIMIT; skipped++) {
    c = std::fgetc(file);
    if (c == EOF || c == '\n') return LINE_CUT;
  }
  return LINE_ENDLESS;
}

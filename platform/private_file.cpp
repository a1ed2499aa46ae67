// Private temporary files that replace a file only when they are complete.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

std::string DirectoryOf(const char* target) {
  const char* slash = std::strrchr(target, '/');
  if (!slash) return ".";
  if (slash == target) return "/";
  return std::string(target, slash - target);
}

}  // namespace

bool PlatformCreatePrivate(const char* target, PrivateFile* out) {
  *out = PrivateFile{};
  const std::string directory = DirectoryOf(target);
  int fd = -1;
#ifdef O_TMPFILE
  fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) out->anonymous = 1;
#endif
  if (fd < 0) {
    // Without anonymous files: an exclusively created name of our own.
    std::snprintf(out->path, sizeof out->path, "%s.tmp-XXXXXX", target);
    fd = mkstemp(out->path);
    if (fd < 0) {
      out->path[0] = 0;
      return false;
    }
  }
  out->file = fdopen(fd, "wb+");
  if (!out->file) {
    close(fd);
    if (out->path[0]) unlink(out->path);
    out->path[0] = 0;
    return false;
  }
  return true;
}

bool PlatformCommitPrivate(PrivateFile* file, const char* target) {
  if (!file->file) return false;
  const int fd = fileno(file->file);
  bool ok = std::fflush(file->file) == 0 && fsync(fd) == 0;
  // The finished file gets the old file's permissions, or the usual ones.
  struct stat old;
  if (ok) {
    mode_t mode = 0644;
    if (stat(target, &old) == 0) mode = old.st_mode & 07777;
    fchmod(fd, mode);
  }
  if (ok && file->anonymous) {
    // A name first, beside the target, then the one-step replacement.
    std::snprintf(file->path, sizeof file->path, "%s.tmp-%ld", target,
                  static_cast<long>(getpid()));
    unlink(file->path);
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, proc, AT_FDCWD, file->path, AT_SYMLINK_FOLLOW) != 0) {
      file->path[0] = 0;
      ok = false;
    }
  }
  if (ok && rename(file->path, target) != 0) ok = false;
  if (!ok && file->path[0]) unlink(file->path);
  if (std::fclose(file->file) != 0) ok = false;
  file->file = nullptr;
  file->path[0] = 0;
  return ok;
}

void PlatformDiscardPrivate(PrivateFile* file) {
  if (file->file) std::fclose(file->file);
  if (file->path[0]) unlink(file->path);
  *file = PrivateFile{};
}

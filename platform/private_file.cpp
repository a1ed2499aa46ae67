// Private temporary files that replace a file only when they are complete.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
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

const char* BaseName(const char* target) {
  const char* slash = std::strrchr(target, '/');
  return slash ? slash + 1 : target;
}

// The process of a temporary name of ours, "<base>.tmp-<pid>" (a name
// given just before the rename) or "<base>.tmp-<pid>-XXXXXX" (mkstemp's);
// 0 when `entry` is not one.
long TemporaryOwner(const char* entry, const std::string& base) {
  const std::string prefix = base + ".tmp-";
  if (std::strncmp(entry, prefix.c_str(), prefix.size())) return 0;
  const char* at = entry + prefix.size();
  if (*at == '0') return 0;
  long pid = 0;
  int digits = 0;
  for (; std::isdigit(static_cast<unsigned char>(*at)) && digits < 10; at++, digits++)
    pid = 10 * pid + (*at - '0');
  if (!digits || pid <= 0 || pid > INT_MAX) return 0;
  if (!*at) return pid;
  if (*at++ != '-' || std::strlen(at) != 6) return 0;
  for (; *at; at++)
    if (!std::isalnum(static_cast<unsigned char>(*at))) return 0;
  return pid;
}

// Temporaries of `target` left by a process that was killed before its
// rename: complete or not, nothing will ever use them. One whose process
// still runs (or might: no right to signal it) is left alone.
void RemoveLeftovers(const char* target, const std::string& directory) {
  const std::string base = BaseName(target);
  if (base.empty()) return;
  DIR* dir = opendir(directory.c_str());
  if (!dir) return;
  while (const dirent* entry = readdir(dir)) {
    const long pid = TemporaryOwner(entry->d_name, base);
    if (!pid || pid == static_cast<long>(getpid())) continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    const std::string path = directory + "/" + entry->d_name;
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) unlink(path.c_str());
  }
  closedir(dir);
}

}  // namespace

bool PlatformCreatePrivate(const char* target, PrivateFile* out) {
  *out = PrivateFile{};
  const std::string directory = DirectoryOf(target);
  RemoveLeftovers(target, directory);
  int fd = -1;
#ifdef O_TMPFILE
  fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) out->anonymous = 1;
#endif
  if (fd < 0) {
    // Without anonymous files: an exclusively created name of our own.
    const int n = std::snprintf(out->path, sizeof out->path, "%s.tmp-%ld-XXXXXX", target,
                                static_cast<long>(getpid()));
    fd = n > 0 && static_cast<size_t>(n) < sizeof out->path ? mkstemp(out->path) : -1;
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
  // A write that failed earlier leaves its mark on the stream alone.
  bool ok = std::ferror(file->file) == 0 && std::fflush(file->file) == 0 && fsync(fd) == 0;
  // The finished file gets the old file's permissions, or those a new file
  // would get (the umask can only be read by setting it; only this thread
  // creates files).
  struct stat old;
  if (ok) {
    const mode_t mask = umask(077);
    umask(mask);
    mode_t mode = 0666 & ~mask;
    if (stat(target, &old) == 0) mode = old.st_mode & 07777;
    fchmod(fd, mode);
  }
  if (ok && file->anonymous) {
    // A name first, beside the target, then the one-step replacement.
    const int n = std::snprintf(file->path, sizeof file->path, "%s.tmp-%ld", target,
                                static_cast<long>(getpid()));
    if (n <= 0 || static_cast<size_t>(n) >= sizeof file->path) file->path[0] = 0;
    if (file->path[0]) unlink(file->path);
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (!file->path[0] ||
        linkat(AT_FDCWD, proc, AT_FDCWD, file->path, AT_SYMLINK_FOLLOW) != 0) {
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

bool PlatformCreateOutput(const char* name, OutputFile* out) {
  *out = OutputFile{};
  struct stat info {};
  if (stat(name, &info) == 0 && !S_ISREG(info.st_mode)) {
    // Nothing to replace: a FIFO without a reader fails rather than blocks.
    const int fd = open(name, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const int flags = fcntl(fd, F_GETFL);
    if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    out->file = fdopen(fd, "w");
    if (!out->file) close(fd);
    return out->file != nullptr;
  }
  // A link is followed, so that its own file is the one replaced.
  char resolved[PATH_MAX];
  const char* target = name;
  struct stat link {};
  if (lstat(name, &link) == 0 && S_ISLNK(link.st_mode) && realpath(name, resolved))
    target = resolved;
  // A file we may not write stays as it is, as it would with an open.
  if (access(target, F_OK) == 0 && access(target, W_OK) != 0) return false;
  const size_t length = std::strlen(target);
  if (length >= sizeof out->target) return false;
  std::memcpy(out->target, target, length + 1);
  if (!PlatformCreatePrivate(out->target, &out->replacement)) return false;
  out->file = out->replacement.file;
  return true;
}

bool PlatformFinishOutput(OutputFile* out) {
  if (!out->file) return false;
  bool ok;
  if (out->replacement.file) {
    ok = PlatformCommitPrivate(&out->replacement, out->target);
  } else {
    ok = std::ferror(out->file) == 0;
    if (std::fclose(out->file) != 0) ok = false;
  }
  *out = OutputFile{};
  return ok;
}

void PlatformAbandonOutput(OutputFile* out) {
  if (out->replacement.file) PlatformDiscardPrivate(&out->replacement);
  else if (out->file) std::fclose(out->file);
  *out = OutputFile{};
}

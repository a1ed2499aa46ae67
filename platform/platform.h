// The operating-system layer: everything that touches the system directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---- Pages, processors and the NUMA node layout ----------------------------

// Anonymous read-write pages, zero-filled. Null on failure, with *error set
// to the system's error code.
void* PageAllocate(size_t size, int* error);
// Returns pages from PageAllocate; `size` is the size that was asked for.
void PageFree(void* memory, size_t size);

// Bytes of physical memory; 0 when unknown.
uint64_t PhysicalMemoryBytes();

// Ends the process at once with `code` (never 0, so a failure cannot read as
// success); nothing is flushed or closed.
[[noreturn]] void ExitImmediately(int code);

// Where the kernel describes the memory nodes.
inline constexpr const char* NUMA_NODE_DIRECTORY = "/sys/devices/system/node";

// True when the system describes its nodes at all.
bool NumaNodeInformation();
// Highest node number; false when no node is described.
bool NumaHighestNodeNumber(uint32_t* highest);
// Processors 0..63 of `node` as a bit mask; false when the node is unknown.
bool NumaNodeProcessorMask(uint32_t node, uint64_t* mask);
// The same, read below another directory laid out like NUMA_NODE_DIRECTORY.
bool NumaHighestNodeNumberAt(const char* directory, uint32_t* highest);
bool NumaNodeProcessorMaskAt(const char* directory, uint32_t node, uint64_t* mask);
// A kernel processor list ("0-3,8,10-11") as a mask of processors 0..63.
uint64_t ParseProcessorList(const char* text);

// Processor the calling thread runs on; all bits set when unknown.
uint32_t CurrentProcessor();

// The processors a thread may run on, room for 1024 of them.
struct CpuAffinity {
  uint64_t bits[16];
};
bool GetThreadAffinity(CpuAffinity* affinity);
// Binds the calling thread to the processors of `mask` and saves the old
// set in *previous. False, and nothing changed, when the system refuses.
bool SetThreadAffinity(uint64_t mask, CpuAffinity* previous);
void RestoreThreadAffinity(const CpuAffinity& affinity);

// ---- Threads ----------------------------------------------------------------

// A thread that PlatformStartThread created and PlatformJoinThread has not
// yet joined.
struct PlatformThread {
  uintptr_t handle;
  bool started;
};
// Starts `entry`(argument) on a new thread with a stack of `stack_size`
// bytes; with a mask, the thread binds itself to those processors before it
// calls `entry`. False, and nothing started, when the system refuses.
bool PlatformStartThread(PlatformThread* thread, void (*entry)(int), int argument,
                         size_t stack_size, const uint64_t* cpu_mask);
// Waits for the thread to end; a thread never started is ignored.
void PlatformJoinThread(PlatformThread* thread);
// Processors this process may run on.
int PlatformProcessorCount();
// Lets another thread that is ready to run have the processor; returns at
// once when there is none.
void PlatformYield();

// ---- Input, console, shell and signals --------------------------------------

// One low-level read of up to `size` bytes from descriptor `fd`, repeated when
// a signal interrupts it. Bytes read, 0 at the end of the input, -1 on error.
long PlatformRead(int fd, char* buffer, size_t size);
// Whether reading `fd` would not block right now: data waiting, or the end of
// the input (a closed pipe or file counts as waiting, so the reader sees it).
int PlatformInputWaiting(int fd);
// Whether `fd` is a terminal.
int PlatformIsTerminal(int fd);
// From now on the interrupt signal (Ctrl-C, or an interface's SIGINT) is
// ignored.
void PlatformIgnoreInterrupt();
// Runs a command line through the system's shell; its exit status.
int PlatformShell(const char* command);
// The directory of the running program into `directory`; 0 when unknown
// or longer than `size` - 1.
int PlatformExecutableDirectory(char* directory, size_t size);
// The console's reverse-video and normal-video sequences.
const char* PlatformReverseVideo();
const char* PlatformNormalVideo();

// ---- Clock and exit --------------------------------------------------------

// Centiseconds from a monotonic clock, counted from the start of the process.
unsigned ReadClock();
// Stops every search thread and ends the process with `code`.
[[noreturn]] void TavlinExit(int code);

// ---- Private files -----------------------------------------------------------

// Room for any path the system accepts, and a temporary's name beside it.
inline constexpr size_t PLATFORM_PATH_SIZE = 4096 + 64;

// A file of our own beside `target` (in its directory), open for reading and
// writing, that no other program can open: unnamed where the system can
// give it a name at the end, else named "<target>.tavlin-tmp-<pid>-XXXXXX"
// (the target's own name cut to 200 characters), a name that only this
// program makes. It vanishes when discarded, unless Commit gives it the
// target's name; a named one left by a killed process is removed by the
// next private file beside the same target once that process is gone.
struct PrivateFile {
  FILE* file;
  int anonymous;                  // no name at all until committed
  char path[PLATFORM_PATH_SIZE];  // its temporary name when it has one
};
bool PlatformCreatePrivate(const char* target, PrivateFile* out);
// Flushes it to the disk and puts it in the target's place in one step (the
// old file, if any, stays whole until then); closes it. False, with the
// target untouched and the private file gone, when anything fails.
bool PlatformCommitPrivate(PrivateFile* file, const char* target);
// Closes and removes it.
void PlatformDiscardPrivate(PrivateFile* file);
// Where the process's open descriptors have names, through which an unnamed
// file is linked into place; a test points it elsewhere to see the files
// made without it.
extern const char* platform_descriptor_directory;

// A file written in place of the one it names: beside it and renamed into
// place when complete, so that a failed write leaves the old file whole.
// Links are followed (a dangling link's file is created; a loop fails with
// errno ELOOP). A name that is there but is not a regular file (a device, a
// FIFO) is written directly, as nothing is replaced. A file that we may
// write in a directory where nothing may be created beside it is written
// over at the end, from memory, once the room for all of it is reserved.
// The record must stay where it is until it is finished or abandoned.
struct OutputFile {
  FILE* file;
  int in_place;                     // the file itself is written over
  int in_place_fd;                  // ...through this descriptor
  char* held;                       // ...with what `file` gathered in memory
  size_t held_size;
  PrivateFile replacement;
  char target[PLATFORM_PATH_SIZE];  // what the replacement becomes (a link's own file)
};
// False, with errno set, when it cannot be begun.
bool PlatformCreateOutput(const char* name, OutputFile* out);
// True when every write, the flush, the rename and the close went well;
// otherwise the old file is untouched (a device holds what the writes left).
bool PlatformFinishOutput(OutputFile* out);
// Throws away what was written; a replaced file stays as it was.
void PlatformAbandonOutput(OutputFile* out);

// The file that `name` stands for once its links are followed, as an open
// for writing follows them (a dangling link names the file it would
// create), into `out`; false, with errno set, on a loop or a name too long.
bool PlatformFollowLinks(const char* name, char* out, size_t size);

// Whether `name` (its links followed) is the very file open as `file`.
bool PlatformSameFile(const char* name, FILE* file);
// Whether the directory entry `entry` is a leftover of ours named
// "<prefix><pid>-XXXXXX" (six letters or digits) whose process is gone:
// not this one, nor one that still runs (or might: no right to signal it).
bool PlatformLeftBehind(const char* entry, const char* prefix);

// ---- Reading files named from outside ------------------------------------------

// Opens `name` for reading ("r" or "rb"). Only a regular file is opened: a
// device, FIFO or directory could be endless or block for ever, so it is
// refused with *not_regular set (and no wait: a FIFO is opened without
// blocking). Null when it cannot be opened.
FILE* PlatformOpenRegular(const char* name, const char* mode, int* not_regular);

// Which file an open stream reads, the same whatever name (or link) opened
// it; all zero when it cannot be told.
struct FileIdentity {
  unsigned long long device, inode;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
FileIdentity PlatformFileIdentity(FILE* file);
// Whether `file` (a known one: an inode of 0 is none) is among the first
// `count` of `list`.
inline bool FileIdentityListed(const FileIdentity* list, int count, FileIdentity file) {
  for (int i = 0; file.inode && i < count; i++)
    if (list[i] == file) return true;
  return false;
}

// Results of PlatformReadLine.
inline constexpr int LINE_END = 0;      // end of the file
inline constexpr int LINE_READ = 1;     // a whole line
inline constexpr int LINE_CUT = 2;      // its start only: the rest was skipped
inline constexpr int LINE_ENDLESS = 3;  // no line end within LINE_SKIP_LIMIT
// The most of one line that is skipped in search of its end.
inline constexpr long LINE_SKIP_LIMIT = 1L << 20;
// Reads one line of a text file into `line` (at most size - 1 characters),
// its line feed cut off and NUL bytes read as blanks. After LINE_ENDLESS the
// file's position is somewhere inside that line: its reader stops there.
int PlatformReadLine(FILE* file, char* line, size_t size);

// ---- Directories -------------------------------------------------------------

inline constexpr int DIRECTORY_USABLE = 0;
inline constexpr int DIRECTORY_MISSING = 1;    // absent, or not a directory
inline constexpr int DIRECTORY_NO_ACCESS = 2;  // there, but not readable (or writable)
// Whether `path` is a directory we may read (and, with `writable`, create
// files in).
int PlatformDirectoryStatus(const char* path, int writable);

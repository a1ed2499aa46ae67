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

// A file of our own beside `target` (in its directory), open for reading and
// writing, that no other program can open and that nothing else names: it
// vanishes when closed or when the process dies, unless Commit gives it the
// target's name.
struct PrivateFile {
  FILE* file;
  int anonymous;   // no name at all until committed
  char path[512];  // its temporary name when it has one
};
bool PlatformCreatePrivate(const char* target, PrivateFile* out);
// Flushes it to the disk and puts it in the target's place in one step (the
// old file, if any, stays whole until then); closes it. False, with the
// target untouched and the private file gone, when anything fails.
bool PlatformCommitPrivate(PrivateFile* file, const char* target);
// Closes and removes it.
void PlatformDiscardPrivate(PrivateFile* file);

// ---- Directories -------------------------------------------------------------

inline constexpr int DIRECTORY_USABLE = 0;
inline constexpr int DIRECTORY_MISSING = 1;    // absent, or not a directory
inline constexpr int DIRECTORY_NO_ACCESS = 2;  // there, but not readable (or writable)
// Whether `path` is a directory we may read (and, with `writable`, create
// files in).
int PlatformDirectoryStatus(const char* path, int writable);

// The tablebase commands: egtb (set-up, the line of best play, the men
// limit) and cache, and what a new tablebase path means for loaded tables.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "interface/commands.h"
#include "interface/interface.h"
#include "platform/tablebase.h"
#include "position/position.h"
#include "search/search.h"

void* (*egtb_cache_malloc)(size_t size) = std::malloc;

namespace {

// Most men a table may have when the limit is set by hand.
constexpr int kMostMenByHand = 5;

// Allocates the cache buffer of `size` bytes (one byte at least, so that a
// zero size still has a buffer to hand over).
void* AllocateCache(uint64_t size) { return egtb_cache_malloc(size ? size : 1); }

void ShowCheckProgress(const char* line) { Print(128, "%s", line); }

// Loads the tables of `tb_path`, telling of long checks and naming each
// file refused and why; the largest number of men found.
int LoadTables() {
  tb_check_progress = ShowCheckProgress;
  const int men = IInitializeTb(tb_path);
  for (const TbRefusal& r : TbRefusals()) {
    if (r.unchecked.empty())
      Print(128, "ERROR  EGTB file %s is damaged, not used\n", r.file.c_str());
    else
      Print(128, "ERROR  EGTB file %s could not be checked: %s, not used\n", r.file.c_str(),
            r.unchecked.c_str());
  }
  if (const std::string problem = TbSetupProblem(); !problem.empty())
    Print(128, "ERROR  EGTB %s\n", problem.c_str());
  return men;
}

}  // namespace

uint64_t ParseCacheSize(const char* word) {
  constexpr uint64_t kLargest = UINT32_MAX;
  uint64_t n = 0;
  for (const char* c = word; std::isdigit(static_cast<unsigned char>(*c)); c++) {
    n = n * 10 + static_cast<uint64_t>(*c - '0');
    if (n > kLargest) n = kLargest + 1;  // stays above the clamp, never wraps
  }
  if (std::strpbrk(word, "Kk")) n = n > kLargest ? n : n * 1024;
  if (std::strpbrk(word, "Mm")) n = n > kLargest ? n : n * 1048576;
  return n > kLargest ? kLargest : n;
}

int CommandCache(SearchTree*) {
  if (nargs > 1) {
    const uint64_t size = ParseCacheSize(args[1]);
    // The new buffer first: when it cannot be had, the old one stays.
    if (void* buffer = AllocateCache(size)) {
      std::free(egtb_cache);
      egtb_cache = buffer;
      egtb_cache_size = size;
    } else {
      Print(2095, "ERROR:  unable to malloc specified cache size, keeping the current cache\n");
    }
  }
  Print(128, "EGTB cache memory = %s bytes.\n", PrintKM(egtb_cache_size, 1));
  if (nargs > 1) FTbSetCacheSize(egtb_cache, static_cast<uint32_t>(egtb_cache_size));
  return OPTION_HANDLED;
}

int CommandEgtb(SearchTree* tree) {
  if (!egtb_initialized) {
    Print(128, "EGTB access enabled\n");
    Print(128, "using tbpath=%s\n", tb_path);
    egtb_pieces = LoadTables();
    egtb_index_memory = TbIndexMemory();
    Print(128, "%d piece tablebase files found\n", egtb_pieces);
    if (egtb_index_memory)
      Print(128, "%dkb of RAM used for TB indices and decompression tables\n",
            static_cast<int>((egtb_index_memory + 1023) / 1024));
    if (egtb_pieces) {
      if (!egtb_cache) {
        egtb_cache = AllocateCache(egtb_cache_size);
        if (!egtb_cache) {
          Print(128, "ERROR  EGTB cache malloc failed\n");
          egtb_cache_size = EGTB_DEFAULT_CACHE_SIZE;
          egtb_cache = AllocateCache(egtb_cache_size);
        }
      }
      FTbSetCacheSize(egtb_cache, static_cast<uint32_t>(egtb_cache_size));
      egtb_initialized = 1;
    }
    return OPTION_HANDLED;
  }
  if (nargs == 1) {
    // The line is walked on the game's own tree, which a search is using.
    if (Busy()) return OPTION_BUSY;
    EGTBPV(tree, wtm);
    return OPTION_HANDLED;
  }
  const char* word = args[1];
  if (*word == '-' || *word == '+') word++;
  if (std::isdigit(static_cast<unsigned char>(*word))) {
    const long n = std::strtol(args[1], nullptr, 10);
    egtb_pieces = n < 0 ? 0 : n > kMostMenByHand ? kMostMenByHand : static_cast<int>(n);
  }
  return OPTION_HANDLED;
}

void TablebasePathChanged() {
  if (!egtb_initialized) return;
  egtb_pieces = LoadTables();
  egtb_index_memory = TbIndexMemory();
  Print(128, "%d piece tablebase files found\n", egtb_pieces);
  // With no tables left, the next egtb sets them up afresh.
  if (!egtb_pieces) egtb_initialized = 0;
}

void PrintTablebaseInfo() {
  Print(128, "EGTB cache memory =      %s bytes.\n", PrintKM(egtb_cache_size, 1));
}

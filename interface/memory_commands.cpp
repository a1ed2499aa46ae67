// Table sizes: hash, hashp, adaptive sizing, and the info summary.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "book/book.h"
#include "interface/commands.h"
#include "interface/interface.h"
#include "position/position.h"
#include "search/search.h"

// Sizes the hash and pawn hash tables, either by direct command or from the expected search
// effort, and prints a summary of the settings. A typed size goes through ParseSizeWord and a
// minimum check to a resize function, which rounds it down to a power of two entries and updates
// the table pointer, count, byte size, log and mask together. CommandAdaptive only stores a speed
// and four bounds. AdaptiveHashSizing later turns them into a hash and a hashp command line, hash
// first, because the pawn size is derived from the hash table that results.
uint64_t adaptive_nps;
uint64_t adaptive_hash_min, adaptive_hash_max;
uint64_t adaptive_pawn_hash_min, adaptive_pawn_hash_max;

namespace {

constexpr uint64_t kMinimumHashBytes = 49152;
constexpr uint64_t kMinimumPawnHashBytes = 16384;
// Tables are indexed by the low 32 bits of a key; larger ones gain nothing.
constexpr int kLargestLog = 30;
// Largest j with 2^j entries of `entry` bytes fitting in `bytes`.
int LogEntries(uint64_t bytes, uint64_t entry) {
  // With room for 3000 entries the loop stops at j = 11, since 2048 fits and 4096 does not. Room
  // for less than one entry still gives j = 0, a table of one entry.
  uint64_t entries = bytes / entry;
  int j = 0;
  while (j < kLargestLog && (uint64_t{1} << (j + 1)) <= entries) j++;
  return j;
}

void ResizeHashTable(uint64_t bytes) {
  const int j = LogEntries(bytes, sizeof(HashBucket));
  const uint64_t buckets = uint64_t{1} << j;
  const uint64_t size = buckets * sizeof(HashBucket) + 15;
  // The new table first: when it cannot be had, the old one stays in use.
  void* table = TrySharedMalloc(size);
  if (!table) {
    std::printf("malloc() failed, not enough memory.\n");
    return;
  }
  SharedFree(hash_table);
  hash_table = static_cast<HashBucket*>(table);
  hash_table_buckets = buckets;
  hash_bytes = size;
  log_hash = j;
  // The bucket count is a power of two, so count - 1 has all the low bits set and masks a key to a
  // valid index. Mask, count and pointer must change together.
  hash_mask = buckets - 1;
  // The empty entries of a fresh start (this also empties the pawn table).
  InitializeHashTables();
}

void ResizePawnHashTable(uint64_t bytes) {
  const int j = LogEntries(bytes, sizeof(PawnHashEntry));
  const uint64_t entries = uint64_t{1} << j;
  const uint64_t size = entries * sizeof(PawnHashEntry) + 15;
  void* table = TrySharedMalloc(size);
  if (!table) {
    std::printf("malloc() failed, not enough memory.\n");
    return;
  }
  // Fresh pages are zero: every entry is cleared already.
  SharedFree(pawn_hash_table);
  pawn_hash_table = static_cast<PawnHashEntry*>(table);
  pawn_hash_entries = entries;
  pawn_hash_bytes = size;
  log_pawn_hash = j;
  pawn_hash_mask = entries - 1;
  // The tree keeps a pawn score of its own outside the table, so its key is cleared along with it.
  if (tree0) tree0->pawn_score.key = 0;
}

// A speed: decimal, times 1000 with k, times 1000000 with m.
bool ParseSpeed(const char* word, uint64_t* nps) {
  char* end = nullptr;
  const double value = std::strtod(word, &end);
  bool kilo = false, mega = false;
  // No digits, a negative value, or the "inf" and "nan" that strtod accepts are refused; a null
  // end marks the word as bad from here on.
  if (end == word || !std::isfinite(value) || value < 0) end = nullptr;
  for (const char* c = end; c && *c; c++) {
    if (*c == 'k' || *c == 'K') kilo = true;
    else if (*c == 'm' || *c == 'M') mega = true;
    else end = nullptr;
  }
  if (!end) {
    Print(4095, "ERROR.  \"%s\" is not a speed in nodes per second\n", word);
    return false;
  }
  // "1.5m" gives 1500000. A repeated letter counts once, while k and m together multiply by both
  // factors.
  double n = value * (kilo ? 1000.0 : 1.0) * (mega ? 1000000.0 : 1.0);
  n = std::floor(n + 0.5);
  *nps = n >= 18446744073709549568.0 ? UINT64_MAX : static_cast<uint64_t>(n);
  return true;
}

}  // namespace

// The text lives in one buffer per thread, so a second call on that thread overwrites the first
// result: use at most one call per Print. Only exact multiples are shown in M. In binary 1048576
// prints as 1M but 1572864 as 1536K, and smaller remainders are cut off.
const char* PrintKM(uint64_t n, int binary) {
  thread_local char text[32];
  if (binary) {
    if (n < 1024)
      std::snprintf(text, sizeof text, "%5" PRIu64, n);
    else if (n % 1048576 == 0)
      std::snprintf(text, sizeof text, "%4" PRIu64 "M", n / 1048576);
    else
      std::snprintf(text, sizeof text, "%4" PRIu64 "K", n / 1024);
  } else {
    if (n > 999999 && n % 1000000 == 0)
      std::snprintf(text, sizeof text, "%4" PRIu64 "M", n / 1000000);
    else if (n >= 1000)
      std::snprintf(text, sizeof text, "%4" PRIu64 "K", n / 1000);
    else
      std::snprintf(text, sizeof text, "%5" PRIu64, n);
  }
  return text;
}

// Whole digits first, then only K or M letters, so "64M" gives 67108864 and "1.5M" is refused. A
// null c marks a bad word, and *bytes is then left untouched.
bool ParseSizeWord(const char* word, uint64_t* bytes) {
  const char* c = word;
  uint64_t n = 0;
  bool overflow = false;
  if (*c < '0' || *c > '9') c = nullptr;
  for (; c && *c >= '0' && *c <= '9'; c++) {
    // Tested before multiplying, so that n cannot wrap round to a small size that would look
    // valid.
    if (n > (UINT64_MAX - 9) / 10) overflow = true;
    else n = 10 * n + static_cast<uint64_t>(*c - '0');
  }
  bool kilo = false, mega = false;
  for (; c && *c; c++) {
    if (*c == 'k' || *c == 'K') kilo = true;
    else if (*c == 'm' || *c == 'M') mega = true;
    else c = nullptr;
    if (!c) break;
  }
  if (!c) {
    Print(4095, "ERROR.  \"%s\" is not a size (a number, K or M)\n", word);
    return false;
  }
  // Too large for 64 bits: the largest size, which no allocation meets.
  auto times = [&](uint64_t factor) {
    if (n > UINT64_MAX / factor) overflow = true;
    else n *= factor;
  };
  if (kilo) times(1024);
  if (mega) times(1048576);
  *bytes = overflow ? UINT64_MAX : n;
  return true;
}

int CommandHash(SearchTree*) {
  if (nargs > 1) {
    uint64_t bytes = 0;
    if (!ParseSizeWord(args[1], &bytes)) return OPTION_HANDLED;
    if (bytes < kMinimumHashBytes) {
      std::printf("ERROR.  Minimum hash table size is 48K bytes.\n");
      return OPTION_HANDLED;
    }
    ResizeHashTable(bytes);
  }
  // Printed from the table in use, not from the request: the size may be lower after rounding
  // down, or the old one when the allocation failed.
  Print(128, "hash table memory = %s bytes.\n",
        PrintKM(hash_table_buckets * sizeof(HashBucket), 1));
  return OPTION_HANDLED;
}

int CommandPawnHash(SearchTree*) {
  if (nargs > 1) {
    uint64_t bytes = 0;
    if (!ParseSizeWord(args[1], &bytes)) return OPTION_HANDLED;
    if (bytes < kMinimumPawnHashBytes) {
      std::printf("ERROR.  Minimum pawn hash table size is 16K bytes.\n");
      return OPTION_HANDLED;
    }
    ResizePawnHashTable(bytes);
  }
  Print(128, "pawn hash table memory = %s bytes.\n",
        PrintKM(pawn_hash_entries * sizeof(PawnHashEntry), 1));
  return OPTION_HANDLED;
}

int CommandAdaptive(SearchTree*) {
  if (nargs != 6) {
    std::printf("usage:  adaptive NPS min max\n");
    return OPTION_HANDLED;
  }
  // The words are parsed into locals and checked first, so one bad word leaves the earlier
  // settings as they were.
  uint64_t nps = 0, sizes[4] = {};
  if (!ParseSpeed(args[1], &nps)) return OPTION_HANDLED;
  for (int i = 0; i < 4; i++)
    if (!ParseSizeWord(args[2 + i], &sizes[i])) return OPTION_HANDLED;
  if (sizes[1] < sizes[0] || sizes[3] < sizes[2]) {
    Print(4095, "ERROR.  adaptive maximum sizes must not be below the minimums\n");
    return OPTION_HANDLED;
  }
  // Nothing is resized here. A speed of 0 is accepted and turns AdaptiveHashSizing off.
  adaptive_nps = nps;
  adaptive_hash_min = sizes[0];
  adaptive_hash_max = sizes[1];
  adaptive_pawn_hash_min = sizes[2];
  adaptive_pawn_hash_max = sizes[3];
  Print(128, "adaptive estimated NPS =  %s\n", PrintKM(adaptive_nps, 0));
  Print(128, "adaptive minimum hsize =  %s\n", PrintKM(adaptive_hash_min, 1));
  Print(128, "adaptive maximum hsize =  %s\n", PrintKM(adaptive_hash_max, 1));
  Print(128, "adaptive minimum psize =  %s\n", PrintKM(adaptive_pawn_hash_min, 1));
  Print(128, "adaptive maximum psize =  %s\n", PrintKM(adaptive_pawn_hash_max, 1));
  return OPTION_HANDLED;
}

void AdaptiveHashSizing(SearchTree* tree) {
  if (!adaptive_nps) return;
  // The time TimeSet gives the next move, in whole seconds; TimeSet only
  // sets the limits, which the next search sets again.
  SharedState& s = *shared;
  const int saved_time = s.time_limit, saved_absolute = s.absolute_time_limit;
  TimeSet(SEARCH_NORMAL);
  // Limits are in hundredths of a second. Less than one second counts as 0, which makes the node
  // estimate 0 and leaves the hash size at its minimum.
  const uint64_t seconds = s.time_limit > 0 ? static_cast<uint64_t>(s.time_limit) / 100 : 0;
  s.time_limit = saved_time;
  s.absolute_time_limit = saved_absolute;

  const uint64_t nodes =
      seconds && adaptive_nps > UINT64_MAX / seconds ? UINT64_MAX : adaptive_nps * seconds;
  // Two bytes for each expected node, capped before the multiplication can wrap: 1000000 nodes per
  // second for 180 seconds ask for 360000000 bytes, before the bounds are applied.
  uint64_t hash = nodes / 16 > UINT64_MAX / 32 ? UINT64_MAX : nodes / 16 * 32;
  if (hash < adaptive_hash_min) hash = adaptive_hash_min;
  if (hash > adaptive_hash_max) hash = adaptive_hash_max;
  OptionCommand(tree, "hash=%" PRIu64, hash);

  // Read back after the hash command, since rounding to a power of two may have made the table
  // smaller than requested.
  const double table = static_cast<double>(hash_table_buckets * sizeof(HashBucket));
  // Equal bounds leave nothing to interpolate: the pawn table takes its
  // minimum.
  double pawn = static_cast<double>(adaptive_pawn_hash_min);
  // The pawn table sits at the same fraction of its range as the hash table. With hash bounds 64M
  // and 256M, a 128M table is one third of the way up, so pawn bounds of 16M and 40M give 24M.
  if (adaptive_hash_max > adaptive_hash_min)
    pawn += (table - static_cast<double>(adaptive_hash_min)) /
            static_cast<double>(adaptive_hash_max - adaptive_hash_min) *
            static_cast<double>(adaptive_pawn_hash_max - adaptive_pawn_hash_min);
  uint64_t pawn_bytes = pawn <= 0 ? 0 : static_cast<uint64_t>(std::floor(pawn + 0.5));
  // A hash table rounded down below its own minimum makes the fraction negative; this brings the
  // pawn size back to its lower bound.
  if (pawn_bytes < adaptive_pawn_hash_min) pawn_bytes = adaptive_pawn_hash_min;
  OptionCommand(tree, "hashp=%" PRIu64, pawn_bytes);
}

int CommandInfo(SearchTree*) {
  const SharedState& s = *shared;
  Print(128, "Tavlin version %s\n", version);
  Print(128, "hash table memory =      %s bytes.\n",
        PrintKM(hash_table_buckets * sizeof(HashBucket), 1));
  Print(128, "pawn hash table memory = %s bytes.\n",
        PrintKM(pawn_hash_entries * sizeof(PawnHashEntry), 1));

  // ---- Tablebases.
  PrintTablebaseInfo();

  // ---- Time control.
  const int increment = s.tc_increment / 100;
  // 0 means a move count in both periods, 1 the whole game in a single period, and other values a
  // move count followed by the rest of the game. Times are in hundredths of a second, so 45000
  // prints as 7 minutes 30 seconds.
  switch (s.tc_sudden_death) {
    case 0:
      Print(128, "%d moves/%d minutes %d seconds primary time control\n", s.tc_moves,
            s.tc_time / 6000, s.tc_time / 100 % 60);
      Print(128, "%d moves/%d minutes %d seconds secondary time control\n",
            s.tc_secondary_moves, s.tc_secondary_time / 6000, s.tc_secondary_time / 100 % 60);
      break;
    case 1:
      Print(128, " game/%d minutes primary time control\n", s.tc_time / 6000);
      break;
    default:
      Print(128, "%d moves/%d minutes primary time control\n", s.tc_moves, s.tc_time / 6000);
      Print(128, "game/%d minutes secondary time control\n", s.tc_secondary_time / 6000);
      break;
  }
  if (s.tc_increment) Print(128, "increment %d seconds.\n", increment);

  BookPrintWeights();
  return OPTION_HANDLED;
}

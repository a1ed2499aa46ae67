// The endgame tablebase component: set-up, the table look-up and the probe.
// Served from Gaviota tablebase files when the library was present at build
// time; without it no table is ever found. Every operation may be called from
// several threads at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Value of a position that no loaded table holds.
inline constexpr int TB_UNKNOWN = 0x7FFF;
// En-passant square handed over when there is none.
inline constexpr int TB_NO_ENPASSANT = 127;
// Most men of one type a side may have in the square lists.
inline constexpr int TB_MEN_PER_TYPE = 3;

// Counters: White's pawns, knights, bishops, rooks, queens, then Black's.
// Square lists (one per side): slots 0-2 pawns, 3-5 knights, 6-8 bishops,
// 9-11 rooks, 12-14 queens, 15 the king; unused slots are never read.
inline constexpr int TB_COUNTERS = 10;
inline constexpr int TB_LIST_SIZE = 16;
inline constexpr int TB_KING_SLOT = 15;

using TbIndex = uint64_t;
// (first side's squares, second side's squares, en-passant square or 127,
// invert flag) -> the position's index in its table.
using TbIndexFunction = TbIndex (*)(const int* first, const int* second, int enpassant,
                                    int invert);

// Reads the directories of `paths` (separated by ',' or ';') and returns the
// largest number of men among the tables found, 0 when none. Replaces any
// tables loaded before.
int IInitializeTb(const char* paths);
// A file the last IInitializeTb refused, as found in its directories, and
// why: `unchecked` is empty when the file is damaged (cut off, foreign, or
// with data the library could not decode), else it says why no check could
// be made. The good tables beside them are used.
struct TbRefusal {
  std::string file, unchecked;
};
std::vector<TbRefusal> TbRefusals();
// The files alone.
std::vector<std::string> TbRefusedFiles();
// What the last IInitializeTb could not do with the tables: its private
// directory of links could not be made anywhere, and which directories
// were then left unused (those beside a refused file); empty when nothing
// stood in the way.
std::string TbSetupProblem();
// Where IInitializeTb tells of checks that take more than a moment: what
// is checked, then how far it has gone (whole lines); null: nowhere.
extern void (*tb_check_progress)(const char* line);
// Bytes the loaded tables use for their indices and decoding tables.
size_t TbIndexMemory();
// Sizes the block cache; `buffer` is the program's and may be null. Returns
// non-zero when the cache has the size asked for.
int FTbSetCacheSize(void* buffer, uint32_t size);
// Table id for the material: 0 none, > 0 White's men are the table's first
// side, < 0 the table of the colour-swapped material (-id is its id).
int IDescFindFromCounters(const int* counters);
// Non-zero when the table `id` holds positions with `side` to move (0 the
// table's first side, 1 the other).
int FRegisteredFun(int id, int side);
// The index function of table `id`; null for an unknown id.
TbIndexFunction PfnIndCalcFun(int id, int side);
// The value of the position behind `index`: TB_UNKNOWN, 0 a draw, 32767 - k
// when the side to move mates with its k-th move, k - 32766 when it is mated
// after k moves of its own (so -32766 when it is checkmated now).
int L_TbtProbeTable(int id, int side, TbIndex index);

// A finished table answer turned into that scale: the side to move wins or
// loses, with mate `plies` half-moves away.
int TbMateValue(bool mover_wins, unsigned plies);

// For tests: the children started to check files, and the most of them
// running at once in the last IInitializeTb; the memory their caches may
// take together (0: half the physical memory); the children of the files
// whose names begin with this stop before they decode anything, as a
// decoder looping on damaged data would, until the file named next exists
// (for ever when it is empty);
// a child's time in milliseconds before it is stopped (0: by the size of
// its file); a child's cache in bytes (0: the usual small one); forgetting
// the verdicts kept in memory (not those on disk).
extern std::atomic<unsigned> tb_checks_forked;
extern unsigned tb_checks_at_once;
extern uint64_t tb_check_memory_for_tests;
extern std::string tb_check_hangs_for_tests;
extern std::string tb_check_release_for_tests;
extern unsigned tb_check_budget_ms_for_tests;
extern uint64_t tb_check_cache_for_tests;
// For tests: the system refuses a check's process while this many others
// run (-1: no limit); the child raises this signal at once (0: none).
extern int tb_check_children_allowed_for_tests;
extern int tb_check_signal_for_tests;
void TbForgetVerdictsForTests();
// For tests and the benchmark: each file checked by the last IInitializeTb,
// with its blocks and how many of them its check decoded.
struct TbCheckCost {
  std::string name;
  uint64_t blocks, decoded;
};
std::vector<TbCheckCost> TbCheckCostsForTests();

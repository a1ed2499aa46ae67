// The search: what the rest of the engine calls.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common.h"

struct PlatformThread;

// ---- Page allocation and NUMA placement ------------------------------------

// Node layout, found once by WinNumaInit and fixed afterwards.
inline constexpr int MAX_NUMA_NODES = 256;
extern int numa_enabled;                    // placement in use
extern std::atomic<int> numa_initialized;  // the layout is complete
extern std::atomic<int> numa_lock;         // guards the one-time discovery
extern uint32_t numa_highest_node;          // node count - 1
extern uint64_t node_mask[MAX_NUMA_NODES];  // processors by node; 0 is the main thread's
extern uint32_t numa_next_node;             // node of the last helper started

// The optional system services the discovery uses; null when missing.
extern bool (*get_numa_highest_node_number)(uint32_t* highest);
extern bool (*get_numa_node_processor_mask)(uint32_t node, uint64_t* mask);
// The main thread's processor, all bits set when unknown.
extern uint32_t (*set_thread_ideal_processor)();

// Runs the discovery on the first call and writes its report to standard
// output; later calls return at once.
void WinNumaInit();
// The discovery over the services above, reporting to `out`.
void NumaDiscover(std::FILE* out);

// Zero-filled pages on the node of thread t (t modulo the node count). Never
// returns null: the process ends with the system's error code instead.
void* WinMalloc(size_t size, int t);
// Memory on node 0; `x` is unused.
void* SharedMalloc(size_t size, int x);
// The same, but null when the memory cannot be had (nor more than the
// machine's memory), so that a resize can keep the old table.
void* TrySharedMalloc(size_t size);
// Releases memory from WinMalloc or SharedMalloc; null is ignored.
void SharedFree(void* memory);

// A search tree is placed at the first multiple of 128 in a block that is
// requested 127 bytes larger than the record.
inline constexpr size_t TREE_BLOCK_SIZE = sizeof(SearchTree) + 127;
inline SearchTree* AlignTree(void* block) {
  uintptr_t address = reinterpret_cast<uintptr_t>(block);
  return reinterpret_cast<SearchTree*>((address + 127) & ~uintptr_t{127});
}

// ---- Killers ---------------------------------------------------------------

// Empties the killer moves and both repetition lists of tree0.
void InitializeKillers();

// ---- The search on one thread ----------------------------------------------

// Depth is counted in quarter plies.
inline constexpr int PLY = 4;
// Scores of larger magnitude are mate scores.
inline constexpr int MATE_BOUND = 32468;
// An open window bound.
inline constexpr int INFINITE_BOUND = 32769;

// Search settings (the commands change them).
extern int null_depth_min, null_depth_max;
extern int check_extension, one_reply_extension, mate_threat_extension;
extern int reduce_value, reduce_min_depth;
extern int egtb_pieces, egtb_search_pieces;

// Node search and the extension/reduction rule for the move just made.
int Search(SearchTree* tree, int alpha, int beta, int wtm, int depth, int ply,
           int do_null);
int SearchControl(SearchTree* tree, int wtm, int ply, int depth,
                  int mate_threat);
int Quiesce(SearchTree* tree, int alpha, int beta, int wtm, int ply);
// Whether the node search at `ply` probes the tablebases: few enough men,
// both castling status values adding up to 0, and right after a capture or
// promotion (or next to the root).
bool TablebaseProbeAllowed(const SearchTree* tree, int ply);
// The node search and the split search share these. True once the search is
// abandoned, or this tree's split group is stopped.
bool SearchStopped(SearchTree* tree);
// The child search at ply + 1, with Quiesce at the horizon.
int SearchChild(SearchTree* tree, int alpha, int beta, int wtm, int depth, int ply);
// Futility for a later move near the horizon: one that leaves the material
// far below alpha gets only a capture search (true, its value in *value) or
// one ply less (*offset lowered).
bool FutileMove(SearchTree* tree, int alpha, int wtm, int depth, int ply, int ext, int* offset,
                int* value);

// Copies pv[ply]'s line into pv[ply-1] and puts the move made at ply-1 in
// front of it.
inline void BackUpLine(SearchTree* tree, int ply) {
  PathRecord& from = tree->pv[ply];
  PathRecord& to = tree->pv[ply - 1];
  for (int i = ply; i <= from.pathl && i < MAXPLY; i++) to.path[i] = from.path[i];
  to.path_end = from.path_end;
  to.pathl = from.pathl;
  to.path_depth = from.path_depth;
  to.path[ply - 1] = tree->current_move[ply - 1];
}

// ---- Move ordering -----------------------------------------------------------

int NextMove(SearchTree* tree, int ply, int wtm);
int NextEvasion(SearchTree* tree, int ply, int wtm);
void Killer(SearchTree* tree, int ply, Move move);

// ---- Transposition table -----------------------------------------------------

struct HashEntry {
  uint64_t word;
  uint64_t key;
};
struct HashBucket {
  HashEntry entry[3];
};
static_assert(sizeof(HashBucket) == 48);

// Bound types of a stored score.
inline constexpr int HASH_NONE = 0;
inline constexpr int LOWER = 1;
inline constexpr int UPPER = 2;
inline constexpr int EXACT = 3;
// HashProbe results.
inline constexpr int HASH_MISS = 0;
inline constexpr int HASH_LOWER_CUT = 1;
inline constexpr int HASH_UPPER_CUT = 2;
inline constexpr int HASH_EXACT = 3;
inline constexpr int AVOID_NULL_MOVE = 4;
inline constexpr int EXACT_EGTB = 5;
// Draft of a tablebase result.
inline constexpr int EGTB_DRAFT = 256;

extern HashBucket* hash_table;
extern uint64_t hash_table_buckets;
extern uint64_t hash_bytes;
extern int log_hash;
extern uint64_t hash_mask;
extern PawnHashEntry* pawn_hash_table;
extern uint64_t pawn_hash_entries;
extern uint64_t pawn_hash_bytes;
extern int log_pawn_hash;
extern uint64_t pawn_hash_mask;

int HashProbe(SearchTree* tree, int ply, int depth, int wtm, int* alpha,
              int beta, int* threat);
void HashStore(SearchTree* tree, int ply, int depth, int wtm, int type,
               int value, int threat);
void HashStorePV(SearchTree* tree, int ply, int wtm);
// Starts the load of the bucket that a probe of this position for wtm will
// read, so that the move's other work hides the memory's delay.
void HashPrefetch(const SearchTree* tree, int wtm);
void InitializeHashTables();
void ClearHashTableScores(int also_pawn_table);

// ---- Draws -------------------------------------------------------------------

// Whether wtm, to move with the status of `ply`, is in check with no legal
// reply.
bool Checkmated(SearchTree* tree, int ply, int wtm);
int RepetitionCheck(SearchTree* tree, int ply, int wtm);
int RepetitionDraw(SearchTree* tree, int ply, int wtm);
int Drawn(SearchTree* tree, int value);
bool DeadByMaterial(const Position& p);

// ---- Root search and root move list -------------------------------------------

extern Move search_move;    // root restricted to this move, 0 none
extern int annotate_mode;
extern int root_swindle, swindle_mode;
extern Move last_opponent_move;

int SearchRoot(SearchTree* tree, int alpha, int beta, int wtm, int depth);
int NextRootMove(SearchTree* tree, SearchTree* mytree, int wtm);
void RootMoveList(int wtm);

// ---- Output ------------------------------------------------------------------

// Longest variation text: 64 plies of up to 8 characters with move numbers
// and marks, with room to spare.
inline constexpr int PV_TEXT_SIZE = 1024;

void Output(SearchTree* tree, int value, int bound);
void DisplayPV(SearchTree* tree, int type, int wtm, int time, int value,
               PathRecord* pv);

// ---- Time control ------------------------------------------------------------

extern int ponder;
extern int usage_percent;
extern int tournament_mode;
extern int search_nodes;

void TimeSet(int search_type);
int TimeCheck(SearchTree* tree, int between_root_moves);
void TimeAdjust(int time_used, int side);

// ---- Iterative deepening -------------------------------------------------------

extern int draw_score_setting;
extern int book_move;
extern int last_root_value;
extern int search_depth;
extern int trace_level;
inline constexpr int MAX_TEST_SOLUTIONS = 10;
extern Move test_solutions[MAX_TEST_SOLUTIONS];
extern int test_solution_count, test_avoid_mode, test_early_exit;
extern int predicted;

// The deepest iteration; a search that runs through all of them ends with
// `iteration_depth` one beyond.
inline constexpr int MAX_ITERATION_DEPTH = 60;
int Iterate(int wtm, int search_type, int root_list_done);
int SetRootAlpha(unsigned flags, int alpha);
int SetRootBeta(unsigned flags, int beta);

// ---- Parts of the search that live elsewhere -----------------------------------

// Parallel split of the node in `tree`; 0 when no split took place.
int Thread(SearchTree* tree);
int NextRootMoveParallel();
void WaitForAllThreadsInitialized();
// Starts helper thread t running `entry`(t); false when it cannot be created.
bool NumaStartThread(int (*entry)(int), int t);
int ThreadInit(int t);
// Tablebase value of the position at ply, in wtm's view; 0 when not found.
int EGTBProbe(SearchTree* tree, int ply, int wtm, int* score);
// Tablebase settings: set up (1 once tables were found), the cache handed to
// the component and its size in bytes, and the component's index memory.
inline constexpr uint64_t EGTB_DEFAULT_CACHE_SIZE = 1048576;
extern int egtb_initialized;
extern void* egtb_cache;
extern uint64_t egtb_cache_size;
extern uint64_t egtb_index_memory;
// Prints the tablebase line of best play from the position at ply 0, wrapped.
void EGTBPV(SearchTree* tree, int wtm);
// The same line as one text ("" when the tables do not know the position),
// with `probe` in place of EGTBProbe. The tree is left as it was.
using TablebaseProbe = int (*)(SearchTree* tree, int ply, int wtm, int* score);
std::string TablebaseLine(SearchTree* tree, int wtm, TablebaseProbe probe);
// Prints a line of text cut at blanks into lines of at most 80 characters.
void PrintWrappedLine(const std::string& text);
// Book move at the root; 1 when the book answered (its line in pv[1]).
int Book(SearchTree* tree, int wtm, int root_list_done);

// ---- Pondering ---------------------------------------------------------------

// What Ponder did: nothing; the opponent played the predicted move and the
// ponder search became ours; the search ended by itself (ponder_value holds
// its value); other input stopped it (the line waits in command_buffer).
inline constexpr int PONDER_NONE = 0;
inline constexpr int PONDER_HIT = 1;
inline constexpr int PONDER_FINISHED = 2;
inline constexpr int PONDER_INTERRUPTED = 3;
extern int ponder_value;
// Searches our answer to the expected reply while the opponent (wtm) thinks.
int Ponder(int wtm);
// The move Ponder would ponder on before it searches for one itself: the
// kept move, else the table's, each only when legal here; 0 for none.
Move PonderCandidate(int wtm);

// ---- Parallel search -------------------------------------------------------------

// Per helper slot: its thread has published its cleared blocks and may be
// handed work (slot 0, the main thread, always); a thread exists that has not
// yet counted itself out.
extern std::atomic<int> thread_ready[MAX_THREADS];
extern std::atomic<int> thread_alive[MAX_THREADS];
// How helper threads are created; tests replace it to make a start fail.
extern bool (*start_thread)(PlatformThread* thread, void (*entry)(int), int argument,
                            size_t stack_size, const uint64_t* cpu_mask);

// Opens the spin locks; part of Initialize.
void InitializeSMP();
// Thread t's 64 split blocks on its node, entered in tree_blocks.
void ThreadMalloc(int t);
// A free block for thread t holding the split state of `tree`; null when
// none is free. Called under smp_lock.
SearchTree* CopyToSMP(SearchTree* tree, int t);
// Merges a finished block into its split point (under smp_lock and the
// split point's lock).
void CopyFromSMP(SearchTree* parent, SearchTree* child, int value);
// The moves of the split point, searched in `block`.
int SearchSMP(SearchTree* block, int alpha, int beta, int wtm, int depth, int ply,
              int mate_threat);
// The loop of a thread between jobs; with `waiting` (the owner's split
// point) it returns once that has no unmerged block, without it only when
// the thread ends.
int ThreadWait(int t, SearchTree* waiting);
// Stops `block` and every block helping it.
void ThreadStop(SearchTree* block);
// Starts the helpers that max_threads asks for and that are not running,
// then waits until they are ready.
void StartHelperThreads();
// Tells the helpers of slots `first` to 7 to end and waits (bounded) until
// they have. Only between searches.
void HelperThreadsLeave(int first);
// Sets threads_exit and waits until every helper has ended, at most `bound`
// centiseconds; the number still running.
int EndHelperThreads(int bound);
// Helper threads that exist now.
int RunningHelperThreads();

// Records shared by every subsystem: the move word, the board, the per-ply
// state, principal variations and the per-thread search tree.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <type_traits>
#include <vector>

#include "platform/platform.h"

using Bitboard = uint64_t;
using Move = uint32_t;

inline constexpr int BLACK = 0;
inline constexpr int WHITE = 1;

// Piece types; the board holds +type for White and -type for Black.
inline constexpr int EMPTY = 0;
inline constexpr int PAWN = 1;
inline constexpr int KNIGHT = 2;
inline constexpr int BISHOP = 3;
inline constexpr int ROOK = 4;
inline constexpr int QUEEN = 5;
inline constexpr int KING = 6;
inline constexpr int OCCUPIED = 0;  // bitboards[side][0]: all men of the side

inline constexpr int MAXPLY = 65;
inline constexpr int MATE = 32768;
inline constexpr int MOVE_LIST_SIZE = 5120;
// Move text writes the replies of scratch ply 66 from here on.
inline constexpr int MOVE_TEXT_LIST_START = 4800;
// Room one ply may need: no position has more pseudo-legal moves than this.
inline constexpr int MAX_MOVES_PER_PLY = 256;
inline constexpr int REP_LIST_SIZE = 128;

// Move word layout (bits 21-31 always zero):
//   0-5 from | 6-11 to | 12-14 piece | 15-17 captured | 18-20 promote
constexpr int From(Move m) { return m & 63; }
constexpr int To(Move m) { return (m >> 6) & 63; }
constexpr int Piece(Move m) { return (m >> 12) & 7; }
constexpr int Captured(Move m) { return (m >> 15) & 7; }
constexpr int Promote(Move m) { return (m >> 18) & 7; }
constexpr Move MakeMoveWord(int from, int to, int piece, int captured = 0,
                            int promote = 0) {
  return static_cast<Move>(from | (to << 6) | (piece << 12) |
                           (captured << 15) | (promote << 18));
}

constexpr int Rank(int square) { return square >> 3; }
constexpr int File(int square) { return square & 7; }
constexpr int Square(int rank, int file) { return 8 * rank + file; }

struct Position {
  Bitboard bitboards[2][7];  // [side][0] all men, [side][type] by piece type
  Bitboard rooks_queens;
  Bitboard bishops_queens;
  uint64_t hash_key;
  uint64_t pawn_hash_key;
  int32_t material_evaluation;  // White minus Black, centipawns
  int32_t black_king, white_king;
  int8_t board[64];
  int8_t black_pieces, white_pieces;  // piece units: N 3, B 3, R 5, Q 9
  int8_t black_pawns, white_pawns;
  int8_t TotalAllPieces;
  int8_t TotalKnights[2];
  int8_t TotalBishops[2];
  int8_t TotalRooks[2];
  int8_t TotalQueens[2];
};

// Side-indexed views of the paired fields (Black first, as they are stored).
inline int32_t& KingSquare(Position& p, int side) {
  return side ? p.white_king : p.black_king;
}
inline int32_t KingSquare(const Position& p, int side) {
  return side ? p.white_king : p.black_king;
}
inline int8_t& PieceUnits(Position& p, int side) {
  return side ? p.white_pieces : p.black_pieces;
}
inline int8_t PieceUnits(const Position& p, int side) {
  return side ? p.white_pieces : p.black_pieces;
}
inline int8_t& PawnCount(Position& p, int side) {
  return side ? p.white_pawns : p.black_pawns;
}
inline int8_t PawnCount(const Position& p, int side) {
  return side ? p.white_pawns : p.black_pawns;
}

struct PositionStatus {
  uint8_t enpassant;  // square a pawn may capture onto, 0 none
  int8_t castle[2];   // >0 rights (1 O-O, 2 O-O-O), 0 none, -p castled at ply p
  uint8_t rule_50_moves;
};

struct PathRecord {
  uint32_t path[MAXPLY];
  uint8_t path_end;  // 0 search, 1 hash table hit, 2 tablebase hit
  uint8_t pathl;
  uint8_t path_depth;
};

struct NextStatus {
  int32_t phase;
  int32_t remaining;
  Move* next;
};

// Move-selection stages; a picker returns the stage that produced the move.
inline constexpr int PHASE_HASH_MOVE = 1;
inline constexpr int PHASE_GENERATE_CAPTURES = 2;
inline constexpr int PHASE_CAPTURES = 3;
inline constexpr int PHASE_KILLER_1 = 4;
inline constexpr int PHASE_KILLER_2 = 5;
inline constexpr int PHASE_GENERATE_QUIET = 6;
inline constexpr int PHASE_EVASION_HASH = 7;
inline constexpr int PHASE_REMAINING = 8;

// One pawn-structure hash entry; [2] fields are by side, file sets have bit f
// for file f.
struct PawnHashEntry {
  uint64_t key;
  int32_t score;
  uint8_t shield_g[2];
  uint8_t shield_e[2];
  uint8_t shield_d[2];
  uint8_t shield_b[2];
  uint8_t pawn_files[2];
  uint8_t weak_pawns[2];
  uint8_t passed[2];
  uint8_t hidden_passed[2];
  uint8_t candidates[2];
  uint8_t passed_flags;
  uint8_t outside;
  uint8_t open_files;
  uint8_t defended;
};
static_assert(sizeof(PawnHashEntry) == 40);

struct SearchTree {
  Position position;
  uint64_t save_hash_key[MAXPLY + 2];
  uint64_t rep_list[2][REP_LIST_SIZE];
  Bitboard all_pawns;
  uint64_t nodes_searched;
  uint64_t save_pawn_hash_key[MAXPLY + 2];
  PawnHashEntry pawn_score;
  PositionStatus status[MAXPLY + 2];
  NextStatus next_status[MAXPLY];
  PathRecord pv[MAXPLY];
  int32_t rep_index[2];
  uint32_t current_move[MAXPLY];
  uint32_t hash_move[MAXPLY];
  Move* last[MAXPLY];
  uint32_t fail_highs;
  uint32_t fail_high_first;
  uint32_t evaluations;
  uint32_t egtb_probes;
  uint32_t egtb_probes_successful;
  uint32_t check_extensions_done;
  uint32_t one_reply_extensions_done;
  uint32_t mate_threat_extensions_done;
  uint32_t passed_pawn_extensions_done;
  uint32_t reductions_tried;
  uint32_t reductions_done;
  uint32_t killers[MAXPLY][2];
  uint32_t move_list[MOVE_LIST_SIZE];
  int32_t sort_value[256];
  int8_t in_check[MAXPLY];
  int8_t phase_of_move[MAXPLY];
  int32_t split_best_value;
  int32_t tropism[2];
  int32_t endgame;
  int32_t dangerous[2];
  int32_t root_move_index;
  int32_t block_lock;  // spin lock, reached through std::atomic_ref
  int32_t thread_id;
  int8_t stop;  // set by other threads through std::atomic_ref
  char root_move_text[16];
  char root_move_progress[16];
  SearchTree* helpers[8];
  SearchTree* parent;
  // A line apart from block_lock: the owner spins on the count while its
  // helpers take the lock for every move.
  alignas(64) int32_t helper_count;
  int32_t split_alpha, split_beta, split_value, split_wtm, split_depth,
      split_ply, split_mate_threat;
  int32_t in_use;
};
// Split blocks copy whole trees, so the record must stay plain data.
static_assert(std::is_trivially_copyable_v<SearchTree>);

// `parent` of a block that has never been handed out.
inline SearchTree* ParentNone() {
  return reinterpret_cast<SearchTree*>(~static_cast<uintptr_t>(0));
}

// Cross-thread fields of a tree, read and written atomically.
inline std::atomic_ref<int8_t> StopFlag(SearchTree* tree) {
  return std::atomic_ref<int8_t>(tree->stop);
}
inline std::atomic_ref<int32_t> BlockLock(SearchTree* tree) {
  return std::atomic_ref<int32_t>(tree->block_lock);
}
// Blocks of a split point not yet merged; its owner spins on it.
inline std::atomic_ref<int32_t> HelperCount(SearchTree* tree) {
  return std::atomic_ref<int32_t>(tree->helper_count);
}

// Tells the processor that this is a spin-wait loop.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  asm volatile("yield");
#endif
}

// Rounds of a wait loop spent spinning before the waiter starts giving its
// processor away (some microseconds): enough for a lock or a job that comes
// at once, few enough that a waiter sharing its processor with the thread it
// waits for holds that thread up only briefly. Longer spins cost more than
// they gain once there are more threads than processors.
inline constexpr unsigned WAIT_SPINS = 256;

// One round of a wait loop; `rounds` counts this wait's rounds so far. True
// when the round gave the processor away, which may take a time slice.
inline bool WaitPause(unsigned& rounds) {
  if (rounds < WAIT_SPINS) {
    rounds++;
    CpuRelax();
    return false;
  }
  PlatformYield();
  return true;
}

// Waits until a taken lock is let go, out of line so that every place that
// takes a lock stays one exchange.
void AwaitLock(std::atomic_ref<int32_t> lock);
void AwaitLock(const std::atomic<int>& lock);

// A tree's split-point lock, the same test-and-set lock as the shared ones.
inline void LockBlock(SearchTree* tree) {
  std::atomic_ref<int32_t> lock = BlockLock(tree);
  while (lock.exchange(1, std::memory_order_acquire)) AwaitLock(lock);
}
inline void UnlockBlock(SearchTree* tree) {
  BlockLock(tree).store(0, std::memory_order_release);
}

// Moves a generator may still write at `end` without reaching the part of
// the move stack that move text uses.
inline ptrdiff_t MoveListRoom(const SearchTree* tree, const Move* end) {
  return (tree->move_list + MOVE_TEXT_LIST_START) - end;
}
// True when one more ply's moves fit after `end`.
inline bool MoveListHasRoom(const SearchTree* tree, const Move* end) {
  return MoveListRoom(tree, end) >= MAX_MOVES_PER_PLY;
}

// ---- Shared state ----------------------------------------------------------

// Root move status bits.
inline constexpr uint32_t ROOT_FAIL_LOW = 0x07;   // steps 1, 2, 4
inline constexpr uint32_t ROOT_FAIL_HIGH = 0x38;  // steps 8, 16, 32
inline constexpr uint32_t ROOT_DO_NOT_SPLIT = 0x40;
inline constexpr uint32_t ROOT_REDUCIBLE = 0x80;
inline constexpr uint32_t ROOT_SEARCHED = 0x100;

struct RootMove {
  uint64_t nodes;
  uint32_t move;
  uint32_t status;
};

inline constexpr int MAX_ROOT_MOVES = 256;
inline constexpr int MAX_THREADS = 8;
inline constexpr int BLOCKS_PER_THREAD = 64;
inline constexpr int TREE_BLOCKS = 1 + BLOCKS_PER_THREAD * MAX_THREADS;

// Search types handed to Iterate and TimeSet.
inline constexpr int SEARCH_NORMAL = 1;
inline constexpr int SEARCH_PUZZLE = 2;

// One thread's work slot, on a line of its own: idle threads spin on their
// slots, and a store into one must not disturb the spins on the others.
struct alignas(64) WorkSlot : std::atomic<SearchTree*> {
  using std::atomic<SearchTree*>::atomic;
  using std::atomic<SearchTree*>::operator=;
};

// The leave marker of a thread_work slot: every bit set.
inline SearchTree* ThreadLeave() {
  return reinterpret_cast<SearchTree*>(~static_cast<uintptr_t>(0));
}

// The one block that every thread, the game loop and the commands share.
// Times are centiseconds ("clock" fields are ReadClock readings). Fields that
// other threads write or poll are atomics; thread 0 owns the rest.
struct SharedState {
  std::atomic<int> time_abort;
  std::atomic<int> abort_search;
  int iteration_depth;
  int root_alpha;
  int root_beta;
  std::atomic<int> root_best_value;  // helpers raise it under root_lock
  int root_wtm;
  int root_value;
  RootMove root_moves[MAX_ROOT_MOVES];
  int n_root_moves;
  std::atomic<int> easy_move;
  int time_limit;
  int absolute_time_limit;
  int search_time_limit;
  std::atomic<int> next_progress_time;
  std::atomic<int> threads_exit;
  int opponent_start_time;
  int opponent_end_time;
  int start_time;
  int end_time;
  int elapsed_start;
  std::atomic<int> elapsed_end;
  int search_start_time;
  int search_elapsed;
  SearchTree* tree_blocks[TREE_BLOCKS];
  // Idle threads spin on their slots: a line apart from the locks.
  WorkSlot thread_work[MAX_THREADS];
  // Waiters on smp_lock spin on its line alone.
  alignas(64) std::atomic<int> smp_lock;
  alignas(64) std::atomic<int> print_lock;
  std::atomic<int> root_lock;
  std::atomic<int> split_count;
  std::atomic<int> split_abort_count;
  std::atomic<int> blocks_in_use_peak;
  // Lines of their own for what one thread writes all the time, away from
  // the settings every thread reads at every node.
  alignas(64) std::atomic<int> idle_threads;
  std::atomic<int> started_threads;
  std::atomic<int> initialized_threads;
  int engine_white;
  int nodes_between_time_checks;
  std::atomic<int> nps;
  alignas(64) int next_time_check;  // thread 0's node countdown
  alignas(64) int transposition_age;
  int thinking;
  int pondering;  // a ponder hit clears it while helpers search: PonderingNow
  int puzzling;
  int searching_book_moves;
  int trojan_check;
  int computer_opponent;
  int display_options;
  int max_threads;
  int smp_min_thread_depth;
  int smp_max_thread_group;
  int smp_split_at_root;
  int noise_level;
  int tc_moves;
  int tc_time;
  int tc_time_remaining;
  int tc_time_remaining_opponent;
  int tc_moves_remaining;
  int tc_secondary_moves;
  int tc_secondary_time;
  int tc_increment;
  int tc_sudden_death;
  int tc_operator_time;
  int tc_safety_margin;
  int draw_score[2];
  char kibitz_text[512];
  int kibitz_depth;
  int move_number;
  int noise_exceeded;
  int moves_out_of_book;
  int timebook_factor;
  int timebook_span;
  int smp_nice;
};
// The block comes zero-filled from the page allocator.
static_assert(std::is_trivially_destructible_v<SharedState>);

extern SharedState* shared;

// `pondering` as a search thread reads it: a ponder hit clears it (through
// SetPondering) while helpers search.
inline int PonderingNow() {
  return std::atomic_ref<int>(shared->pondering).load(std::memory_order_acquire);
}
inline void SetPondering(int value) {
  std::atomic_ref<int>(shared->pondering).store(value, std::memory_order_release);
}

// Gives the settings of the shared block their defaults.
void InitializeSharedData();

// Test-and-set locks: taken by atomic exchange, released by a store; a
// thread that finds one taken spins a little, then yields its processor,
// which may be the one the holder needs to let go.
inline void Lock(std::atomic<int>& lock) {
  while (lock.exchange(1, std::memory_order_acquire)) AwaitLock(lock);
}
inline void Unlock(std::atomic<int>& lock) {
  lock.store(0, std::memory_order_release);
}

// ---- Command-side globals --------------------------------------------------
// Start-up, input, the command interpreter and the game commands; defined in
// interface/globals.cpp.

// The version text of the banner, the greetings and the PGN player name.
inline constexpr char version[] = "22.0";

inline constexpr int PATH_SIZE = 128;       // every directory setting
inline constexpr int COMMAND_SIZE = 512;    // command_buffer
inline constexpr int MAX_ARGS = 256;        // word buffers of args
inline constexpr int ARG_SIZE = 128;        // each word buffer
inline constexpr int TAG_SIZE = 128;        // PGN tag values
inline constexpr int FILENAME_SIZE = PATH_SIZE + 16;

extern char book_path[PATH_SIZE], log_path[PATH_SIZE], tb_path[PATH_SIZE],
    rc_path[PATH_SIZE], personality_path[PATH_SIZE];
extern char command_buffer[COMMAND_SIZE];
extern char* args[MAX_ARGS];
extern int nargs;
extern FILE* input_stream;  // where command lines come from; stdin by default
extern Position display_position;
extern char log_filename[FILENAME_SIZE], history_filename[FILENAME_SIZE];
extern int log_id;  // number of the next log/game pair, 0 until first chosen
extern FILE* book_file;
extern FILE* books_file;
extern FILE* normal_books_file;
extern FILE* computer_books_file;

// Input and interruption.
inline constexpr int INPUT_PREDICTED = 1;
inline constexpr int INPUT_ABORT = 2;
extern int input_status;
extern int batch_mode;
extern int ansi;
// Set by the caller just before Option runs a line that came from standard
// input, the command line, the start-up file or an input file; Option
// consumes it. Only such lines may run a shell command.
extern int option_trusted_line;

// Protocol and game control.
inline constexpr int OPTION_THINK = -1;
inline constexpr int OPTION_NOT_A_COMMAND = 0;
inline constexpr int OPTION_HANDLED = 1;
inline constexpr int OPTION_BUSY = 2;
inline constexpr int OPTION_ABORT = 3;
// The pings that wait for their pongs, oldest first: every one is answered,
// however many arrive during one search.
extern std::vector<int> pending_pings;
extern int xboard_done;
extern int new_game;
extern int draw_offer_pending;
extern int draw_offered;
extern int time_forfeits;
extern char hint[COMMAND_SIZE], book_hint[COMMAND_SIZE];
extern char pgn_event[TAG_SIZE], pgn_site[TAG_SIZE], pgn_round[TAG_SIZE],
    pgn_date[TAG_SIZE], pgn_white[TAG_SIZE], pgn_white_elo[TAG_SIZE],
    pgn_black[TAG_SIZE], pgn_black_elo[TAG_SIZE], pgn_result[TAG_SIZE];
extern int engine_rating, opponent_rating;
extern int game_over, game_started;
// 1 once the game has its result by a resignation (either side's) or an
// agreed draw: neither a resignation nor a draw may follow it.
extern int game_decided;
extern int predicted;

// Search limits and play settings that the commands change.
extern int search_depth;
extern int search_nodes;
extern int usage_percent;
extern int ponder;
extern int accept_draws, offer_draws;
extern int draw_score_setting;
extern int resign_threshold, resign_count, resign_counter;
extern int draw_count, draw_counter;
extern int book_width;
extern int learning;
extern int tournament_mode;

// ---- Game-level globals ----------------------------------------------------
// The game as the board, move text and output utilities see it. Defined in
// position/globals.cpp.

inline constexpr int INITIAL_FEN_SIZE = 96;
inline constexpr int CHANNEL_TITLE_SIZE = 32;
inline constexpr int MAX_PONDER_MOVES = 256;  // every move of any position fits

extern SearchTree* tree0;  // thread 0's tree; ply 0 holds the game position
extern int wtm;            // side to move in the game: 1 White, 0 Black
extern FILE* log_file;      // null when no log is open
extern FILE* history_file;  // the game record, null when not open
// FEN of a set-up start position, empty for the standard start.
extern char initial_fen[INITIAL_FEN_SIZE];
// 1 while the game is of the variant without castling: no position set up,
// rebuilt or edited then has castling rights. A new game is normal chess.
extern int nocastle_variant;
extern PathRecord last_pv;  // the last search's best line
extern int last_mate_score;
extern int xboard_mode, ics_mode, force_mode, analyze_mode;
extern int output_format;  // above 0: long algebraic move text, 0: SAN
extern int post;           // write the interface's thinking lines
extern int kibitz_level;   // low 4 bits the level, 16 = whisper
extern int channel;        // server channel for tells, 0 none
extern char channel_title[CHANNEL_TITLE_SIZE];
extern Move ponder_move;
// The opponent's replies while pondering; illegal ones are stored as 0.
extern Move ponder_moves[MAX_PONDER_MOVES];
extern int num_ponder_moves;

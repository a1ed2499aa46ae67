// Pawn structure (remembered in the pawn hash table) and passed pawns.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "position/position.h"
#include "search/evaluation/evaluation.h"
#include "search/evaluation/parameters.h"
#include "search/search.h"

namespace {

// Pawns of colour `by` that attack `sq`.
inline Bitboard PawnAttackers(Bitboard pawns, int by, int sq) {
  return pawn_attacks[1 - by][sq] & pawns;
}

// The side's most advanced pawn of `pawns_on_file` (not empty).
inline int MostAdvanced(int side, Bitboard pawns_on_file) {
  return side == WHITE ? MSB(pawns_on_file) : LSB(pawns_on_file);
}

// Edited file weights can take a danger out of a byte's range; it keeps its
// nearest value rather than wrapping around.
inline uint8_t ShieldByte(int danger) {
  return static_cast<uint8_t>(std::clamp(danger, 0, 255));
}

}  // namespace

int EvaluatePawns(SearchTree* tree, int side) {
  const Position& p = tree->position;
  PawnHashEntry& e = tree->pawn_score;
  const int enemy = 1 - side;
  const int dir = pawn_direction[side];
  const Bitboard own = p.bitboards[side][PAWN];
  const Bitboard theirs = p.bitboards[enemy][PAWN];
  const Bitboard all = own | theirs;
  const int stop_rank = relative_rank[side][6];
  int score = 0;

  // Squares the pawns can reach by advancing while they are not outnumbered.
  Bitboard advance_squares = 0;
  for (Bitboard b = own; b; b &= b - 1) {
    int s = LSB(b);
    e.pawn_files[side] |= static_cast<uint8_t>(1 << File(s));
    while (Rank(s) != stop_rank) {
      advance_squares |= square_mask[s];
      int next = s + dir;
      if (all & square_mask[next]) break;
      if (PopCnt(PawnAttackers(theirs, enemy, next)) >
          PopCnt(PawnAttackers(own, side, next)))
        break;
      s = next;
    }
  }

  for (Bitboard b = own; b; b &= b - 1) {
    const int sq = LSB(b);
    const int f = File(sq);
    const Bitboard defenders = PawnAttackers(own, side, sq);
    if (defenders) e.defended = static_cast<uint8_t>(e.defended + (side == WHITE ? 1 : -1));
    score += pawn_pst[side][sq];
    e.open_files &= static_cast<uint8_t>(~(1 << f));

    bool isolated = !(own & adjacent_files_mask[sq]);
    if (isolated) {
      e.weak_pawns[side]++;
    } else {
      // Backward: no square ahead that it can reach is safely supported,
      // and no pawn can come up to support it.
      Bitboard ahead = (side == WHITE ? ray_plus8[sq] : ray_minus8[sq]) & advance_squares;
      bool supported = false;
      for (Bitboard a = ahead; a; a &= a - 1) {
        int s = LSB(a);
        int support = PopCnt(PawnAttackers(own, side, s));
        if (support && support >= PopCnt(PawnAttackers(theirs, enemy, s))) {
          supported = true;
          break;
        }
      }
      if (!supported && !(pawn_attacks[enemy][sq] & advance_squares)) e.weak_pawns[side]++;

      int on_file = PopCnt(own & file_bitboard[f]);
      if (on_file > 1) score -= doubled_pawn[on_file];
      if (own & squares_beside[sq]) score += pawn_duo;
    }

    if (!(theirs & passed_pawn_mask[side][sq])) {
      if (own & connected_pawn_squares[side][sq])
        e.passed_flags |= static_cast<uint8_t>(side == WHITE ? 1 : 2);
      e.passed[side] |= static_cast<uint8_t>(1 << f);
    } else {
      // Candidate: nothing in front on its file, and it can advance to a
      // square where its supporters are as many as the attackers.
      if (!(theirs & file_bitboard[f]) && (own & adjacent_files_mask[sq]) &&
          !(pawn_attacks[side][sq] & theirs)) {
        int s = sq, a = 0, attackers = 1;
        while (Rank(s) != stop_rank && !(all & square_mask[s + dir])) {
          a = PopCnt(pawn_attacks[enemy][s] & advance_squares);
          attackers = PopCnt(PawnAttackers(theirs, enemy, s));
          if (attackers > 0) break;
          s += dir;
        }
        if (attackers <= a && !(theirs & passed_pawn_mask[side][s + dir]))
          e.candidates[side] |= static_cast<uint8_t>(1 << f);
      }
      // Majority: two own pawns beside it against at most two enemy pawns
      // on the wing.
      if (!(e.candidates[side] & (1 << f)) && !(theirs & file_bitboard[f])) {
        int step = f <= 3 ? 1 : -1;
        Bitboard f1 = file_bitboard[f + step], f2 = file_bitboard[f + 2 * step],
                 f3 = file_bitboard[f + 3 * step];
        if ((own & f1) && (own & f2) && !(theirs & (f2 | f3)) && PopCnt(theirs & f1) <= 2)
          e.candidates[side] |= static_cast<uint8_t>(1 << f);
      }
    }

    // Hidden passed pawn: blocked on its 6th rank, with a pawn diagonally
    // behind that can break through on a file free of enemy pawns.
    if (Rank(sq) == relative_rank[side][5] && (theirs & square_mask[sq + dir])) {
      int behind_right = side == WHITE ? sq - 7 : sq + 9;
      int behind_left = side == WHITE ? sq - 9 : sq + 7;
      if ((f < 7 && (own & square_mask[behind_right]) &&
           !(theirs & hidden_right_mask[side][f])) ||
          (f > 0 && (own & square_mask[behind_left]) &&
           !(theirs & hidden_left_mask[side][f])))
        e.hidden_passed[side] |= static_cast<uint8_t>(1 << f);
    }
  }

  score -= pawn_islands[islands_of_byte[e.pawn_files[side]]];
  score -= pawn_weak[e.weak_pawns[side]];

  e.shield_b[side] = ShieldByte(EvaluateKingsFile(tree, 1, side));
  e.shield_d[side] = ShieldByte(EvaluateKingsFile(tree, 3, side));
  e.shield_e[side] = ShieldByte(EvaluateKingsFile(tree, 4, side));
  e.shield_g[side] = ShieldByte(EvaluateKingsFile(tree, 6, side));
  return score;
}

void PawnHashBuild(SearchTree* tree) {
  PawnHashEntry& e = tree->pawn_score;
  std::memset(&e, 0, sizeof e);
  e.key = tree->position.pawn_hash_key;
  e.open_files = 0xFF;
  e.defended = 64;
  int w = EvaluatePawns(tree, WHITE);
  int b = EvaluatePawns(tree, BLACK);

  int fw = outside_files_far[e.passed[WHITE]][e.pawn_files[BLACK]];
  int fb = outside_files_far[e.passed[BLACK]][e.pawn_files[WHITE]];
  if (fw && !fb) e.outside |= fw > 1 ? 0x02 : 0x01;
  if (!fw && fb) e.outside |= fb > 1 ? 0x08 : 0x04;
  int nw = outside_files_near[e.candidates[WHITE]][e.pawn_files[BLACK]];
  int nb = outside_files_near[e.candidates[BLACK]][e.pawn_files[WHITE]];
  if (nw && !nb) e.outside |= nw > 1 ? 0x20 : 0x10;
  if (!nw && nb) e.outside |= nb > 1 ? 0x80 : 0x40;
  e.score = w - b;
}

// ---- The shared table ------------------------------------------------------

namespace {
constexpr int PAWN_HASH_WORDS = sizeof(PawnHashEntry) / sizeof(uint64_t);
static_assert(sizeof(PawnHashEntry) == PAWN_HASH_WORDS * sizeof(uint64_t));
static_assert(alignof(PawnHashEntry) >= alignof(uint64_t));

inline std::atomic_ref<uint64_t> SlotWord(const PawnHashEntry* slot, int i) {
  auto* words = reinterpret_cast<uint64_t*>(const_cast<PawnHashEntry*>(slot));
  return std::atomic_ref<uint64_t>(words[i]);
}
}  // namespace

void PawnHashStore(PawnHashEntry* slot, const PawnHashEntry& entry) {
  uint64_t w[PAWN_HASH_WORDS];
  std::memcpy(w, &entry, sizeof w);
  uint64_t check = w[0];
  for (int i = 1; i < PAWN_HASH_WORDS; i++) check ^= w[i];
  SlotWord(slot, 0).store(check, std::memory_order_relaxed);
  for (int i = 1; i < PAWN_HASH_WORDS; i++)
    SlotWord(slot, i).store(w[i], std::memory_order_relaxed);
}

bool PawnHashLoad(const PawnHashEntry* slot, uint64_t key, PawnHashEntry* entry) {
  if (key == 0) return false;
  uint64_t w[PAWN_HASH_WORDS];
  uint64_t check = 0;
  for (int i = 0; i < PAWN_HASH_WORDS; i++) {
    w[i] = SlotWord(slot, i).load(std::memory_order_relaxed);
    check ^= w[i];
  }
  if (check != key) return false;
  w[0] = key;
  std::memcpy(entry, w, sizeof w);
  return true;
}

void PawnHashLookup(SearchTree* tree) {
  uint64_t key = tree->position.pawn_hash_key;
  // A tree's copy of key 0 may be a cleared one: pawnless positions are
  // cheap to build every time.
  if (key != 0 && tree->pawn_score.key == key) return;
  PawnHashEntry* slot =
      pawn_hash_table ? pawn_hash_table + (key & pawn_hash_mask) : nullptr;
  if (slot && PawnHashLoad(slot, key, &tree->pawn_score)) return;
  PawnHashBuild(tree);
  if (slot && key != 0) PawnHashStore(slot, tree->pawn_score);
}

// ---- Passed pawns ----------------------------------------------------------

int EvaluatePassedPawns(SearchTree* tree, int side) {
  const Position& p = tree->position;
  const PawnHashEntry& e = tree->pawn_score;
  const int enemy = 1 - side;
  const int dir = side == WHITE ? 1 : -1;
  const Bitboard own = p.bitboards[side][PAWN];
  const int own_king = KingSquare(p, side);
  // Only files that really hold a pawn of the side, so that no entry can
  // send the loops off the board.
  const int passed = e.passed[side] & FileSet(own);
  int score = 0;

  if (passed) {
    for (int files = passed; files; files &= files - 1) {
      int f = lowest_bit_of_byte[files];
      int sq = MostAdvanced(side, own & file_bitboard[f]);
      int r = Rank(sq);
      score += passed_pawn_value[side][r];
      if (p.bitboards[enemy][OCCUPIED] & square_mask[sq + 8 * dir])
        score -= blockading_passed_pawn[side][r];
      if (tree->endgame && FileDistance(own_king, sq) == 1 &&
          (Rank(own_king) - r) * dir >= 0)
        score += supported_passed_pawn[side][r];
    }
    score += bits_in_byte[e.hidden_passed[side]] * hidden_passed_pawn;
    for (int pairs = passed, k; (k = first_pair_of_byte[pairs]) != 0;) {
      pairs &= ~(1 << (k - 1));
      int a = MostAdvanced(side, own & file_bitboard[k - 1]);
      int b = MostAdvanced(side, own & file_bitboard[k]);
      int r = side == WHITE ? std::min(Rank(a), Rank(b)) : std::max(Rank(a), Rank(b));
      score += connected_passed_pawn[side][r];
    }
  }

  const bool withheld =
      (e.passed_flags & (enemy == WHITE ? 1 : 2)) && PieceUnits(p, side) == 0;
  const int passed_one = side == WHITE ? 0x01 : 0x04;
  const int passed_both = side == WHITE ? 0x02 : 0x08;
  const int candidate_one = side == WHITE ? 0x10 : 0x40;
  const int candidate_both = side == WHITE ? 0x20 : 0x80;
  if (e.outside & passed_both)
    score += 2 * outside_passed_pawn;
  else if ((e.outside & passed_one) && !withheld)
    score += outside_passed_pawn;
  if (e.outside & candidate_both)
    score += outside_passed_pawn;
  else if ((e.outside & candidate_one) && !withheld)
    score += outside_passed_pawn / 2;

  if (PieceUnits(p, enemy) == 0) {
    int gap = bit_gap_of_byte[passed];
    if (gap > 0) score += (gap - 1) * split_passed_pawn;
  }
  return score;
}

// The transposition table (three-entry buckets: one depth-preferred entry,
// two always-store slots) and the clearing of both hash tables.
#include <atomic>

#include "position/position.h"
#include "search/search.h"

// A position's 64-bit key picks a bucket by its low bits and one of the two always-store slots by
// the next bit. HashProbe tries the depth-preferred entry first, then the slot, and turns a match
// into a cutoff, a hint against the null move or just a move to try. HashStore fills the buckets
// with search results, and HashStorePV plants the moves of a known line. Each result is packed
// into one word beside its key, and the age in it tells entries of earlier searches from current
// ones.
HashBucket* hash_table;
uint64_t hash_table_buckets = 65536;
uint64_t hash_bytes;
int log_hash = 16;
// The mask must be the bucket count less one and log_hash its base-2 logarithm, as here with
// 65536, 65535 and 16; BucketOf and SlotOf need all three to agree.
uint64_t hash_mask = 65535;
PawnHashEntry* pawn_hash_table;
uint64_t pawn_hash_entries = 32768;
uint64_t pawn_hash_bytes;
int log_pawn_hash = 15;
uint64_t pawn_hash_mask = 32767;

namespace {

// Word layout:
//   0-16 value + 65536 | 17-31 draft | 32-52 move | 58 mate threat
//   59-60 type | 61-63 age
constexpr uint64_t kEmptyWord = 0xE000000000000000ull;
constexpr uint64_t kMoveMask = 0x1FFFFFull;

// The bias of 65536 keeps the field non-negative: a score of -40 is stored as 65496.
int WordValue(uint64_t w) { return static_cast<int>(w & 0x1FFFF) - 65536; }
int WordDraft(uint64_t w) { return static_cast<int>((w >> 17) & 0x7FFF); }
Move WordMove(uint64_t w) { return static_cast<Move>((w >> 32) & kMoveMask); }
int WordThreat(uint64_t w) { return static_cast<int>((w >> 58) & 1); }
int WordType(uint64_t w) { return static_cast<int>((w >> 59) & 3); }
int WordAge(uint64_t w) { return static_cast<int>(w >> 61); }
uint64_t WithAge(uint64_t w, int age) {
  return (w & ~(uint64_t{7} << 61)) | (static_cast<uint64_t>(age) << 61);
}
uint64_t WithMove(uint64_t w, Move m) {
  return (w & ~(kMoveMask << 32)) | (static_cast<uint64_t>(m & kMoveMask) << 32);
}

// Threads share the table without locks; each word is read and written
// whole, and a torn word/key pair is tolerated by validating moves.
uint64_t Load(uint64_t& x) {
  return std::atomic_ref<uint64_t>(x).load(std::memory_order_relaxed);
}
void Store(uint64_t& x, uint64_t v) {
  std::atomic_ref<uint64_t>(x).store(v, std::memory_order_relaxed);
}

// A found entry takes the search's age. Most already have it, and a store
// of the same word would still take the line from every other processor
// that reads the bucket.
uint64_t Refresh(HashEntry& entry, int age) {
  const uint64_t old_word = Load(entry.word);
  const uint64_t w = WithAge(old_word, age);
  if (w != old_word) Store(entry.word, w);
  return w;
}

uint64_t TableKey(const SearchTree* tree, int wtm) {
  // Complementing the key for Black keeps the same placement with the other side to move from
  // matching.
  return wtm ? tree->position.hash_key : ~tree->position.hash_key;
}
HashBucket& BucketOf(uint64_t key) {
  return hash_table[static_cast<uint32_t>(key) & hash_mask];
}
HashEntry& SlotOf(HashBucket& bucket, uint64_t key) {
  // This is the first key bit above the bucket index, bit 16 with 65536 buckets, so keys that
  // share a bucket still spread over entries 1 and 2.
  return bucket.entry[1 + ((key >> log_hash) & 1)];
}

// Mate scores are kept relative to the node that stored them.
int ValueToTable(int value, int ply) {
  // A mate score V stored at ply 5 becomes V + 4; read back at ply 3 it becomes V + 2.
  if (value > MATE_BOUND) return value + (ply - 1);
  if (value < -MATE_BOUND) return value - (ply - 1);
  return value;
}
int ValueFromTable(int value, int ply) {
  if (value > MATE_BOUND) return value - (ply - 1);
  if (value < -MATE_BOUND) return value + (ply - 1);
  return value;
}

// A probe that the draft allows: 0 when the bound does not cut.
int Cutoff(uint64_t w, int ply, int* alpha, int beta) {
  const int value = ValueFromTable(WordValue(w), ply);
  switch (WordType(w)) {
    case EXACT:
      *alpha = value;
      return WordDraft(w) == EGTB_DRAFT ? EXACT_EGTB : HASH_EXACT;
    case UPPER:
      // An upper bound cuts only when even it does not exceed alpha; the lower bound below mirrors
      // this against beta.
      return value <= *alpha ? HASH_UPPER_CUT : HASH_MISS;
    case LOWER:
      return value >= beta ? HASH_LOWER_CUT : HASH_MISS;
    default:
      return HASH_MISS;
  }
}

bool BoundsAbove(uint64_t w) {
  return WordType(w) == UPPER || WordType(w) == EXACT;
}

void ClearPawnEntry(PawnHashEntry& e) {
  e.key = 0;
  e.score = 0;
  for (int s = 0; s < 2; s++) {
    e.shield_g[s] = e.shield_e[s] = e.shield_d[s] = e.shield_b[s] = 0;
    e.passed[s] = e.candidates[s] = 0;
  }
  e.passed_flags = 0;
  e.outside = 0;
}

}  // namespace

void HashPrefetch(const SearchTree* tree, int wtm) {
  if (!hash_table) return;
  // A bucket may lie across two cache lines.
  const char* bucket = reinterpret_cast<const char*>(&BucketOf(TableKey(tree, wtm)));
  __builtin_prefetch(bucket);
  __builtin_prefetch(bucket + sizeof(HashBucket) - 1);
}

int HashProbe(SearchTree* tree, int ply, int depth, int wtm, int* alpha,
              int beta, int* threat) {
  // Cleared before anything can return, so that the move pickers do not see a move left by an
  // earlier node at this ply.
  tree->hash_move[ply] = 0;
  if (!hash_table) return HASH_MISS;
  int result = HASH_MISS;
  const int units = PieceUnits(tree->position, wtm);
  // An entry of draft depth - r or more that caps the score below beta suggests that a null-move
  // search would fail too, hence AVOID_NULL_MOVE.
  const int r = depth > 24 && units > 9 ? null_depth_max : null_depth_min;
  const uint64_t key = TableKey(tree, wtm);
  HashBucket& bucket = BucketOf(key);
  const int age = shared->transposition_age;

  HashEntry& deep = bucket.entry[0];
  bool deep_gave_move = false;
  if (Load(deep.key) == key) {
    const uint64_t w = Refresh(deep, age);
    tree->hash_move[ply] = WordMove(w);
    deep_gave_move = WordMove(w) != 0;
    *threat = WordThreat(w);
    if (BoundsAbove(w) && WordDraft(w) >= depth - r)
      result = WordValue(w) < beta ? AVOID_NULL_MOVE : HASH_MISS;
    if (WordDraft(w) >= depth) {
      const int cut = Cutoff(w, ply, alpha, beta);
      if (cut) return cut;
    }
  }

  HashEntry& slot = SlotOf(bucket, key);
  if (Load(slot.key) != key) return result;
  const uint64_t w = Refresh(slot, age);
  if (!deep_gave_move) tree->hash_move[ply] = WordMove(w);
  *threat = WordThreat(w);
  if (BoundsAbove(w) && WordDraft(w) >= depth - r && WordValue(w) < beta)
    result = AVOID_NULL_MOVE;
  // A shallower entry still leaves its move, threat flag and null-move hint, but its score may not
  // end the node.
  if (WordDraft(w) < depth) return result;
  const int cut = Cutoff(w, ply, alpha, beta);
  return cut ? cut : result;
}

void HashStore(SearchTree* tree, int ply, int depth, int wtm, int type,
               int value, int threat) {
  if (!hash_table) return;
  // The move stays 0 for an UPPER result, where no move got above alpha.
  Move move = 0;
  if (type == EXACT) {
    if (tree->pv[ply].pathl >= ply) move = tree->pv[ply].path[ply];
  } else if (type == LOWER) {
    move = tree->current_move[ply];
  }
  const int age = shared->transposition_age;
  const uint64_t word =
      static_cast<uint64_t>(ValueToTable(value, ply) + 65536) |
      (static_cast<uint64_t>(depth & 0x7FFF) << 17) |
      (static_cast<uint64_t>(move & kMoveMask) << 32) |
      (static_cast<uint64_t>(threat ? 1 : 0) << 58) |
      (static_cast<uint64_t>(type & 3) << 59) | (static_cast<uint64_t>(age) << 61);
  const uint64_t key = TableKey(tree, wtm);
  HashBucket& bucket = BucketOf(key);
  HashEntry& deep = bucket.entry[0];
  const uint64_t old_word = Load(deep.word);
  const uint64_t old_key = Load(deep.key);
  const int old_age = WordAge(old_word);
  // An entry of this age with draft 30 holds against a new depth of 22, which then goes to the
  // slot. An entry of age 3 gives way at age 4 whatever its draft.
  if ((old_age != 0 && old_age != age) || depth >= WordDraft(old_word)) {
    // The displaced entry keeps a place in the always-store slot of its key.
    if (old_key != key) {
      HashEntry& keep = SlotOf(bucket, old_key);
      Store(keep.word, old_word);
      Store(keep.key, old_key);
    }
    Store(deep.word, word);
    Store(deep.key, key);
    return;
  }
  HashEntry& slot = SlotOf(bucket, key);
  Store(slot.word, word);
  Store(slot.key, key);
}

void HashStorePV(SearchTree* tree, int ply, int wtm) {
  if (!hash_table) return;
  const Move move = tree->pv[ply].path[ply];
  const uint64_t key = TableKey(tree, wtm);
  HashBucket& bucket = BucketOf(key);
  HashEntry& deep = bucket.entry[0];
  const uint64_t w = Load(deep.word);
  if (Load(deep.key) == key && WordAge(w) != 0) {
    // Only the move field changes, so the score, draft and bound already stored stay usable.
    Store(deep.word, WithMove(w, move));
    return;
  }
  HashEntry& slot = SlotOf(bucket, key);
  if (Load(slot.key) == key) {
    Store(slot.word, WithMove(Load(slot.word), move));
    return;
  }
  // With no entry for this position, the word carries just the move and the age; the draft is 0.
  Store(slot.word, WithMove(static_cast<uint64_t>(shared->transposition_age) << 61, move));
  Store(slot.key, key);
}

void InitializeHashTables() {
  // Iterate raises the age to 1 before it searches, so emptied words, which carry age 7, then
  // count as old.
  shared->transposition_age = 0;
  if (!hash_table) return;
  for (uint64_t b = 0; b < hash_table_buckets; b++)
    for (HashEntry& e : hash_table[b].entry) {
      e.word = kEmptyWord;
      e.key = 0;
    }
  if (!pawn_hash_table) return;
  for (uint64_t i = 0; i < pawn_hash_entries; i++) ClearPawnEntry(pawn_hash_table[i]);
}

void ClearHashTableScores(int also_pawn_table) {
  if (hash_table) {
    // With the bias, 0x10000 in an otherwise cleared value field reads back as a score of 0.
    for (uint64_t b = 0; b < hash_table_buckets; b++)
      for (HashEntry& e : hash_table[b].entry) e.word = (e.word & hash_keep_mask) | 0x10000;
    if (also_pawn_table && pawn_hash_table)
      for (uint64_t i = 0; i < pawn_hash_entries; i++) ClearPawnEntry(pawn_hash_table[i]);
  }
  if (tree0) tree0->pawn_score.key = 0;
}

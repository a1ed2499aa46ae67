// The transposition table: keys, bounds, drafts, replacement, mate scores.
#include "tests/unit/search_support.h"

namespace {

constexpr int kPly = 3;
const Move kMoveA = MakeMoveWord(12, 28, PAWN);
const Move kMoveB = MakeMoveWord(6, 21, KNIGHT);

// Two keys in one bucket, whose always-store slots differ (bit 16).
constexpr uint64_t kKeyA = 0x0123456700000005ull;
constexpr uint64_t kKeyB = 0x7654321000010005ull;

class HashTable : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGamePosition("4k3/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - -");
    shared->transposition_age = 1;
  }
  void Store(uint64_t key, int wtm, int depth, int type, int value, Move move = 0,
             int threat = 0, int ply = kPly) {
    tree0->position.hash_key = key;
    tree0->current_move[ply] = move;
    tree0->pv[ply].path[ply] = move;
    tree0->pv[ply].pathl = static_cast<uint8_t>(ply);
    HashStore(tree0, ply, depth, wtm, type, value, threat);
  }
  struct Probe {
    int result;
    int alpha;
    Move move;
    int threat;
  };
  Probe Get(uint64_t key, int wtm, int depth, int alpha, int beta, int ply = kPly) {
    tree0->position.hash_key = key;
    Probe p{0, alpha, 0, -1};
    p.result = HashProbe(tree0, ply, depth, wtm, &p.alpha, beta, &p.threat);
    p.move = tree0->hash_move[ply];
    return p;
  }
  HashBucket& Bucket(uint64_t key) { return hash_table[static_cast<uint32_t>(key) & hash_mask]; }
};

}  // namespace

TEST_F(HashTable, SideToMoveIsPartOfTheKey) {
  Store(kKeyA, WHITE, 20, EXACT, 50, kMoveA);
  EXPECT_EQ(Get(kKeyA, BLACK, 20, -100, 100).result, HASH_MISS);
  EXPECT_EQ(Get(kKeyA, BLACK, 20, -100, 100).move, 0u);
  const Probe p = Get(kKeyA, WHITE, 20, -100, 100);
  EXPECT_EQ(p.result, HASH_EXACT);
  EXPECT_EQ(p.alpha, 50);
  EXPECT_EQ(p.move, kMoveA);
}

TEST_F(HashTable, BoundsAndDrafts) {
  // White has 31 piece units, so the null-move reduction is 16 above depth
  // 24 and 12 below.
  struct Case {
    int type, value, draft;
    int depth, alpha, beta;
    int result, alpha_after;
  };
  const Case cases[] = {
      {EXACT, 50, 20, 20, -100, 100, HASH_EXACT, 50},
      {EXACT, 50, 20, 24, -100, 100, AVOID_NULL_MOVE, -100},  // too shallow, null useless
      {EXACT, 50, 20, 24, -100, 40, HASH_MISS, -100},          // value reaches beta
      {EXACT, 50, 20, 36, -100, 100, AVOID_NULL_MOVE, -100},   // R = 16 above 24
      {EXACT, 50, 20, 40, -100, 100, HASH_MISS, -100},         // even for the null move
      {LOWER, 50, 20, 16, -100, 40, HASH_LOWER_CUT, -100},
      {LOWER, 50, 20, 16, -100, 60, HASH_MISS, -100},  // a lower bound says nothing of null
      {UPPER, 50, 20, 16, 60, 100, HASH_UPPER_CUT, 60},
      {UPPER, 50, 20, 16, 40, 100, AVOID_NULL_MOVE, 40},
      {UPPER, 50, 20, 16, 40, 45, HASH_MISS, 40},
      {EXACT, 50, EGTB_DRAFT, 256, -100, 100, EXACT_EGTB, 50},
      {EXACT, 50, EGTB_DRAFT, 8, -100, 100, EXACT_EGTB, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " draft " << c.draft << " depth "
                                    << c.depth << " window " << c.alpha << "," << c.beta);
    InitializeHashTables();
    shared->transposition_age = 1;
    Store(kKeyA, WHITE, c.draft, c.type, c.value, kMoveA, 1);
    const Probe p = Get(kKeyA, WHITE, c.depth, c.alpha, c.beta);
    EXPECT_EQ(p.result, c.result);
    EXPECT_EQ(p.alpha, c.alpha_after);
    EXPECT_EQ(p.threat, 1);
    EXPECT_EQ(p.move, c.type == UPPER ? 0u : kMoveA);
  }
}

TEST_F(HashTable, DeeperEntryOfThisSearchStays) {
  Store(kKeyA, WHITE, 40, LOWER, 10, kMoveA);
  Store(kKeyB, WHITE, 20, LOWER, 30, kMoveB);
  HashBucket& b = Bucket(kKeyA);
  EXPECT_EQ(b.entry[0].key, kKeyA);
  // The shallower result lives in the always-store slot of its key.
  EXPECT_EQ(b.entry[2].key, kKeyB);
  EXPECT_EQ(Get(kKeyB, WHITE, 20, -100, 25).result, HASH_LOWER_CUT);
  EXPECT_EQ(Get(kKeyB, WHITE, 20, -100, 25).move, kMoveB);
  EXPECT_EQ(Get(kKeyA, WHITE, 40, -100, 5).result, HASH_LOWER_CUT);
  // Equal or greater depth replaces, and the displaced entry moves to the
  // always-store slot that its own key selects.
  Store(kKeyB, WHITE, 40, LOWER, 30, kMoveB);
  EXPECT_EQ(b.entry[0].key, kKeyB);
  EXPECT_EQ(b.entry[1].key, kKeyA);
  EXPECT_EQ(Get(kKeyA, WHITE, 40, -100, 5).result, HASH_LOWER_CUT);
}

TEST_F(HashTable, EntriesOfEarlierSearchesAreReplaced) {
  shared->transposition_age = 3;
  Store(kKeyA, WHITE, 60, EXACT, 10, kMoveA);
  shared->transposition_age = 4;
  Store(kKeyB, WHITE, 4, LOWER, 30, kMoveB);
  HashBucket& b = Bucket(kKeyA);
  EXPECT_EQ(b.entry[0].key, kKeyB);
  EXPECT_EQ(b.entry[1].key, kKeyA);
  // A probe refreshes the age, so the old entry now counts as this search's.
  EXPECT_EQ(Get(kKeyA, WHITE, 60, -100, 100).result, HASH_EXACT);
  EXPECT_EQ(b.entry[1].word >> 61, 4u);
}

TEST_F(HashTable, EntriesOfAgeZeroAreNotStale) {
  shared->transposition_age = 0;
  Store(kKeyA, WHITE, 60, EXACT, 10, kMoveA);
  shared->transposition_age = 5;
  Store(kKeyB, WHITE, 4, LOWER, 30, kMoveB);
  EXPECT_EQ(Bucket(kKeyA).entry[0].key, kKeyA);
}

TEST_F(HashTable, MateScoresAreStoredRelativeToTheNode) {
  // Mate at ply 10 found at ply 5: five plies from that node. The same
  // position met at ply 9 is still mate five plies later, at ply 14.
  Store(kKeyA, WHITE, 20, EXACT, MATE - 10, kMoveA, 0, 5);
  EXPECT_EQ(Get(kKeyA, WHITE, 20, -MATE, MATE, 9).alpha, MATE - 14);
  Store(kKeyB, WHITE, 20, EXACT, -(MATE - 10), kMoveB, 0, 5);
  EXPECT_EQ(Get(kKeyB, WHITE, 20, -MATE, MATE, 9).alpha, -(MATE - 14));
  // Ordinary scores are kept as they are.
  Store(kKeyA, WHITE, 20, EXACT, 32000, kMoveA, 0, 5);
  EXPECT_EQ(Get(kKeyA, WHITE, 20, -MATE, MATE, 9).alpha, 32000);
}

TEST_F(HashTable, ClearedScoresKeepTheMoves) {
  Store(kKeyA, WHITE, 20, EXACT, 50, kMoveA, 1);
  Store(kKeyB, WHITE, 10, LOWER, 50, kMoveB, 0);
  ClearHashTableScores(0);
  for (uint64_t key : {kKeyA, kKeyB}) {
    const Probe p = Get(key, WHITE, 4, -100, 100);
    EXPECT_EQ(p.result, HASH_MISS);
    EXPECT_EQ(p.move, key == kKeyA ? kMoveA : kMoveB);
    EXPECT_EQ(Get(key, WHITE, 4, 100, 200).result, HASH_MISS);
  }
}

TEST_F(HashTable, PlantedLineMovesOnly) {
  Store(kKeyA, WHITE, 20, LOWER, 50, kMoveA, 1);
  HashBucket& b = Bucket(kKeyA);
  const uint64_t before = b.entry[0].word;
  tree0->position.hash_key = kKeyA;
  tree0->pv[kPly].path[kPly] = kMoveB;
  HashStorePV(tree0, kPly, WHITE);
  EXPECT_EQ(b.entry[0].word ^ before,
            (static_cast<uint64_t>(kMoveA ^ kMoveB)) << 32);
  // Unknown position: a move-only entry in its always-store slot.
  tree0->position.hash_key = kKeyB;
  HashStorePV(tree0, kPly, WHITE);
  EXPECT_EQ(b.entry[2].key, kKeyB);
  const Probe p = Get(kKeyB, WHITE, 0, -100, 100);
  EXPECT_EQ(p.move, kMoveB);
  EXPECT_EQ(p.result, HASH_MISS);
}

TEST_F(HashTable, EmptyTableAnswersNothing) {
  InitializeHashTables();
  EXPECT_EQ(shared->transposition_age, 0);
  const Probe p = Get(kKeyA, WHITE, 0, -100, 100);
  EXPECT_EQ(p.result, HASH_MISS);
  EXPECT_EQ(p.move, 0u);
  EXPECT_EQ(p.threat, -1);  // untouched without a key match
}

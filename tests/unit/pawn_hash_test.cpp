// The pawn hash: what it hands out is what a fresh computation gives, a slot
// that another thread tore or that was cleared is never trusted, and a
// position without pawns (key 0) is never mistaken for an empty entry.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "position/position.h"
#include "search/evaluation/evaluation.h"
#include "search/search.h"
#include "tests/unit/evaluation_support.h"
#include "tests/unit/test_support.h"

namespace {

// Installs a table of `entries` slots for one test.
class PawnTable {
 public:
  explicit PawnTable(size_t entries) : slots_(entries) {
    saved_table_ = pawn_hash_table;
    saved_mask_ = pawn_hash_mask;
    pawn_hash_table = slots_.data();
    pawn_hash_mask = entries - 1;
  }
  ~PawnTable() {
    pawn_hash_table = saved_table_;
    pawn_hash_mask = saved_mask_;
  }
  PawnHashEntry* slot(size_t i) { return &slots_[i]; }

 private:
  std::vector<PawnHashEntry> slots_;
  PawnHashEntry* saved_table_;
  uint64_t saved_mask_;
};

bool SameEntry(const PawnHashEntry& a, const PawnHashEntry& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Walks every line to a depth; at each node the tree's entry through the
// table must equal one built from scratch on a second tree.
struct Walker {
  SearchTree* tree;
  SearchTree* fresh;
  uint64_t nodes = 0, mismatches = 0;

  void Check() {
    PawnHashLookup(tree);
    fresh->position = tree->position;
    PawnHashBuild(fresh);
    nodes++;
    if (!SameEntry(tree->pawn_score, fresh->pawn_score)) mismatches++;
  }

  void Walk(int ply, int depth, int wtm) {
    if (Attacked(tree, KingSquare(tree->position, 1 - wtm), wtm)) return;
    Check();
    if (depth == 0) return;
    Move* start = tree->last[ply - 1];
    Move* end = GenerateCaptures(tree, ply, wtm, start);
    tree->last[ply] = GenerateNonCaptures(tree, ply, wtm, end);
    for (Move* m = start; m < tree->last[ply]; m++) {
      MakeMove(tree, ply, *m, wtm);
      Walk(ply + 1, depth - 1, 1 - wtm);
      UnmakeMove(tree, ply, *m, wtm);
      Check();  // back to a structure the tree's copy may no longer hold
    }
  }
};

TEST(PawnHash, CachesExactlyWhatAFreshComputationGives) {
  const char* fens[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
      "8/8/8/8/8/2k5/1P6/7K b - -",  // reaches a position without pawns
  };
  // A small table, so that slots are replaced all the time.
  PawnTable table(64);
  auto tree = NewTree();
  auto fresh = NewTree();
  uint64_t nodes = 0;
  for (const char* fen : fens) {
    int wtm = SetUpFen(tree.get(), fen);
    tree->status[1] = tree->status[0];
    Walker walker{tree.get(), fresh.get()};
    walker.Walk(1, 3, wtm);
    EXPECT_EQ(walker.mismatches, 0u) << fen;
    nodes += walker.nodes;
  }
  EXPECT_GT(nodes, 100000u);
}

TEST(PawnHash, TornOrClearedSlotsAreNotTrusted) {
  PawnTable table(1);
  auto tree = NewTree();
  SetUpFen(tree.get(), "4k3/pp6/8/8/8/8/6PP/4K3 w - -");
  PawnHashBuild(tree.get());
  const PawnHashEntry a = tree->pawn_score;
  SetUpFen(tree.get(), "4k3/p7/8/8/8/8/4PPPP/4K3 w - -");
  PawnHashBuild(tree.get());
  const PawnHashEntry b = tree->pawn_score;

  PawnHashEntry out;
  PawnHashStore(table.slot(0), a);
  ASSERT_TRUE(PawnHashLoad(table.slot(0), a.key, &out));
  EXPECT_TRUE(SameEntry(out, a));
  EXPECT_FALSE(PawnHashLoad(table.slot(0), b.key, &out));

  // Half of one write, half of another: neither key matches.
  PawnHashEntry torn_a = a, torn_b = b;
  PawnHashStore(&torn_a, a);
  PawnHashStore(&torn_b, b);
  std::memcpy(reinterpret_cast<char*>(&torn_a) + 24, reinterpret_cast<char*>(&torn_b) + 24, 16);
  EXPECT_FALSE(PawnHashLoad(&torn_a, a.key, &out));
  EXPECT_FALSE(PawnHashLoad(&torn_a, b.key, &out));

  // A cleared slot holds key 0, which is also the key of no pawns at all.
  std::memset(table.slot(0), 0, sizeof(PawnHashEntry));
  EXPECT_FALSE(PawnHashLoad(table.slot(0), 0, &out));
}

TEST(PawnHash, PositionWithoutPawnsIsBuiltNotTakenFromAClearedCopy) {
  PawnTable table(16);
  auto tree = NewTree();
  SetUpFen(tree.get(), "4k3/8/8/8/8/8/8/3BK3 w - -");
  ASSERT_EQ(tree->position.pawn_hash_key, 0u);
  // What clearing leaves in a tree's copy: key 0 over an old entry.
  std::memset(&tree->pawn_score, 0, sizeof tree->pawn_score);
  tree->pawn_score.passed[WHITE] = 0xFF;
  tree->pawn_score.passed[BLACK] = 0x81;
  tree->pawn_score.open_files = 0;
  tree->pawn_score.score = 123;
  PawnHashLookup(tree.get());
  EXPECT_EQ(tree->pawn_score.score, 0);
  EXPECT_EQ(tree->pawn_score.passed[WHITE], 0);
  EXPECT_EQ(tree->pawn_score.passed[BLACK], 0);
  EXPECT_EQ(tree->pawn_score.open_files, 0xFF);
  EXPECT_EQ(tree->pawn_score.defended, 64);
}

TEST(PawnHash, ThreadsSharingOneSlotNeverReadAnotherEntry) {
  // Four pawn structures fight over a single slot.
  const char* fens[] = {
      "4k3/pp6/8/8/8/8/6PP/4K3 w - -",
      "4k3/p7/8/8/8/8/4PPPP/4K3 w - -",
      "4k3/3ppp2/8/8/8/2P5/PP6/4K3 w - -",
      "4k3/8/1p6/8/PPP5/8/8/4K3 w - -",
  };
  constexpr int N = 4;
  PawnHashEntry entries[N];
  auto tree = NewTree();
  for (int i = 0; i < N; i++) {
    SetUpFen(tree.get(), fens[i]);
    PawnHashBuild(tree.get());
    entries[i] = tree->pawn_score;
  }
  PawnTable table(1);
  PawnHashEntry* slot = table.slot(0);
  std::atomic<uint64_t> hits{0}, wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&, t] {
      uint64_t my_hits = 0;
      for (int round = 0; round < 40000; round++) {
        int i = (round + t) % N;
        if (round % 2)
          PawnHashStore(slot, entries[i]);
        PawnHashEntry out;
        if (PawnHashLoad(slot, entries[i].key, &out)) {
          my_hits++;
          if (!SameEntry(out, entries[i])) wrong++;
        }
      }
      hits += my_hits;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0u);
  EXPECT_GT(hits.load(), 0u);
}

}  // namespace

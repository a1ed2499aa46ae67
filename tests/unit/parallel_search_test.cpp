// The parallel search: split blocks and their merge, the stop of a split
// group, helper threads coming and going, and searches on several threads.
#include <cstring>
#include <thread>

#include "interface/interface.h"
#include "platform/platform.h"
#include "tests/unit/search_support.h"

namespace {

SearchTree* BlockOf(int t, int i) { return shared->tree_blocks[1 + BLOCKS_PER_THREAD * t + i]; }

// Helpers reach their idle loop a moment after they report ready; this
// waits for what they must do, with a bound far beyond any machine.
template <typename Condition>
bool Eventually(Condition condition) {
  const unsigned start = ReadClock();
  while (!condition())
    if (ReadClock() - start > 6000) return false;
  return true;
}

// Every test starts and ends with no helper thread.
class ParallelSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    PrepareSearchEngine();
    InitializeSMP();
    if (!BlockOf(0, 0)) ThreadMalloc(0);
    for (int i = 0; i < BLOCKS_PER_THREAD; i++) BlockOf(0, i)->in_use = 0;
    tree0->thread_id = 0;
    tree0->in_use = 1;
    saved_batch_mode_ = batch_mode;
    batch_mode = 1;  // the test's own standard input is never polled
  }
  void TearDown() override {
    EXPECT_EQ(EndHelperThreads(3000), 0);
    shared->threads_exit = 0;
    shared->max_threads = 0;
    start_thread = PlatformStartThread;
    batch_mode = saved_batch_mode_;
  }
  // Starts helpers until `threads` search, as a search would.
  void Threads(int threads) {
    shared->max_threads = threads;
    StartHelperThreads();
  }
  int saved_batch_mode_ = 0;
};

// The game position from a FEN, with empty tables and no kept line. Unlike
// SetGamePosition it leaves the shared block alone, so the running helpers
// stay counted.
int SetPosition(const char* fen) {
  search_depth = search_nodes = 0;
  search_move = 0;
  last_pv = PathRecord{};
  last_root_value = last_mate_score = 0;
  InitializeHashTables();
  return SetTreePosition(fen);
}

// A split point at ply 3 of the start position after 1. e4 e5.
void SplitPointAtPly3(SearchTree* tree) {
  const int side = SetPosition("rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2");
  tree->status[0].rule_50_moves = 7;
  tree->status[1] = tree->status[0];
  tree->last[0] = tree->last[1] = tree->move_list;
  const Move nf3 = FindMove(tree, 1, side, "g1f3");
  MakeMove(tree, 1, nf3, side);
  tree->current_move[1] = nf3;
  tree->last[2] = tree->last[1];
  const Move nc6 = FindMove(tree, 2, 1 - side, "b8c6");
  MakeMove(tree, 2, nc6, 1 - side);
  tree->current_move[2] = nc6;
  tree->last[2] = tree->last[1];
  tree->last[3] = tree->last[2] + 3;  // three moves in the list of ply 3
  tree->killers[3][0] = 0x1234;
  tree->killers[40][1] = 0x4321;
  tree->split_alpha = -20;
  tree->split_beta = 30;
  tree->split_value = -20;
  tree->split_wtm = side;
  tree->split_depth = 24;
  tree->split_ply = 3;
  tree->split_mate_threat = 1;
}

}  // namespace

TEST_F(ParallelSearch, ABlockGetsTheSplitStateAndAnEmptyMoveListOfItsOwn) {
  SplitPointAtPly3(tree0);
  tree0->nodes_searched = 999;
  Lock(shared->smp_lock);
  SearchTree* block = CopyToSMP(tree0, 0);
  Unlock(shared->smp_lock);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block, BlockOf(0, 0)) << "the first free block of the thread's own set";
  EXPECT_EQ(block->in_use, 1);
  EXPECT_EQ(std::memcmp(&block->position, &tree0->position, sizeof(Position)), 0);
  // The evaluation reads the game's 50-move counter at ply 0.
  EXPECT_EQ(block->status[0].rule_50_moves, 7);
  EXPECT_EQ(block->current_move[2], tree0->current_move[2]);
  EXPECT_EQ(block->killers[3][0], 0x1234u);
  EXPECT_EQ(block->killers[40][1], 0x4321u);
  EXPECT_EQ(block->rep_index[0], tree0->rep_index[0]);
  EXPECT_EQ(block->rep_index[1], tree0->rep_index[1]);
  for (int side = 0; side < 2; side++)
    for (int i = 0; i < tree0->rep_index[side]; i++)
      EXPECT_EQ(block->rep_list[side][i], tree0->rep_list[side][i]);
  EXPECT_EQ(block->split_alpha, -20);
  EXPECT_EQ(block->split_beta, 30);
  EXPECT_EQ(block->split_depth, 24);
  EXPECT_EQ(block->split_mate_threat, 1);
  EXPECT_EQ(block->nodes_searched, 0u);
  EXPECT_EQ(block->last[2], block->move_list);
  EXPECT_EQ(block->last[3] - block->last[2], 3) << "the split node's width, for only replies";

  // A second block for the same thread is the next free one.
  Lock(shared->smp_lock);
  SearchTree* second = CopyToSMP(tree0, 0);
  Unlock(shared->smp_lock);
  EXPECT_EQ(second, BlockOf(0, 1));
  block->in_use = second->in_use = 0;
}

TEST_F(ParallelSearch, AMergeTakesTheLineOnlyFromABetterUnstoppedBlock) {
  struct Case {
    const char* name;
    uint64_t nodes;
    bool stopped;
    int value;
    bool merged;
    bool names_cut;  // the split point's move becomes the block's
  };
  // The split point's window is -20..30.
  const Case cases[] = {
      {"better", 100, false, 25, true, false},
      {"a cut-off", 100, false, 30, true, true},
      {"no better than the split point's best", 100, false, 10, false, false},
      {"stopped by a sibling's cut-off", 100, true, 25, false, false},
      {"a cut-off stopped by a sibling's", 100, true, 40, false, false},
      {"searched nothing", 0, false, 25, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SplitPointAtPly3(tree0);
    tree0->nodes_searched = 1000;
    tree0->fail_highs = 5;
    tree0->split_best_value = 10;
    tree0->pv[3].pathl = 0;
    tree0->killers[5][0] = 0;
    Lock(shared->smp_lock);
    SearchTree* block = CopyToSMP(tree0, 0);
    Unlock(shared->smp_lock);
    ASSERT_NE(block, nullptr);
    block->nodes_searched = c.nodes;
    block->fail_highs = 3;
    block->stop = c.stopped;
    block->pv[3].pathl = 7;
    block->killers[5][0] = 0x777;
    // The picker handed out another move after the block took its own.
    tree0->current_move[3] = 0x111;
    block->current_move[3] = 0x222;
    Lock(shared->smp_lock);
    LockBlock(tree0);
    CopyFromSMP(tree0, block, c.value);
    UnlockBlock(tree0);
    Unlock(shared->smp_lock);
    EXPECT_EQ(tree0->split_best_value, c.merged ? c.value : 10);
    EXPECT_EQ(tree0->pv[3].pathl, c.merged ? 7 : 0);
    EXPECT_EQ(tree0->killers[5][0], c.merged ? 0x777u : 0u);
    // The node's killer and hash entry after the split name this move.
    EXPECT_EQ(tree0->current_move[3], c.names_cut ? 0x222u : 0x111u);
    // The work counts whatever became of the result, and the block is free.
    EXPECT_EQ(tree0->nodes_searched, 1000 + c.nodes);
    EXPECT_EQ(tree0->fail_highs, 8u);
    EXPECT_EQ(block->in_use, 0);
  }
}

// A block stopped by a sibling's cut-off takes no further move: the split
// point's current move must stay the one that cut.
TEST_F(ParallelSearch, AStoppedBlockTakesNoMoveFromTheSplitPoint) {
  SplitPointAtPly3(tree0);
  tree0->next_status[3].phase = PHASE_HASH_MOVE;
  tree0->hash_move[3] = 0;
  tree0->current_move[3] = 0x222;
  Lock(shared->smp_lock);
  SearchTree* block = CopyToSMP(tree0, 0);
  Unlock(shared->smp_lock);
  ASSERT_NE(block, nullptr);
  block->parent = tree0;
  block->thread_id = 0;
  block->stop = 1;
  EXPECT_EQ(SearchSMP(block, -20, 30, tree0->split_wtm, 24, 3, 0), -20);
  EXPECT_EQ(tree0->current_move[3], 0x222u);
  EXPECT_EQ(tree0->next_status[3].phase, PHASE_HASH_MOVE) << "the picker did not move on";
  EXPECT_EQ(block->nodes_searched, 0u);
  block->in_use = 0;
}

TEST_F(ParallelSearch, AStopReachesEveryBlockHelpingTheStoppedOne) {
  SearchTree* a = BlockOf(0, 10);
  SearchTree* b = BlockOf(0, 11);
  SearchTree* c = BlockOf(0, 12);
  SearchTree* d = BlockOf(0, 13);
  for (SearchTree* t : {a, b, c, d}) {
    t->stop = 0;
    std::memset(t->helpers, 0, sizeof t->helpers);
  }
  shared->max_threads = 4;
  a->helpers[1] = b;
  b->helpers[3] = c;
  ThreadStop(a);
  EXPECT_EQ(a->stop, 1);
  EXPECT_EQ(b->stop, 1);
  EXPECT_EQ(c->stop, 1);
  EXPECT_EQ(d->stop, 0) << "a block of another split point";
  EXPECT_EQ(a->block_lock, 0);
  EXPECT_EQ(b->block_lock, 0);
}

TEST_F(ParallelSearch, ARootSplitMayWaitForBigMovesAndForAFailingIteration) {
  SharedState& s = *shared;
  struct Case {
    const char* name;
    int searched;             // the first moves already taken
    uint32_t next_status;     // status of the first move not taken
    int best, last_value;
    int expected;
  };
  const Case cases[] = {
      {"holding its value", 1, 0, 20, 30, 1},
      {"failing low by more than a third of a pawn", 1, 0, -10, 30, 0},
      {"failing low, but a third of the moves are done", 11, 0, -10, 30, 1},
      {"a big subtree comes next", 1, ROOT_DO_NOT_SPLIT, 20, 30, 0},
  };
  s.n_root_moves = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < s.n_root_moves; i++)
      s.root_moves[i].status = i < c.searched ? ROOT_SEARCHED : 0;
    s.root_moves[c.searched].status = c.next_status;
    s.root_best_value = c.best;
    s.root_value = c.last_value;
    EXPECT_EQ(NextRootMoveParallel(), c.expected);
  }
  s.n_root_moves = 0;
}

TEST_F(ParallelSearch, HelpersComeUpReadyAndLeaveWhenTold) {
  SharedState& s = *shared;
  Threads(4);
  EXPECT_EQ(RunningHelperThreads(), 3);
  EXPECT_EQ(s.started_threads.load(), 3);
  for (int t = 1; t < 4; t++) {
    EXPECT_EQ(thread_ready[t].load(), 1) << t;
    EXPECT_NE(BlockOf(t, 0), nullptr) << t;
    EXPECT_EQ(BlockOf(t, 0)->parent, ParentNone()) << t;
  }
  EXPECT_EQ(thread_ready[4].load(), 0);

  SearchTree* const kept = BlockOf(3, 5);
  HelperThreadsLeave(2);
  EXPECT_EQ(RunningHelperThreads(), 1);
  EXPECT_EQ(s.started_threads.load(), 1);
  EXPECT_EQ(thread_ready[2].load(), 0);
  EXPECT_EQ(thread_ready[3].load(), 0);

  // A restarted slot reuses its blocks and clears them before it is ready.
  kept->in_use = 1;
  kept->stop = 1;
  Threads(4);
  EXPECT_EQ(RunningHelperThreads(), 3);
  EXPECT_EQ(BlockOf(3, 5), kept);
  EXPECT_EQ(kept->in_use, 0);
  EXPECT_EQ(kept->stop, 0);
  EXPECT_TRUE(Eventually([&] { return s.idle_threads.load() == 3; }))
      << "every helper waits in its idle loop";
}

TEST_F(ParallelSearch, AThreadThatCannotStartIsReportedAndNotCounted) {
  SharedState& s = *shared;
  start_thread = [](PlatformThread* thread, void (*entry)(int), int t, size_t stack,
                    const uint64_t* mask) {
    if (t == 3) return false;
    return PlatformStartThread(thread, entry, t, stack, mask);
  };
  Threads(8);
  EXPECT_EQ(s.max_threads, 3) << "the threads that did start";
  EXPECT_EQ(RunningHelperThreads(), 2);
  EXPECT_EQ(s.started_threads.load(), 2);
  EXPECT_EQ(thread_alive[3].load(), 0);
  // The search runs on what there is.
  const int side = SetPosition("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
  SearchToDepth(side, 6);
  EXPECT_TRUE(tree0->pv[0].pathl >= 1 && LineIsLegal(side, tree0->pv[0]));
}

TEST_F(ParallelSearch, AGroupTakesTheFirstIdleThreadsUpToItsSize) {
  SharedState& s = *shared;
  Threads(4);
  s.smp_max_thread_group = 2;
  // A split point whose moves are all taken: each block ends at once.
  SplitPointAtPly3(tree0);
  tree0->in_check[3] = 0;
  tree0->next_status[3].phase = PHASE_REMAINING;
  tree0->last[3] = tree0->last[2];
  tree0->next_status[3].next = tree0->last[3];
  tree0->stop = 0;
  s.iteration_depth = 0;
  s.split_count = 0;
  s.thread_work[0] = tree0;
  ASSERT_EQ(Thread(tree0), 1);
  EXPECT_EQ(tree0->split_best_value, -20) << "nothing beat the split point's alpha";
  EXPECT_EQ(s.thread_work[0].load(), tree0) << "the owner's slot names its tree again";
  EXPECT_EQ(BlockOf(0, 0)->parent, tree0);
  EXPECT_EQ(BlockOf(1, 0)->parent, tree0);
  EXPECT_EQ(BlockOf(1, 0)->thread_id, 1);
  EXPECT_EQ(BlockOf(2, 0)->parent, ParentNone()) << "beyond the group";
  EXPECT_EQ(BlockOf(3, 0)->parent, ParentNone()) << "beyond the group";
  EXPECT_EQ(HelperCount(tree0).load(), 0);
  EXPECT_EQ(s.split_count.load(), 1);

  // A stopped tree does not split.
  tree0->stop = 1;
  EXPECT_EQ(Thread(tree0), 0);
  tree0->stop = 0;
}

TEST_F(ParallelSearch, MatesKeepTheirDistanceOnSeveralThreads) {
  struct Case {
    const char* fen;
    int depth;
    int value;
  };
  const Case cases[] = {
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - -", 5, MATE - 2},
      {"2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - -", 8, MATE - 4},
      {"5k2/6pp/p1qN4/1p1p4/3P4/2PKP2Q/PP3r2/3R4 b - -", 6, MATE - 4},
      {"8/6pp/3q1p2/3n1k2/1P6/3NQ2P/5PP1/6K1 w - -", 8, MATE - 6},
  };
  int splits = 0;
  for (int threads : {2, 8}) {
    Threads(threads);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.fen);
      SCOPED_TRACE(threads);
      const int side = SetPosition(c.fen);
      EXPECT_EQ(SearchToDepth(side, c.depth), c.value);
      EXPECT_TRUE(tree0->pv[0].pathl >= 1 && LineIsLegal(side, tree0->pv[0]));
      splits += shared->split_count;
    }
  }
  EXPECT_GT(splits, 0) << "the searches were shared out";
}

TEST_F(ParallelSearch, FixedDepthSearchesOnEightThreadsPlayLegalMoves) {
  const char* const positions[] = {
      "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
      "3r1k2/4npp1/1ppr3p/p6P/P2PPPP1/1NR5/5K2/2R5 w - -",
      "r3r1k1/ppqb1ppp/8/4p1NQ/8/2P5/PP3PPP/R3R1K1 b - -",
      "8/8/4k3/8/2p5/8/B2K4/8 w - -",
  };
  Threads(8);
  for (const char* fen : positions) {
    SCOPED_TRACE(fen);
    const int side = SetPosition(fen);
    const int value = SearchToDepth(side, 9);
    EXPECT_LT(value, MATE_BOUND);
    EXPECT_GT(value, -MATE_BOUND);
    EXPECT_TRUE(tree0->pv[0].pathl >= 1 && LineIsLegal(side, tree0->pv[0]));
    EXPECT_EQ(shared->iteration_depth, 9);
  }
  EXPECT_EQ(HelperCount(tree0).load(), 0);
  EXPECT_TRUE(Eventually([] { return shared->idle_threads.load() == 7; }))
      << "every helper is back in its idle loop";
}

TEST_F(ParallelSearch, OneThreadNeverSplits) {
  for (int threads : {0, 1}) {
    shared->max_threads = threads;
    const int side = SetPosition("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
    SearchToDepth(side, 7);
    EXPECT_EQ(shared->split_count.load(), 0);
    EXPECT_EQ(RunningHelperThreads(), 0);
  }
}

TEST_F(ParallelSearch, OneThreadAfterEightSearchesExactlyAsBefore) {
  const char* const fen = "2r2rk1/1bqnbpp1/1p1ppn1p/pP6/N1P1P3/P2B1N1P/1B2QPP1/R2R2K1 b - -";
  shared->max_threads = 1;
  int side = SetPosition(fen);
  SearchToDepth(side, 8);
  const uint64_t alone = tree0->nodes_searched;
  const Move best = BestMove();

  Threads(8);
  side = SetPosition(fen);
  SearchToDepth(side, 8);
  EXPECT_GT(shared->split_count.load(), 0);

  HelperThreadsLeave(1);
  shared->max_threads = 1;
  side = SetPosition(fen);
  SearchToDepth(side, 8);
  EXPECT_EQ(tree0->nodes_searched, alone);
  EXPECT_EQ(BestMove(), best);
}

// However long its helpers take, thread 0 waiting at a split point still
// looks at the clock, so the search stops when the time is up.
TEST_F(ParallelSearch, TheMainThreadWaitingAtASplitStillLooksAtTheClock) {
  SharedState& s = *shared;
  SearchTree* waiting = BlockOf(0, 20);
  waiting->split_ply = 2;
  waiting->nodes_searched = 500;
  waiting->block_lock = 0;
  HelperCount(waiting).store(1);  // a helper that never comes back by itself
  s.n_root_moves = 20;
  s.iteration_depth = 6;
  s.abort_search = 0;
  s.time_abort = 0;
  search_nodes = 100;  // spent: the next look at the clock stops the search
  s.thread_work[0] = nullptr;
  std::thread owner([&] { ThreadWait(0, waiting); });
  EXPECT_TRUE(Eventually([&] { return s.abort_search.load() == 1; }));
  EXPECT_GT(s.time_abort.load(), 0);
  HelperCount(waiting).store(0);
  owner.join();
  EXPECT_EQ(s.thread_work[0].load(), waiting);
  search_nodes = 0;
  s.abort_search = 0;
  s.time_abort = 0;
  s.n_root_moves = 0;
}

// The parallel search: a node's remaining moves are shared out to idle
// threads through split blocks, each searched by one thread and merged back
// into the node; a cut-off in one block stops its siblings.
//
// Lock order: smp_lock, then a split point's block lock, then the locks of
// the blocks helping it; root_lock and print_lock come last and nothing
// takes smp_lock or a block lock while holding either.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "interface/interface.h"
#include "platform/platform.h"
#include "position/position.h"
#include "search/search.h"

namespace {

// Failures to find a block of the thread's own set; the messages stop after
// the fifth.
int block_failures;
// Blocks handed out and not yet merged; kept under smp_lock, so that the
// peak needs no walk over every block. It changes at every split and merge,
// so it fills a line of its own: beside it lay `shared` and other globals
// that every thread reads at every node.
struct alignas(64) BlockCount {
  int value;
};
BlockCount blocks_in_use;
static_assert(sizeof(BlockCount) == 64);
static_assert(sizeof(WorkSlot) == 64);
static_assert(offsetof(SearchTree, helper_count) / 64 != offsetof(SearchTree, block_lock) / 64);

int ThreadLimit() { return std::clamp(shared->max_threads, 0, MAX_THREADS); }

// A thread that may be handed a block now: waiting in its idle loop, and a
// helper only once it has come up.
bool SlotIdle(int t) {
  return shared->thread_work[t].load(std::memory_order_acquire) == nullptr &&
         (t == 0 || thread_ready[t].load(std::memory_order_acquire));
}

SearchTree* Block(int t, int i) { return shared->tree_blocks[1 + BLOCKS_PER_THREAD * t + i]; }

// A thread's blocks may stand in for another's only while their own thread
// is up: a starting thread clears its set.
bool BlocksUsable(int t) {
  return Block(t, 0) != nullptr && (t == 0 || thread_ready[t].load(std::memory_order_acquire));
}

SearchTree* FreeBlockOf(int t) {
  if (!BlocksUsable(t)) return nullptr;
  for (int i = 0; i < BLOCKS_PER_THREAD; i++)
    if (!Block(t, i)->in_use) return Block(t, i);
  return nullptr;
}

void AddCounters(SearchTree* to, const SearchTree* from) {
  to->nodes_searched += from->nodes_searched;
  to->fail_highs += from->fail_highs;
  to->fail_high_first += from->fail_high_first;
  to->evaluations += from->evaluations;
  to->egtb_probes += from->egtb_probes;
  to->egtb_probes_successful += from->egtb_probes_successful;
  to->check_extensions_done += from->check_extensions_done;
  to->one_reply_extensions_done += from->one_reply_extensions_done;
  to->mate_threat_extensions_done += from->mate_threat_extensions_done;
  to->passed_pawn_extensions_done += from->passed_pawn_extensions_done;
  to->reductions_tried += from->reductions_tried;
  to->reductions_done += from->reductions_done;
}

void ClearCounters(SearchTree* tree) {
  tree->nodes_searched = 0;
  tree->fail_highs = tree->fail_high_first = 0;
  tree->evaluations = tree->egtb_probes = tree->egtb_probes_successful = 0;
  tree->check_extensions_done = tree->one_reply_extensions_done = 0;
  tree->mate_threat_extensions_done = tree->passed_pawn_extensions_done = 0;
  tree->reductions_tried = tree->reductions_done = 0;
}

// The root entry of `move`: the list is reordered by new best moves while
// blocks search, so an index handed out earlier may name another move.
// Called under root_lock.
RootMove* RootEntry(Move move) {
  for (int i = 0; i < shared->n_root_moves; i++)
    if (shared->root_moves[i].move == move) return &shared->root_moves[i];
  return nullptr;
}

// Thread 0 waiting at a split point still answers the input and the clock,
// so a hard time limit, "?" and "quit" hold however deep the split is.
struct WaitPoll {
  unsigned spins = 0;
  unsigned last = ReadClock();
};

// A round that gave the processor away may have lasted a time slice, so it
// looks at the clock at once.
void PollWhileWaiting(WaitPoll& poll, SearchTree* waiting, bool yielded) {
  if (++poll.spins % 1024 && !yielded) return;
  const unsigned now = ReadClock();
  if (now == poll.last) return;
  poll.last = now;
  SharedState& s = *shared;
  if (CheckInput()) Interrupt(waiting->split_ply);
  // The split point's counters and texts are merged into under its lock.
  LockBlock(waiting);
  const int stop = TimeCheck(waiting, 0);
  UnlockBlock(waiting);
  if (stop) {
    s.time_abort++;
    s.abort_search = 1;
  }
}

// Waits until thread t has work, must leave, or (for an owner) its split
// point has no unmerged block.
void AwaitWork(int t, SearchTree* waiting) {
  SharedState& s = *shared;
  WaitPoll poll;
  unsigned rounds = 0;
  for (;;) {
    SearchTree* work = s.thread_work[t].load(std::memory_order_acquire);
    // A leave marker is for the idle loop; an owner finishes its split first.
    if (work && (work != ThreadLeave() || !waiting)) return;
    if (s.threads_exit.load(std::memory_order_acquire)) return;
    if (waiting && HelperCount(waiting).load(std::memory_order_acquire) == 0) return;
    const bool yielded = WaitPause(rounds);
    if (t == 0 && waiting) PollWhileWaiting(poll, waiting, yielded);
  }
}

// The thread's end: it counts itself out and its slot may be started again.
void Leave(int t) {
  SharedState& s = *shared;
  Lock(s.smp_lock);
  s.started_threads--;
  thread_ready[t].store(0, std::memory_order_release);
  thread_alive[t].store(0, std::memory_order_release);
  Unlock(s.smp_lock);
}

}  // namespace

SearchTree* CopyToSMP(SearchTree* tree, int t) {
  SharedState& s = *shared;
  const int limit = ThreadLimit();
  SearchTree* block = FreeBlockOf(t);
  if (!block) {
    block_failures++;
    if (block_failures < 6)
      Print(128, "WARNING.  optimal SMP block cannot be allocated, thread %d\n", t);
    for (int u = 0; u < limit && !block; u++) block = FreeBlockOf(u);
    if (!block) {
      if (block_failures < 6) Print(128, "ERROR.  no SMP block can be allocated\n");
      return nullptr;
    }
  }
  s.blocks_in_use_peak = std::max(s.blocks_in_use_peak.load(), blocks_in_use.value);
  blocks_in_use.value++;
  block->in_use = 1;
  StopFlag(block).store(0, std::memory_order_relaxed);
  for (SearchTree*& helper : block->helpers) helper = nullptr;
  HelperCount(block).store(0, std::memory_order_relaxed);

  // Only the state of the split ply and the plies above it.
  const int p = tree->split_ply;
  block->position = tree->position;
  block->pv[p - 1] = tree->pv[p - 1];
  block->pv[p] = tree->pv[p];
  block->next_status[p] = tree->next_status[p];
  block->save_hash_key[p] = tree->save_hash_key[p];
  block->save_pawn_hash_key[p] = tree->save_pawn_hash_key[p];
  for (int side = 0; side < 2; side++) {
    block->rep_index[side] = tree->rep_index[side];
    std::memcpy(block->rep_list[side], tree->rep_list[side],
                sizeof(uint64_t) * static_cast<size_t>(std::clamp(tree->rep_index[side], 0, REP_LIST_SIZE)));
  }
  block->hash_move[p] = tree->hash_move[p];
  // The evaluation reads the game's 50-move count at ply 0, so the status
  // goes from there.
  for (int k = 0; k <= p + 1 && k < MAXPLY; k++) {
    block->status[k] = tree->status[k];
    block->current_move[k] = tree->current_move[k];
    block->in_check[k] = tree->in_check[k];
    block->phase_of_move[k] = tree->phase_of_move[k];
  }
  std::memcpy(block->killers, tree->killers, sizeof block->killers);
  block->split_alpha = tree->split_alpha;
  block->split_beta = tree->split_beta;
  block->split_value = tree->split_value;
  block->split_wtm = tree->split_wtm;
  block->split_depth = tree->split_depth;
  block->split_ply = tree->split_ply;
  block->split_mate_threat = tree->split_mate_threat;
  std::memcpy(block->root_move_text, tree->root_move_text, sizeof block->root_move_text);
  std::memcpy(block->root_move_progress, tree->root_move_progress,
              sizeof block->root_move_progress);

  // The block's own move list starts empty at the split ply; its width there
  // is the split node's, so an only reply is still seen as one.
  block->last[p - 1] = block->move_list;
  block->last[p] = block->move_list + (tree->last[p] - tree->last[p - 1]);
  ClearCounters(block);
  block->split_best_value = 0;
  return block;
}

void CopyFromSMP(SearchTree* parent, SearchTree* child, int value) {
  if (child->nodes_searched > 0 && !StopFlag(child).load(std::memory_order_relaxed) &&
      value > parent->split_best_value) {
    const int p = parent->split_ply;
    parent->pv[p] = child->pv[p];
    parent->split_best_value = value;
    // The split point's move is the last one its picker handed out; after a
    // cut-off the killer and the hash entry must name the move that cut.
    if (value >= parent->split_beta) parent->current_move[p] = child->current_move[p];
    std::memcpy(parent->killers, child->killers, sizeof parent->killers);
  }
  AddCounters(parent, child);
  child->in_use = 0;
  blocks_in_use.value--;
}

void ThreadStop(SearchTree* block) {
  LockBlock(block);
  StopFlag(block).store(1, std::memory_order_relaxed);
  for (int t = 0; t < ThreadLimit(); t++)
    if (block->helpers[t]) ThreadStop(block->helpers[t]);
  UnlockBlock(block);
}

int Thread(SearchTree* tree) {
  SharedState& s = *shared;
  const int limit = ThreadLimit();
  Lock(s.smp_lock);
  bool idle = false;
  for (int t = 0; t < limit; t++) idle |= SlotIdle(t);
  if (!idle || StopFlag(tree).load(std::memory_order_relaxed)) {
    Unlock(s.smp_lock);
    return 0;
  }
  s.split_count++;
  const int owner = tree->thread_id;
  // The owner counts as idle for its own split.
  s.thread_work[owner].store(nullptr, std::memory_order_relaxed);
  for (SearchTree*& helper : tree->helpers) helper = nullptr;
  int taken = 0;
  for (int t = 0; t < limit && taken < s.smp_max_thread_group; t++) {
    if (!SlotIdle(t)) continue;
    SearchTree* block = CopyToSMP(tree, t);
    if (!block) continue;
    tree->helpers[t] = block;
    block->thread_id = t;
    block->parent = tree;
    taken++;
  }
  HelperCount(tree).store(taken, std::memory_order_relaxed);
  tree->split_best_value = tree->split_value;
  if (!taken) {
    s.thread_work[owner].store(tree, std::memory_order_release);
    Unlock(s.smp_lock);
    return 0;
  }
  for (int t = 0; t < limit; t++)
    if (tree->helpers[t]) s.thread_work[t].store(tree->helpers[t], std::memory_order_release);
  Unlock(s.smp_lock);
  ThreadWait(owner, tree);
  return 1;
}

namespace {

// A thread woken without a block of its own: under smp_lock, since a split
// may be handing it one this very moment. True when ThreadWait must return;
// `work` is the slot as it stands under the lock.
bool WokenWithoutWork(int t, SearchTree* waiting, SearchTree** work) {
  SharedState& s = *shared;
  Lock(s.smp_lock);
  *work = s.thread_work[t].load(std::memory_order_acquire);
  bool end = false;
  bool leave = false;
  if (s.threads_exit.load(std::memory_order_acquire) && (!*work || *work == ThreadLeave())) {
    // Only at the end of the program does an owner see this: it gives up
    // its split point, and its helpers merge into it as they finish.
    end = true;
    leave = !waiting;
  } else if (waiting && (!*work || *work == ThreadLeave()) &&
             HelperCount(waiting).load(std::memory_order_acquire) == 0) {
    // A leave marker is stored only between searches; should one reach an
    // owner, it stays for the idle loop.
    if (!*work) s.thread_work[t].store(waiting, std::memory_order_relaxed);
    end = true;
  }
  s.idle_threads--;
  Unlock(s.smp_lock);
  if (leave) Leave(t);
  return end;
}

}  // namespace

int ThreadWait(int t, SearchTree* waiting) {
  SharedState& s = *shared;
  for (;;) {
    // The count is only the split tests' hint (Thread reads the slots), so
    // it needs no lock, which every job would otherwise take twice more.
    s.idle_threads.fetch_add(1, std::memory_order_relaxed);

    AwaitWork(t, waiting);

    SearchTree* work = s.thread_work[t].load(std::memory_order_acquire);
    if (work && work != ThreadLeave()) {
      // A block handed to this thread stays its own until it merges it.
      s.idle_threads.fetch_sub(1, std::memory_order_relaxed);
    } else if (WokenWithoutWork(t, waiting, &work)) {
      return 0;
    }

    // Woken by an exit flag that was withdrawn before it could act.
    if (!work) continue;
    if (work == ThreadLeave()) {
      if (waiting) continue;
      Print(128, "thread %d exiting\n", t);
      Leave(t);
      return 0;
    }

    const int value = SearchSMP(work, work->split_alpha, work->split_beta, work->split_wtm,
                                work->split_depth, work->split_ply, work->split_mate_threat);

    SearchTree* parent = work->parent;
    Lock(s.smp_lock);
    LockBlock(parent);
    CopyFromSMP(parent, work, value);
    parent->helpers[t] = nullptr;
    HelperCount(parent).fetch_sub(1, std::memory_order_release);
    UnlockBlock(parent);
    s.thread_work[t].store(nullptr, std::memory_order_release);
    Unlock(s.smp_lock);
  }
}

int SearchSMP(SearchTree* block, int alpha, int beta, int wtm, int depth, int ply,
              int mate_threat) {
  SharedState& s = *shared;
  SearchTree* const split = block->parent;
  const Position& position = block->position;
  Move interrupted = 0;
  for (;;) {
    // Next move from the split point's own picker; a stopped block takes
    // none, so the move that cut off stays the split point's current move.
    LockBlock(split);
    if (SearchStopped(block)) {
      UnlockBlock(split);
      break;
    }
    int phase;
    if (ply == 1) {
      phase = NextRootMove(split, block, wtm);
      block->root_move_index = split->root_move_index;
    } else {
      phase = block->in_check[ply] ? NextEvasion(split, ply, wtm) : NextMove(split, ply, wtm);
    }
    block->phase_of_move[ply] = static_cast<int8_t>(phase);
    block->current_move[ply] = split->current_move[ply];
    UnlockBlock(split);
    if (!phase) break;

    const Move move = block->current_move[ply];
    MakeMove(block, ply, move, wtm);
    HashPrefetch(block, 1 - wtm);
    if (!block->in_check[ply] && Attacked(block, KingSquare(position, wtm), 1 - wtm)) {
      UnmakeMove(block, ply, move, wtm);
      continue;
    }
    const int ext = SearchControl(block, wtm, ply, depth, mate_threat);
    const uint64_t nodes_before = block->nodes_searched;
    int offset = ext - PLY;
    int value = 0;
    // Null window; a reduced or cut move that beats alpha gets its ply back.
    if (!FutileMove(block, alpha, wtm, depth, ply, ext, &offset, &value)) {
      const int d = depth + offset;
      value = SearchChild(block, alpha, alpha + 1, wtm, d, ply);
      if (d >= PLY && value > alpha && offset < -PLY && !SearchStopped(block))
        value = SearchChild(block, alpha, alpha + 1, wtm, depth - PLY, ply);
    }
    if (SearchStopped(block)) {
      interrupted = move;
      UnmakeMove(block, ply, move, wtm);
      break;
    }
    // Inside the window: again with the full window, at full depth.
    if (value > alpha && value < beta) {
      value = SearchChild(block, alpha, beta, wtm, depth + std::max(offset, -PLY), ply);
      if (SearchStopped(block)) {
        interrupted = move;
        UnmakeMove(block, ply, move, wtm);
        break;
      }
    }

    if (ply == 1) {
      Lock(s.root_lock);
      if (RootMove* entry = RootEntry(move)) entry->nodes = block->nodes_searched - nodes_before;
      Unlock(s.root_lock);
    }
    if (value > alpha) {
      alpha = value;
      if (ply == 1) {
        Lock(s.root_lock);
        if (value > s.root_best_value) {
          Output(block, value, beta);
          s.root_best_value = value;
        }
        Unlock(s.root_lock);
      }
      if (value >= beta) {
        // A cut-off at the split point: the sibling blocks stop.
        s.split_abort_count++;
        UnmakeMove(block, ply, move, wtm);
        Lock(s.smp_lock);
        LockBlock(split);
        if (!StopFlag(block).load(std::memory_order_relaxed))
          for (int t = 0; t < ThreadLimit(); t++)
            if (split->helpers[t] && split->helpers[t] != block) ThreadStop(split->helpers[t]);
        UnlockBlock(split);
        Unlock(s.smp_lock);
        return value;
      }
    }
    UnmakeMove(block, ply, move, wtm);
    if (SearchStopped(block)) break;
  }
  // A root move cut short by a sibling's cut-off is searched again in the
  // re-search with the wider window.
  if (interrupted && ply == 1 && StopFlag(block).load(std::memory_order_relaxed)) {
    Lock(s.root_lock);
    if (RootMove* entry = RootEntry(interrupted)) entry->status &= ~ROOT_SEARCHED;
    Unlock(s.root_lock);
  }
  return alpha;
}

int NextRootMoveParallel() {
  SharedState& s = *shared;
  int i = 0;
  while (i < s.n_root_moves && (s.root_moves[i].status & ROOT_SEARCHED)) i++;
  if (i < s.n_root_moves && (s.root_moves[i].status & ROOT_DO_NOT_SPLIT)) return 0;
  return s.root_best_value >= s.root_value - 33 || i > s.n_root_moves / 3;
}

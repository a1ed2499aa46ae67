// The shared state block, its defaults and the waits of its locks.
#include "common.h"

// Holds the global pointer to the state all search threads share, sets that state's starting
// values and lets a thread wait out a held lock. The pointer starts null, so it must be set before
// InitializeSharedData runs.
SharedState* shared;

namespace {

// Only reads the lock and returns once it looks free, without taking it; another thread may get in
// first, so the caller must still acquire it.
template <typename Lock>
void AwaitLetGo(const Lock& lock) {
  unsigned rounds = 0;
  while (lock.load(std::memory_order_relaxed)) WaitPause(rounds);
}

}  // namespace

void AwaitLock(std::atomic_ref<int32_t> lock) { AwaitLetGo(lock); }
void AwaitLock(const std::atomic<int>& lock) { AwaitLetGo(lock); }

void InitializeSharedData() {
  SharedState& s = *shared;
  s.time_limit = 100;
  s.idle_threads = 0;
  s.started_threads = 0;
  s.initialized_threads = 0;
  s.threads_exit = 0;
  s.engine_white = 0;
  s.transposition_age = 0;
  s.thinking = 0;
  s.pondering = 0;
  s.puzzling = 0;
  s.searching_book_moves = 0;
  s.trojan_check = 0;
  s.computer_opponent = 0;
  // With 0, ThreadLimit gives 0 and Thread finds no idle slot, so no node is split.
  s.max_threads = 0;
  s.nodes_between_time_checks = 1000000;
  s.nps = 1000000;
  s.smp_min_thread_depth = 40;
  s.smp_max_thread_group = 4;
  s.smp_split_at_root = 1;
  // DisplayPV prints nothing until one tree has searched more than this many nodes.
  s.noise_level = 200000;
  // Includes bit 64, so DisplayPV writes move numbers.
  s.display_options = 3327;
  s.tc_moves = 60;
  s.tc_time = 180000;
  s.tc_time_remaining = 180000;
  s.tc_time_remaining_opponent = 180000;
  s.tc_moves_remaining = 60;
  s.tc_secondary_moves = 30;
  s.tc_secondary_time = 90000;
  s.tc_increment = 0;
  s.tc_sudden_death = 0;
  s.tc_operator_time = 0;
  s.tc_safety_margin = 0;
  s.draw_score[0] = s.draw_score[1] = 0;
  s.move_number = 1;
  s.moves_out_of_book = 0;
  s.timebook_factor = 0;
  s.timebook_span = 0;
  s.smp_nice = 0;
}

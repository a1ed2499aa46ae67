/*
 * Checks that InitializeSharedData overwrites settings made earlier but leaves a field such as
 * root_value alone.
 */
#include <gtest/gtest.h>

#include <new>

#include "common.h"

TEST(SharedState, DefaultsReplaceEarlierSettingsAndLeaveTheRest) {
  // Static aligned storage holds the temporary state; the old pointer must go back into `shared`
  // afterwards, because other tests use it.
  alignas(SharedState) static unsigned char block[sizeof(SharedState)];
  SharedState* saved = shared;
  shared = new (block) SharedState{};
  shared->display_options = 1;  // set before start-up: replaced
  shared->tc_time = 5;
  shared->root_value = 77;      // not a setting: untouched
  InitializeSharedData();
  EXPECT_EQ(shared->display_options, 3327);
  EXPECT_EQ(shared->tc_time, 180000);
  EXPECT_EQ(shared->root_value, 77);
  EXPECT_EQ(shared->time_limit, 100);
  EXPECT_EQ(shared->move_number, 1);
  EXPECT_EQ(shared->nodes_between_time_checks, 1000000);
  EXPECT_EQ(shared->noise_level, 200000);
  EXPECT_EQ(shared->smp_split_at_root, 1);
  EXPECT_EQ(shared->tc_secondary_time, 90000);
  shared = saved;
}

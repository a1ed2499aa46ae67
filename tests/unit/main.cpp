/*
 * Runs the registered GoogleTest tests after setting up the engine's tables.
 */
#include <gtest/gtest.h>

#include "tests/unit/test_support.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  InitializeTablesForTests();
  return RUN_ALL_TESTS();
}

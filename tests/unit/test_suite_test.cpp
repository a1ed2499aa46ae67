// Test runs close the books and put the early exit count back.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "interface/interface.h"
#include "tests/unit/search_support.h"

namespace {

TEST(TestRun, BooksAreClosedAndStayClosed) {
  PrepareSearchEngine();
  AllocateCommandWords();
  search_depth = 1;
  const std::string path = ::testing::TempDir() + "books_test.epd";
  std::ofstream(path) << "7k/8/6K1/8/8/8/8/1Q6 w - - bm Qb8;\n"
                         "7k/8/6K1/8/8/8/8/1Q6 w - - bm Qb8;\n";
  // The start book in use is also the normal one: one handle, two slots.
  // Each handle is closed once (a second close shows under the sanitizer).
  book_file = std::tmpfile();
  books_file = normal_books_file = std::tmpfile();
  computer_books_file = std::tmpfile();

  ::testing::internal::CaptureStdout();
  const TestResult result = ::Test(path.c_str());
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(result.judged, 2);
  EXPECT_EQ(result.right, 2);
  EXPECT_EQ(test_early_exit, 99);
  EXPECT_EQ(test_solution_count, 0);
  EXPECT_EQ(book_file, nullptr);
  EXPECT_EQ(books_file, nullptr);
  EXPECT_EQ(normal_books_file, nullptr);
  EXPECT_EQ(computer_books_file, nullptr);
  std::remove(path.c_str());
}

TEST(TestRun, MissingFileLeavesTheCountAtItsDefault) {
  PrepareSearchEngine();
  test_early_exit = 3;
  ::testing::internal::CaptureStdout();
  const TestResult result = ::Test("/nonexistent/suite.epd");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(result.judged, 0);
  EXPECT_EQ(out, "file /nonexistent/suite.epd does not exist.\n");
  EXPECT_EQ(test_early_exit, 99);
}

}  // namespace

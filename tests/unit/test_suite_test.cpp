// Test runs leave the game's files as they found them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "interface/interface.h"
#include "tests/unit/search_support.h"

namespace {

TEST(TestRun, BookHandlesComeBackOpenAndUnchanged) {
  PrepareSearchEngine();
  AllocateCommandWords();
  search_depth = 1;
  const std::string path = ::testing::TempDir() + "books_test.epd";
  std::ofstream(path) << "7k/8/6K1/8/8/8/8/1Q6 w - - bm Qb8;\n"
                         "7k/8/6K1/8/8/8/8/1Q6 w - - bm Qb8;\n";
  std::FILE* book = std::tmpfile();
  std::FILE* start_book = std::tmpfile();
  book_file = book;
  books_file = normal_books_file = start_book;
  std::fputs("book", book);
  std::fputs("start", start_book);

  ::testing::internal::CaptureStdout();
  const TestResult result = ::Test(path.c_str());
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(result.judged, 2);
  EXPECT_EQ(result.right, 2);
  EXPECT_EQ(test_early_exit, 99);
  EXPECT_EQ(test_solution_count, 0);

  // The same handles, still open: they can be written and read.
  EXPECT_EQ(book_file, book);
  EXPECT_EQ(books_file, start_book);
  EXPECT_EQ(normal_books_file, start_book);
  for (std::FILE* f : {book, start_book}) {
    EXPECT_EQ(std::fputs("!", f), 1);
    EXPECT_EQ(std::fflush(f), 0);
    std::rewind(f);
    char text[16] = "";
    EXPECT_NE(std::fgets(text, sizeof text, f), nullptr);
  }
  book_file = books_file = normal_books_file = nullptr;
  std::fclose(book);
  std::fclose(start_book);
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

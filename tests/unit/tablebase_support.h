// Scratch directories and a private verdict file for the tests of the
// tablebase check.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/tablebase.h"
#include "tests/gaviota_tables.h"

// A scratch directory of its own for each test, removed afterwards; the
// Debian tables are loaded again for the tests that follow.
struct DamageScratch {
  DamageScratch()
      : path(std::filesystem::temp_directory_path() /
             ("tavlin_tb_damage_" + std::to_string(getpid()) + "_" +
              testing::UnitTest::GetInstance()->current_test_info()->name())) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~DamageScratch() {
    std::filesystem::remove_all(path);
    if (HaveTables()) IInitializeTb(kTableDirectory);
  }
  std::filesystem::path path;
};

// The verdict file of a test: XDG_CACHE_HOME points into its scratch
// directory, and the verdicts in memory are forgotten, as in a new run.
struct VerdictCache {
  explicit VerdictCache(const std::filesystem::path& scratch) : home(scratch / "cache") {
    const char* old = std::getenv("XDG_CACHE_HOME");
    had_old = old != nullptr;
    if (old) saved = old;
    setenv("XDG_CACHE_HOME", home.c_str(), 1);
    TbForgetVerdictsForTests();
  }
  ~VerdictCache() {
    if (had_old) setenv("XDG_CACHE_HOME", saved.c_str(), 1);
    else unsetenv("XDG_CACHE_HOME");
    TbForgetVerdictsForTests();
    tb_check_memory_for_tests = 0;
    tb_check_hangs_for_tests.clear();
    tb_check_release_for_tests.clear();
    tb_check_budget_ms_for_tests = 0;
    tb_check_cache_for_tests = 0;
    tb_check_children_allowed_for_tests = -1;
    tb_check_signal_for_tests = 0;
  }
  std::filesystem::path File() const { return home / "tavlin" / "tablebase-verdicts"; }
  std::string Text() const {
    std::ifstream in(File(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Children started by a set-up of `paths` as a new run makes it.
  unsigned ChecksOfARun(const std::string& paths, int men = 3) {
    TbForgetVerdictsForTests();
    const unsigned before = tb_checks_forked;
    EXPECT_EQ(IInitializeTb(paths.c_str()), men);
    return tb_checks_forked - before;
  }
  std::filesystem::path home;
  std::string saved;
  bool had_old = false;
};


// Lines of `text` holding `needle`.
inline int CountLines(const std::string& text, const std::string& needle) {
  std::istringstream in(text);
  int n = 0;
  for (std::string line; std::getline(in, line);) n += line.find(needle) != std::string::npos;
  return n;
}

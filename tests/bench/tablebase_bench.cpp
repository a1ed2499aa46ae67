// The cost of the tablebase check: each table of a directory checked alone
// (as a first egtb checks it), the processor time its child took per block
// of the file, and that figure against kqrbk's, measured in the same run.
// Usage: tablebase_bench DIRECTORY [MATERIAL...] (default: every table in
// the directory, which tests/bench/tablebase_bench.sh fills with
// gaviota-draw-tables). BENCH_REPEAT=n checks each table n times and shows
// the mean, for tables of a few blocks.
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/tablebase.h"

namespace fs = std::filesystem;

namespace {

double ChildSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Row {
  std::string name;
  uint64_t blocks = 0, decoded = 0;
  double seconds = 0;
  bool accepted = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY [MATERIAL...]\n", argv[0]);
    return 2;
  }
  const fs::path directory = fs::absolute(argv[1]);
  std::vector<fs::path> files;
  if (argc > 2) {
    for (int i = 2; i < argc; i++) files.push_back(directory / (std::string(argv[i]) + ".gtb.cp4"));
  } else {
    for (const auto& entry : fs::directory_iterator(directory))
      if (entry.path().extension() == ".cp4") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
  }
  // No verdict from an earlier run may spare a check.
  char cache[] = "/tmp/tavlin-bench-cache-XXXXXX";
  char alone[] = "/tmp/tavlin-bench-table-XXXXXX";
  if (!mkdtemp(cache) || !mkdtemp(alone)) {
    std::perror("mkdtemp");
    return 1;
  }
  setenv("XDG_CACHE_HOME", cache, 1);

  const char* repeat_text = std::getenv("BENCH_REPEAT");
  const int repeat = std::max(1, repeat_text ? std::atoi(repeat_text) : 1);
  std::vector<Row> rows;
  for (const fs::path& file : files) {
    if (!fs::exists(file)) {
      std::fprintf(stderr, "no table %s\n", file.c_str());
      return 2;
    }
    // The table alone in a directory, as the library's only file.
    for (const auto& entry : fs::directory_iterator(alone)) fs::remove(entry.path());
    fs::create_symlink(file, fs::path(alone) / file.filename());
    Row row;
    row.name = file.stem().stem().string();
    row.accepted = true;
    for (int run = 0; run < repeat; run++) {
      fs::remove_all(fs::path(cache) / "tavlin");
      TbForgetVerdictsForTests();
      const double before = ChildSeconds();
      const int men = IInitializeTb(alone);
      row.seconds += (ChildSeconds() - before) / repeat;
      row.accepted = row.accepted && men > 0 && TbRefusedFiles().empty();
    }
    for (const TbCheckCost& cost : TbCheckCostsForTests()) {
      row.blocks += cost.blocks;
      row.decoded += cost.decoded;
    }
    rows.push_back(row);
  }
  IInitializeTb("");
  fs::remove_all(alone);
  fs::remove_all(cache);

  double reference = 0;
  for (const Row& row : rows)
    if (row.name == "kqrbk" && row.blocks) reference = row.seconds / static_cast<double>(row.blocks);
  std::printf("%-7s %8s %8s %9s %11s %9s\n", "table", "blocks", "decoded", "seconds",
              "us/block", "x kqrbk");
  uint64_t blocks = 0;
  double seconds = 0, worst = 0;
  int refused = 0;
  for (const Row& row : rows) {
    const double per_block = row.blocks ? row.seconds / static_cast<double>(row.blocks) : 0;
    const double ratio = reference > 0 ? per_block / reference : 0;
    char against[16] = "        -";
    if (reference > 0) std::snprintf(against, sizeof against, "%9.2f", ratio);
    std::printf("%-7s %8llu %8llu %9.3f %11.1f %s%s\n", row.name.c_str(),
                static_cast<unsigned long long>(row.blocks),
                static_cast<unsigned long long>(row.decoded), row.seconds, per_block * 1e6, against,
                row.accepted ? "" : "  REFUSED");
    blocks += row.blocks;
    seconds += row.seconds;
    refused += !row.accepted;
    // Tables of a few blocks cost mostly their child's start.
    if (row.blocks >= 1000) worst = std::max(worst, ratio);
  }
  std::printf("\n%zu tables, %llu blocks: %.1f processor seconds, %.1f us per block", rows.size(),
              static_cast<unsigned long long>(blocks), seconds,
              blocks ? seconds / static_cast<double>(blocks) * 1e6 : 0.0);
  if (reference > 0) std::printf("; the slowest table of 1,000 blocks or more: %.2f x kqrbk", worst);
  std::printf("\n");
  if (refused) std::printf("%d tables refused\n", refused);
  return refused ? 1 : 0;
}

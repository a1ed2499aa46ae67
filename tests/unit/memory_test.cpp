/*
 * Checks the page allocator, the discovery of NUMA nodes and the reading of node descriptions from
 * directories. The discovery tests swap the three system service pointers for fakes that answer
 * from one global record, then compare the printed report and the resulting node masks. Because
 * the layout lives in process-wide globals, a fixture saves it before each of its tests and
 * restores it afterwards. The directory tests build a small temporary tree instead, so they do not
 * depend on the machine's real nodes.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "search/search.h"

namespace {

bool AllZero(const void* memory, size_t size) {
  const unsigned char* bytes = static_cast<const unsigned char*>(memory);
  for (size_t i = 0; i < size; i++)
    if (bytes[i] != 0) return false;
  return true;
}

TEST(PageAllocation, BlocksArriveZeroFilledEveryTime) {
  // One byte, 4096 bytes, and a size just over a mebibyte that is no multiple of 4096.
  for (size_t size : {size_t{1}, size_t{4096}, size_t{(1 << 20) + 3}}) {
    SCOPED_TRACE(size);
    for (int round = 0; round < 2; round++) {
      char* block = static_cast<char*>(SharedMalloc(size, 0));
      ASSERT_NE(block, nullptr);
      EXPECT_TRUE(AllZero(block, size));
      std::memset(block, 0xa5, size);  // the next round must not see this
      SharedFree(block);
    }
  }
  // Freeing null must be accepted.
  SharedFree(nullptr);
}

TEST(PageAllocation, TreesAlignInsideTheirBlocks) {
  // The 128 spare bytes let the loop shift the block start by 0 to 127 and still have
  // TREE_BLOCK_SIZE bytes behind it. That covers every remainder modulo 128: a start one byte past
  // a boundary must move up 127 bytes, and a start on a boundary may not move by a full 128.
  char* memory = static_cast<char*>(SharedMalloc(TREE_BLOCK_SIZE + 128, 0));
  for (int offset = 0; offset < 128; offset++) {
    char* block = memory + offset;
    char* tree = reinterpret_cast<char*>(AlignTree(block));
    SCOPED_TRACE(offset);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(tree) % 128, 0u);
    EXPECT_GE(tree, block);
    EXPECT_LT(tree - block, 128);
    EXPECT_LE(tree + sizeof(SearchTree), block + TREE_BLOCK_SIZE);
  }
  SharedFree(memory);

  // The way start-up builds thread 0's tree: a whole zeroed record.
  void* block = SharedMalloc(TREE_BLOCK_SIZE, 0);
  SearchTree* tree = AlignTree(block);
  EXPECT_TRUE(AllZero(tree, sizeof(SearchTree)));
  tree->in_use = 1;
  // Writing the last list element as well as a flag shows that the record is writable far from its
  // start.
  tree->move_list[MOVE_LIST_SIZE - 1] = 7;
  SharedFree(block);
}

// EXPECT_EXIT runs the call in a child process, so the exit does not end the test run. SIZE_MAX is
// included because rounding it up to any larger unit would wrap around to a small size. The empty
// pattern accepts whatever is written to stderr.
TEST(PageAllocationDeathTest, FailureEndsTheProcessWithTheSystemCode) {
  for (size_t size : {size_t{1} << 62, SIZE_MAX}) {
    SCOPED_TRACE(size);
    EXPECT_EXIT(SharedMalloc(size, 0), ::testing::ExitedWithCode(ENOMEM), "");
  }
}

// ---- Node discovery ----------------------------------------------------------

struct FakeSystem {
  // False makes the highest-node query fail even though a number is still written.
  bool highest_ok = true;
  uint32_t highest = 0;
  uint64_t masks[3] = {};
  uint32_t cpu = 0;
};
// The service pointers are plain functions without a context argument, so the fakes have to read
// their answers from a global.
FakeSystem fake;

bool FakeHighest(uint32_t* highest) {
  *highest = fake.highest;
  return fake.highest_ok;
}
bool FakeMask(uint32_t node, uint64_t* mask) {
  // The record describes nodes 0 to 2; a query past them fails and leaves the mask untouched.
  if (node >= 3) return false;
  *mask = fake.masks[node];
  return true;
}
uint32_t FakeCpu() { return fake.cpu; }

// Saves the process's own layout and puts it back, whatever a test did.
class NumaLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    // Initialization must come first: what is saved below is then the finished layout, not the
    // state before discovery.
    WinNumaInit();
    enabled_ = numa_enabled;
    highest_ = numa_highest_node;
    std::memcpy(masks_, node_mask, sizeof masks_);
    // The three pointers have different function types; void* lets one array hold them until
    // TearDown casts each back to its own type.
    services_[0] = reinterpret_cast<void*>(get_numa_highest_node_number);
    services_[1] = reinterpret_cast<void*>(get_numa_node_processor_mask);
    services_[2] = reinterpret_cast<void*>(set_thread_ideal_processor);
  }
  void TearDown() override {
    numa_enabled = enabled_;
    numa_highest_node = highest_;
    std::memcpy(node_mask, masks_, sizeof masks_);
    get_numa_highest_node_number = reinterpret_cast<bool (*)(uint32_t*)>(services_[0]);
    get_numa_node_processor_mask =
        reinterpret_cast<bool (*)(uint32_t, uint64_t*)>(services_[1]);
    set_thread_ideal_processor = reinterpret_cast<uint32_t (*)()>(services_[2]);
    // One test sets this flag to 0. Setting it to 1 keeps a later WinNumaInit from discovering
    // again over the restored layout.
    numa_initialized.store(1);
  }
  // Zeroes the layout, so whatever a case finds there afterwards was written by its own discovery.
  static void Clear() {
    numa_enabled = 0;
    numa_highest_node = 0;
    std::memset(node_mask, 0, sizeof node_mask);
  }
  // Calls NumaDiscover directly, past the once-only guard of WinNumaInit, and returns what it
  // printed. The rewind is required between writing and reading the same stream, and c is an int
  // so that EOF stays distinct from a 0xff byte.
  static std::string Discover() {
    std::FILE* out = std::tmpfile();
    NumaDiscover(out);
    std::string text;
    std::rewind(out);
    for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
    std::fclose(out);
    return text;
  }

  int enabled_;
  uint32_t highest_;
  uint64_t masks_[MAX_NUMA_NODES];
  void* services_[3];
};

struct DiscoveryCase {
  const char* name;
  bool services;  // the node services exist
  bool ideal;     // the processor service exists
  FakeSystem system;
  const char* report;  // after the first line
  int enabled;
  uint64_t masks[3];  // node_mask afterwards, node by node
};

TEST_F(NumaLayout, DiscoveryReportsAndArrangesTheNodes) {
  const uint32_t unknown = ~uint32_t{0};
  // Bit 40 does not fit in 32 bits, so a node test done with a narrower mask would miss it.
  const uint64_t high = uint64_t{1} << 40;
  // The node holding the main thread's processor must end up as node 0. With masks 0x3, 0xc, 0x30
  // and processor 5, bit 5 lies in 0x30, so nodes 0 and 2 change places and the result is 0x30,
  // 0xc, 0x3. Processor numbers of 64 and above match no node and cause no exchange. A node with
  // an empty mask is still reported but leaves numa_enabled at 0.
  const DiscoveryCase cases[] = {
      {"no node services", false, true, {}, "System is SMP, not NUMA.\n", 0, {0}},
      {"highest node query fails", true, true, {false, 1, {1, 2}, 0},
       "System is SMP, not NUMA.\n", 0, {0}},
      {"one node", true, true, {true, 0, {0xff}, 0}, "System is SMP, not NUMA.\n", 0, {0}},
      {"two nodes, main thread on node 0", true, true, {true, 1, {0x0f, 0xf0}, 2},
       "System is NUMA. 2 nodes reported by Windows\n"
       "Node 0 CPUs: 0 1 2 3 \nNode 1 CPUs: 4 5 6 7 \nCurrent ideal CPU is 2\n",
       1, {0x0f, 0xf0}},
      {"main thread on node 2", true, true, {true, 2, {0x3, 0xc, 0x30}, 5},
       "System is NUMA. 3 nodes reported by Windows\n"
       "Node 0 CPUs: 0 1 \nNode 1 CPUs: 2 3 \nNode 2 CPUs: 4 5 \n"
       "Current ideal CPU is 5\nExchanging nodes 0 and 2\n",
       1, {0x30, 0xc, 0x3}},
      {"processor 40 tested with a 64-bit mask", true, true, {true, 1, {0x1, high}, 40},
       "System is NUMA. 2 nodes reported by Windows\n"
       "Node 0 CPUs: 0 \nNode 1 CPUs: 40 \nCurrent ideal CPU is 40\nExchanging nodes 0 and 1\n",
       1, {high, 0x1}},
      {"a node without processors", true, true, {true, 2, {0x1, 0, 0x4}, 0},
       "System is NUMA. 3 nodes reported by Windows\n"
       "Node 0 CPUs: 0 \nNode 1 CPUs: \nNode 2 CPUs: 2 \nCurrent ideal CPU is 0\n",
       0, {0x1, 0, 0x4}},
      {"ideal processor unknown", true, true, {true, 1, {0x1, 0x2}, unknown},
       "System is NUMA. 2 nodes reported by Windows\n"
       "Node 0 CPUs: 0 \nNode 1 CPUs: 1 \nCurrent ideal CPU is 4294967295\n",
       1, {0x1, 0x2}},
      {"processor past 63 has no bit", true, true, {true, 1, {0x1, 0x2}, 65},
       "System is NUMA. 2 nodes reported by Windows\n"
       "Node 0 CPUs: 0 \nNode 1 CPUs: 1 \nCurrent ideal CPU is 65\n",
       1, {0x1, 0x2}},
      {"ideal processor 64 means none", true, true, {true, 1, {0x1, 0x2}, 64},
       "System is NUMA. 2 nodes reported by Windows\n"
       "Node 0 CPUs: 0 \nNode 1 CPUs: 1 \nCurrent ideal CPU is 64\n",
       1, {0x1, 0x2}},
      {"no processor service", true, false, {true, 1, {0x1, 0x2}, 1},
       "System is NUMA. 2 nodes reported by Windows\nNode 0 CPUs: 0 \nNode 1 CPUs: 1 \n", 1,
       {0x1, 0x2}},
  };
  for (const DiscoveryCase& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    fake = c.system;
    get_numa_highest_node_number = c.services ? FakeHighest : nullptr;
    get_numa_node_processor_mask = c.services ? FakeMask : nullptr;
    set_thread_ideal_processor = c.ideal ? FakeCpu : nullptr;
    EXPECT_EQ(Discover(), std::string("\nInitializing multiple threads.\n") + c.report);
    EXPECT_EQ(numa_enabled, c.enabled);
    // All three masks are compared, so nodes that a case does not have must still be zero.
    for (int node = 0; node < 3; node++)
      EXPECT_EQ(node_mask[node], c.masks[node]) << node;
  }
}

TEST_F(NumaLayout, ConcurrentFirstCallsReportOnce) {
  // Reopens the guard so that the eight threads compete for the first initialization. They are
  // joined before the output is read, and one more call afterwards must stay silent too.
  numa_initialized.store(0);
  ::testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; i++) threads.emplace_back(WinNumaInit);
  for (std::thread& thread : threads) thread.join();
  WinNumaInit();
  std::string out = ::testing::internal::GetCapturedStdout();
  size_t first = out.find("Initializing multiple threads.");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(out.find("Initializing multiple threads.", first + 1), std::string::npos);
  EXPECT_EQ(numa_initialized.load(), 1);
}

// Placement binds the thread only for the allocation.
TEST_F(NumaLayout, PlacedAllocationRestoresTheThreadsProcessors) {
  CpuAffinity before;
  ASSERT_TRUE(GetThreadAffinity(&before));
  uint64_t allowed = before.bits[0];
  if (allowed == 0) GTEST_SKIP() << "no processor below 64 available";
  // Isolates the lowest set bit: 1100 in binary gives 0100. The thread may run on that processor,
  // so binding to it is possible.
  uint64_t one = allowed & (~allowed + 1);
  // Processor 63 if the thread may not run on it, otherwise zero, which the loop skips. The
  // allocation must succeed and leave the affinity alone in this case as well.
  uint64_t refused = ~allowed & (uint64_t{1} << 63);
  for (uint64_t mask : {one, refused}) {
    if (mask == 0) continue;
    SCOPED_TRACE(mask);
    numa_enabled = 1;
    numa_highest_node = 1;
    // Both nodes get the same mask, so the outcome does not depend on which node a thread number
    // is mapped to.
    node_mask[0] = node_mask[1] = mask;
    for (int t : {1, 3, 1000}) {
      char* block = static_cast<char*>(WinMalloc(100000, t));
      EXPECT_TRUE(AllZero(block, 100000));
      SharedFree(block);
      CpuAffinity after;
      ASSERT_TRUE(GetThreadAffinity(&after));
      EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    }
  }
}

// ---- The kernel's node description ------------------------------------------

TEST(NodeLayout, ProcessorListsBecomeMasks) {
  // "0-3,8" gives 0xf plus 0x100, which is 0x10f. Processors above 63 are dropped, so "62-70"
  // keeps only bits 62 and 63. Malformed text ends the reading but keeps what came before: "1,,2"
  // yields bit 1 alone, and "3-" yields nothing.
  const struct {
    const char* text;
    uint64_t mask;
  } cases[] = {
      {"", 0},
      {"\n", 0},
      {"0\n", 0x1},
      {"0-3,8\n", 0x10f},
      {"2,4-5", 0x34},
      {"62-70\n", uint64_t{3} << 62},
      {"64-127\n", 0},
      {"1,,2", 0x2},
      {"3-", 0},
      {"x", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseProcessorList(c.text), c.mask) << '"' << c.text;
}

TEST(NodeLayout, NodesAreReadFromTheirDirectories) {
  namespace fs = std::filesystem;
  // mkdtemp replaces the X characters in place, so the name must be a writable array.
  char name[] = "/tmp/tavlin_nodes_XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  fs::path root(name);
  auto write = [&](const char* node, const char* cpus) {
    fs::create_directory(root / node);
    std::ofstream(root / node / "cpulist") << cpus;
  };
  write("node0", "0-3\n");
  write("node1", "4-5,40\n");
  write("node3", "\n");  // memory without processors
  // A directory whose suffix is no number, and below it a plain file, stand beside the real nodes
  // and must not disturb the result.
  fs::create_directory(root / "nodeX");
  std::ofstream(root / "online") << "0-1,3\n";

  uint32_t highest = 0;
  EXPECT_TRUE(NumaHighestNodeNumberAt(name, &highest));
  // The highest number counts, not how many nodes there are: node 2 is absent and the answer is
  // still 3.
  EXPECT_EQ(highest, 3u);
  uint64_t mask = 99;
  EXPECT_TRUE(NumaNodeProcessorMaskAt(name, 1, &mask));
  EXPECT_EQ(mask, 0x30 | (uint64_t{1} << 40));
  // The mask still holds node 1's bits here, so an empty list has to write zero and report
  // success. The absent node 2 reports failure instead.
  EXPECT_TRUE(NumaNodeProcessorMaskAt(name, 3, &mask));
  EXPECT_EQ(mask, 0u);
  EXPECT_FALSE(NumaNodeProcessorMaskAt(name, 2, &mask));

  fs::remove_all(root);
  EXPECT_FALSE(NumaHighestNodeNumberAt(name, &highest));
}

}  // namespace

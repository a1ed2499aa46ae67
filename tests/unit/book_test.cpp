// The opening book: file layout (read back by a reader of its own here),
// building from PGN, the weighted choice, and learning in place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "book/book.h"
#include "interface/commands.h"
#include "interface/interface.h"
#include "position/position.h"
#include "search/evaluation/evaluation.h"
#include "search/search.h"
#include "tests/unit/test_support.h"

namespace {

// ---- An independent reader of the book layout ------------------------------

uint32_t Le32(const std::string& b, size_t at) {
  // Bytes are taken from the highest address down, so b[at] ends up as the low byte: 01 02 03 04
  // reads as 0x04030201. The cast to unsigned char keeps a byte of 0x80 or more from
  // sign-extending over the bytes already gathered.
  uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}
// Joins two little-endian words, the one at the higher address as the upper half. The cast comes
// before the shift because a 32-bit value can't be shifted by 32.
uint64_t Le64(const std::string& b, size_t at) {
  return static_cast<uint64_t>(Le32(b, at + 4)) << 32 | Le32(b, at);
}

// One 16-byte record of the book, unpacked: 8 bytes of key, 4 bytes holding status (top 8 bits)
// and play count (low 24 bits), and 4 bytes of float learn value.
struct FileRecord {
  uint64_t key;
  int status;
  int played;
  float learn;
};

// Checks the whole layout and returns the records by key; failures are
// reported through gtest.
std::map<uint64_t, FileRecord> ReadLayout(const std::string& bytes) {
  std::map<uint64_t, FileRecord> records;
  EXPECT_GE(bytes.size(), 131072u + 4);
  // EXPECT_GE does not stop the function, so this return keeps the index reads below from running
  // off a short string.
  if (bytes.size() < 131072u + 4) return records;
  // The index takes 32768 slots of 4 bytes, 131072 in all, so the first cluster must start right
  // there. From then on this holds the end of the last cluster seen.
  size_t expected_offset = 131072;
  for (int slot = 0; slot < 32768; slot++) {
    const uint32_t offset = Le32(bytes, 4 * slot);
    // All bits set marks a slot without a cluster. It takes no room in the file, so
    // expected_offset stays as it is.
    if (offset == 0xFFFFFFFFu) continue;
    // Clusters follow each other in slot order with nothing between.
    EXPECT_EQ(offset, expected_offset) << "slot " << slot;
    const uint32_t n = Le32(bytes, offset);
    uint64_t previous = 0;
    for (uint32_t i = 0; i < n; i++) {
      // A cluster is a 4-byte count followed by 16-byte records; record 2 of the first cluster
      // starts at 131072 + 4 + 32 = 131108.
      const size_t at = offset + 4 + 16 * i;
      const uint64_t key = Le64(bytes, at);
      // The top 15 bits of a key are its slot number, which gives the 32768 slots. A record filed
      // under another slot could not be found by its key.
      EXPECT_EQ(static_cast<int>(key >> 49), slot);
      // Keys must rise strictly inside a cluster, which also rules out two records for the same
      // key. The first record has no predecessor to compare with.
      if (i) {
        EXPECT_LT(previous, key);
      }
      previous = key;
      const uint32_t sp = Le32(bytes, at + 8);
      const uint32_t lb = Le32(bytes, at + 12);
      float learn;
      // The float is copied bit for bit from the word; a numeric conversion of lb would give a
      // different value.
      std::memcpy(&learn, &lb, 4);
      records[key] = {key, static_cast<int>(sp >> 24), static_cast<int>(sp & 0xFFFFFF), learn};
    }
    expected_offset = offset + 4 + 16 * n;
  }
  // After the last cluster only the 4-byte version word may follow. In a book without records
  // expected_offset is still 131072, so such a file has exactly 131076 bytes.
  EXPECT_EQ(expected_offset + 4, bytes.size()) << "the version word ends the file";
  EXPECT_EQ(Le32(bytes, bytes.size() - 4), 0x00160000u);
  return records;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The key of a move from the position on tree0's board, worked out here.
uint64_t KeyOf(const std::string& coordinates, int side) {
  // The hash before the move has to be saved first, since MakeMove changes it and the key needs
  // both.
  const uint64_t before = tree0->position.hash_key;
  const Move m = FindMove(tree0, 2, side, coordinates);
  EXPECT_NE(m, 0u) << coordinates;
  // The move is made at ply 2 from a copy of the root status, and MakeMove leaves the resulting
  // status at ply 3.
  tree0->status[2] = tree0->status[0];
  MakeMove(tree0, 2, m, side);
  const uint64_t after = tree0->position.hash_key;
  // The status after the move becomes the root again, so the board stays advanced. Calling this
  // once per move therefore walks through a line, and a caller who wants the old position must set
  // it up again.
  tree0->status[0] = tree0->status[3];
  tree0->status[2] = tree0->status[3];
  // The top 16 bits come from the position before the move and the low 48 from the position after
  // it, mixed with a side key. All moves from one position thus share their top bits and land in
  // the same cluster, while the low bits tell them apart.
  return (before & 0xFFFF000000000000ull) | ((after ^ book_side_key[side]) & 0xFFFFFFFFFFFFull);
}

// Keys of a line of moves (coordinates) from the standard start.
std::vector<uint64_t> LineKeys(const std::vector<std::string>& line) {
  // An empty initial_fen makes the setup use the standard start, so a FEN left by an earlier step
  // can't shift the keys.
  initial_fen[0] = 0;
  InitializeChessBoard(&tree0->status[0]);
  std::vector<uint64_t> keys;
  int side = WHITE;
  for (const std::string& m : line) {
    // KeyOf also plays the move, so each key belongs to the position reached by the moves before
    // it. The side passed must alternate in step with that.
    keys.push_back(KeyOf(m, side));
    side = 1 - side;
  }
  // The board is put back to the start, since KeyOf left it at the end of the line. Whatever
  // position the caller had on tree0 is gone after this call.
  initial_fen[0] = 0;
  InitializeChessBoard(&tree0->status[0]);
  return keys;
}

// Gives each test an empty directory and fixed book settings. Build writes a PGN there and runs
// the real build command on it, and the tests then read the resulting file or probe it through the
// global handles.
class BookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGameForTests();
    AllocateCommandWords();
    shared->display_options = 0;
    wtm = WHITE;
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    dir_ = std::filesystem::temp_directory_path() /
           ("tavlin-book-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    saved_book_ = book_file;
    // With no book open at the start, a handle that is set later in a test must have come from
    // that test's own build.
    book_file = books_file = normal_books_file = computer_books_file = nullptr;
    // These settings feed the move choice, whose expected numbers are worked out for them;
    // changing a weight here changes those numbers.
    book_random = 1;
    book_width = 5;
    book_accept_mask = static_cast<int>(0xFFFFFFFC);
    book_reject_mask = 3;
    book_weight_freq = book_weight_learn = 1.0f;
    book_weight_eval = 0.1f;
    // Turns on the low three learning bits. A learning run clears its own bit when done, so a test
    // that wants a second run sets this again.
    learning = 7;
  }
  void TearDown() override {
    // The handles are closed before the directory is removed and then cleared, so the next test
    // doesn't start with a pointer to a closed stream.
    for (FILE** f : {&book_file, &normal_books_file, &computer_books_file})
      if (*f) std::fclose(*f);
    book_file = books_file = normal_books_file = computer_books_file = nullptr;
    std::filesystem::remove_all(dir_);
    initial_fen[0] = 0;
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Runs "<name> create <pgn> <rest...>" on a PGN text; returns what it said.
  std::string Build(const std::string& name, const std::string& pgn,
                    const std::vector<std::string>& rest) {
    {
      // The stream lives in its own block so that it is flushed and closed before BookUp opens the
      // same file for reading.
      std::ofstream out(Path("in.pgn"), std::ios::binary);
      out << pgn;
    }
    // The first word is the book's name, then the command and the PGN path. In the tests below the
    // rest is the ply limit, then optionally the least number of games and the percentage for the
    // win filter.
    std::vector<std::string> words = {Path(name), "create", Path("in.pgn")};
    words.insert(words.end(), rest.begin(), rest.end());
    std::vector<char*> argv;
    // The pointers refer into the strings of words, so all words must be in place before this
    // loop; a later insertion could move them.
    for (std::string& w : words) argv.push_back(w.data());
    // Build messages are printed according to these option bits, and the tests check their text,
    // so the bits are switched on just for the call.
    shared->display_options = 4095;
    testing::internal::CaptureStdout();
    BookUp(tree0, static_cast<int>(argv.size()), argv.data());
    shared->display_options = 0;
    return testing::internal::GetCapturedStdout();
  }
  std::filesystem::path dir_;
  FILE* saved_book_ = nullptr;
};

// ---- Byte order and the version ------------------------------------------

TEST(BookBytes, ByteOrderRoundTrips) {
  // Eight different byte values, so that any swapped pair would show up in both the 32-bit and the
  // 64-bit reading.
  const unsigned char b[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  EXPECT_EQ(BookIn32(b), 0x04030201u);
  EXPECT_EQ(BookIn64(b), 0x0807060504030201ull);
  EXPECT_EQ(std::memcmp(BookOut32(0x04030201u), b, 4), 0);
  EXPECT_EQ(std::memcmp(BookOut64(0x0807060504030201ull), b, 8), 0);
  // 1.0f is 0x3F800000 as an IEEE single, stored low byte first.
  const unsigned char one[] = {0x00, 0x00, 0x80, 0x3F};
  EXPECT_EQ(BookIn32f(one), 1.0f);
  EXPECT_EQ(std::memcmp(BookOut32f(1.0f), one, 4), 0);
  // As a word this is 0x88000005: the top byte 0x88 is the status and the low 24 bits, here 5, are
  // the play count.
  const unsigned char status[] = {0x05, 0x00, 0x00, 0x88};
  EXPECT_EQ(BookStatus(BookIn32(status)), 0x88);
  EXPECT_EQ(BookPlayed(BookIn32(status)), 5);
}

TEST(BookBytes, VersionWords) {
  // The major number goes in the upper 16 bits and the minor in the lower: 22 is 0x16, while 20
  // and 17 are 0x14 and 0x11.
  EXPECT_EQ(BookVersionWord("22.0"), 0x00160000u);
  EXPECT_EQ(BookVersionWord("20.17"), 0x00140011u);
  // The lowest accepted word is 20.17, and one minor step below it is refused. 0x80160000 is
  // refused as well although it is larger as an unsigned number, so the top bit must not pass as a
  // high version.
  const struct {
    uint32_t word;
    bool accepted;
  } cases[] = {{0x00140011, true},  {0x00160000, true},  {0x00140010, false},
               {0x0013FFFF, false}, {0x80160000, false}, {0, false}};
  for (const auto& c : cases) EXPECT_EQ(BookVersionAccepted(c.word), c.accepted) << c.word;
}

TEST(BookBytes, MaskTable) {
  // A doubled sign counts as one mark with its own bit, and different marks are combined: !? gives
  // 0x08 | 0x02 = 0x0A in either order, and !!? gives 0x10 | 0x02 = 0x12. Unknown or empty text
  // gives 0.
  const struct {
    const char* text;
    int mask;
  } cases[] = {{"!", 0x08}, {"!!", 0x10}, {"?", 0x02}, {"??", 0x01}, {"=", 0x04},
               {"!?", 0x0A}, {"?!", 0x0A}, {"!!?", 0x12}, {"x", 0}, {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(BookMask(c.text), c.mask) << c.text;
}

// ---- Reading clusters of damaged files ---------------------------------------

// A file: the index, then the given raw cluster bytes at 131072, then the
// version word; slot 5 points at `offset`.
std::string MakeFile(uint32_t offset, const std::string& cluster, bool version = true) {
  // Filling the index with 0xFF leaves every slot without a cluster until the next two lines
  // change slots 5 and 6.
  std::string b(131072, '\xFF');
  std::memcpy(&b[4 * 5], BookOut32(offset), 4);
  // Slot 6 gets offset 0, which lies inside the index and must also be read as having no cluster.
  std::memcpy(&b[4 * 6], BookOut32(0), 4);
  b += cluster;
  if (version) b += std::string(reinterpret_cast<char*>(BookOut32(0x00160000)), 4);
  return b;
}

// The stated count and the number of records actually written are separate, so a test can build a
// cluster whose count lies.
std::string Cluster(uint32_t count, int records) {
  std::string c(reinterpret_cast<char*>(BookOut32(count)), 4);
  for (int i = 0; i < records; i++) {
    std::string r(16, '\0');
    // 5 shifted by 49 puts the key in slot 5, and adding i keeps the keys rising as the layout
    // demands.
    std::memcpy(&r[0], BookOut64((5ull << 49) + i), 8);
    // Status 0x80 in the top byte and a play count of 1; the learn field keeps its zero bytes.
    std::memcpy(&r[8], BookOut32(0x80000001u), 4);
    c += r;
  }
  return c;
}

TEST(BookClusters, GoodAndDamagedClusters) {
  // Each damaged case must come back as an empty cluster. A count of 9 would need 148 bytes where
  // only 52 and the version word exist, and 0xFFFFFFF0 is -16 as a signed int. The file cut to
  // 1000 bytes still holds slot 5's index entry, which then points beyond its end.
  const struct {
    const char* what;
    std::string file;
    int slot;
    int count;
  } cases[] = {
      {"three records", MakeFile(131072, Cluster(3, 3)), 5, 3},
      {"no cluster (all bits)", MakeFile(131072, Cluster(3, 3)), 7, 0},
      {"no cluster (zero)", MakeFile(131072, Cluster(3, 3)), 6, 0},
      {"count past the end", MakeFile(131072, Cluster(9, 3)), 5, 0},
      {"count too large", MakeFile(131072, Cluster(8001, 0)), 5, 0},
      {"negative count", MakeFile(131072, Cluster(0xFFFFFFF0u, 0)), 5, 0},
      {"offset inside the index", MakeFile(100, Cluster(3, 3)), 5, 0},
      {"offset past the end", MakeFile(999999, Cluster(3, 3)), 5, 0},
      {"short file", MakeFile(131072, "", false).substr(0, 1000), 5, 0},
  };
  for (const auto& c : cases) {
    FILE* f = std::tmpfile();
    // The stream is left at its end after writing, so the readers below have to seek to their own
    // positions.
    std::fwrite(c.file.data(), 1, c.file.size(), f);
    BookRecord records[BOOK_CLUSTER_MAX];
    const BookCluster cluster = BookReadCluster(f, c.slot, records);
    EXPECT_EQ(cluster.count, c.count) << c.what;
    if (c.count) {
      EXPECT_EQ(cluster.offset, 131072);
      EXPECT_EQ(records[2].key, (5ull << 49) + 2);
      EXPECT_EQ(BookStatus(records[2].status_played), 0x80);
    }
    uint32_t word;
    // The version is judged apart from the cluster: a file with a damaged cluster still has a
    // readable version word, and only one too short for index plus version fails.
    EXPECT_EQ(BookReadVersion(f, &word), c.file.size() >= 131076) << c.what;
    std::fclose(f);
  }
}

// ---- Building --------------------------------------------------------------

TEST_F(BookTest, WorkedSizeAndRecords) {
  // One position with three moves.
  const std::string pgn =
      "[Site \"a\"]\n[Result \"1-0\"]\n\n1. e4 1-0\n\n"
      "[Site \"b\"]\n[Result \"0-1\"]\n\n1. d4 0-1\n\n"
      "[Site \"c\"]\n[Result \"1/2-1/2\"]\n\n1. c4 1/2-1/2\n";
  const std::string out = Build("book.bin", pgn, {"20"});
  EXPECT_NE(out.find("parsed 3 moves (3 games)."), std::string::npos) << out;
  const std::string bytes = ReadFile(Path("book.bin"));
  // 131072 for the index, 4 for the count, 3 * 16 for the records and 4 for the version word make
  // 131128.
  EXPECT_EQ(bytes.size(), 131128u);
  const auto records = ReadLayout(bytes);
  const auto keys = LineKeys({"e2e4"});
  ASSERT_EQ(records.count(keys[0]), 1u);
  EXPECT_EQ(records.at(keys[0]).status, 0x80);
  EXPECT_EQ(records.at(keys[0]).played, 1);
  // The first 15 of these 16 bits choose the slot, so e4 and d4 are found together in one cluster.
  EXPECT_EQ(LineKeys({"d2d4"})[0] >> 48, keys[0] >> 48) << "same position, same top bits";
}

TEST_F(BookTest, ResultsAnnotationsAndMaxply) {
  const std::string pgn =
      "[Site \"a\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Nf3! Nc6 1-0\n";
  // With a limit of 3 plies the game's fourth move, Nc6, is left out, which leaves three records.
  Build("book.bin", pgn, {"3"});
  const auto records = ReadLayout(ReadFile(Path("book.bin")));
  const auto k = LineKeys({"e2e4", "e7e5", "g1f3", "b8c6"});
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records.at(k[0]).status, 0x80);
  EXPECT_EQ(records.at(k[1]).status, 0x80);
  // The ! after Nf3 adds its 0x08 to the White-win bit 0x80. The moves before it stay at plain
  // 0x80, so a mark belongs to its own move.
  EXPECT_EQ(records.at(k[2]).status, 0x88);
  const std::string out = Build("book.bin", pgn, {"2"});
  EXPECT_NE(out.find("discarded 2 moves (maxply=2)."), std::string::npos) << out;
}

TEST_F(BookTest, SameMoveInThreeGamesAndTheFilters) {
  const std::string pgn =
      "[Site \"a\"]\n[Result \"1-0\"]\n\n1. e4 1-0\n\n"
      "[Site \"b\"]\n[Result \"0-1\"]\n\n1. e4 0-1\n\n"
      "[Site \"c\"]\n[Result \"1/2-1/2\"]\n\n1. e4 1/2-1/2\n\n"
      "[Site \"d\"]\n[Result \"*\"]\n\n1. d4 *\n";
  const uint64_t e4 = LineKeys({"e2e4"})[0], d4 = LineKeys({"d2d4"})[0];
  Build("book.bin", pgn, {"10"});
  auto records = ReadLayout(ReadFile(Path("book.bin")));
  EXPECT_EQ(records.at(e4).played, 3);
  // Results gather in the record by OR: 0x80 for the win, 0x20 for the loss and 0x40 for the draw
  // make 0xE0.
  EXPECT_EQ(records.at(e4).status, 0xE0);
  EXPECT_EQ(records.at(d4).status, 0xA0) << "an unknown result sets both";
  // One win, one loss: kept at 100%, not at 150%; d4 counts a win and a loss.
  Build("book.bin", pgn, {"10", "0", "100"});
  EXPECT_EQ(ReadLayout(ReadFile(Path("book.bin"))).size(), 2u);
  Build("book.bin", pgn, {"10", "0", "150"});
  EXPECT_EQ(ReadLayout(ReadFile(Path("book.bin"))).size(), 0u);
  // The extra 2 is the least number of games: e4 was played three times and stays, d4 once and is
  // dropped.
  Build("book.bin", pgn, {"10", "2"});
  records = ReadLayout(ReadFile(Path("book.bin")));
  EXPECT_EQ(records.size(), 1u);
  EXPECT_EQ(records.count(e4), 1u);
}

TEST_F(BookTest, StartBookKeepsPlayPercentages) {
  const std::string pgn = "[Site \"a\"]\n1. e4 {play 60} e5 2. Nf3 {play 250} *\n";
  // The name books selects a start book, where the played field holds the percentage from the play
  // comment in place of a game count. A move without such a comment gets 0.
  Build("books", pgn, {"10"});
  const auto records = ReadLayout(ReadFile(Path("books.bin")));
  const auto k = LineKeys({"e2e4", "e7e5", "g1f3"});
  EXPECT_EQ(records.at(k[0]).played, 60);
  EXPECT_EQ(records.at(k[1]).played, 0);
  EXPECT_EQ(records.at(k[2]).played, 100) << "a percentage is clamped to 100";
}

TEST_F(BookTest, SameInputGivesTheSameBytes) {
  std::string pgn;
  // The repeated games give every key many equal entries to merge, so a result that depended on
  // their sort order or on leftover memory could show up as differing bytes.
  for (int i = 0; i < 20; i++)
    pgn += "[Site \"x\"]\n[Result \"1-0\"]\n\n1. e4 c5 2. Nf3 d6 3. d4 cxd4 1-0\n\n"
           "[Site \"y\"]\n[Result \"0-1\"]\n\n1. d4 Nf6 2. c4 e6 0-1\n\n";
  Build("book.bin", pgn, {"20"});
  const std::string first = ReadFile(Path("book.bin"));
  Build("book.bin", pgn, {"20"});
  EXPECT_EQ(ReadFile(Path("book.bin")), first);
  // Called only for the layout checks inside it; the returned records aren't needed.
  ReadLayout(first);
}

TEST_F(BookTest, BrokenGamesAreReportedAndSkipped) {
  const std::string pgn =
      "[Event \"broken tag]\r\n[Site \"1\"]\r\n[Result \"1-0\"]\r\n\r\n"
      "1. e4 {comment} e5 (1... c5 2. Nf3) 2. Nf3 $1 Nc6 1-0\r\n\r\n"
      "[Site \"2\"]\n[Result \"0-1\"]\n\n1. d4 Zz9 2. c4 0-1\n\n"
      "[Site \"3\"]\n[Result \"0-1\"]\n\n1. d4 Ke7 0-1\n\n"
      "[Site \"4\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 b - - 0 1\"]\n\n1... Kd7 2. e4 *\n\n"
      "[Site \"5\"]\n\n1. c4 *\n\n"
      "[Site \"6\"]\n[Result \"1-0\"]\n\n1. g3 exit 1-0\n";
  const std::string out = Build("book.bin", pgn, {"20"});
  EXPECT_NE(out.find("ERROR!  move 1: Zz9 is illegal (line 10)"), std::string::npos) << out;
  EXPECT_NE(out.find("ERROR!  move 1: Ke7 is illegal (line 15)"), std::string::npos) << out;
  EXPECT_NE(out.find("ERROR!  move 1: exit is illegal"), std::string::npos) << out;
  EXPECT_NE(out.find("found 3 errors during parsing."), std::string::npos) << out;
  EXPECT_NE(out.find("tag without a quoted value"), std::string::npos) << out;
  const auto records = ReadLayout(ReadFile(Path("book.bin")));
  const auto k = LineKeys({"e2e4", "e7e5", "g1f3", "b8c6"});
  // Comment, variation and $ number in the first game are skipped without losing a move, and the
  // broken Event tag above it doesn't cost the game its result.
  for (int i = 0; i < 4; i++) EXPECT_EQ(records.at(k[i]).status, 0x80) << i;
  // The move before an illegal one is still stored. Both games that open with d4 were won by
  // Black, so only 0x20 is set.
  EXPECT_EQ(records.at(LineKeys({"d2d4"})[0]).status, 0x20 | 0x00);
  EXPECT_EQ(records.count(LineKeys({"d2d4", "g8f6", "c2c4"})[2]), 0u);
  // The FEN game starts with Black; the next game from the standard start
  // with the unknown result of a game without a Result tag.
  SetBoardForTests("4k3/8/8/8/8/8/4P3/4K3 b - - 0 1");
  EXPECT_EQ(records.count(KeyOf("e8d7", BLACK)), 1u);
  const uint64_t c4 = LineKeys({"c2c4"})[0];
  ASSERT_EQ(records.count(c4), 1u);
  EXPECT_EQ(records.at(c4).status, 0xA0);
  EXPECT_EQ(records.at(LineKeys({"g2g3"})[0]).status, 0x80);
  EXPECT_STREQ(initial_fen, "");
}

TEST_F(BookTest, AFenTagAfterAGameStartsTheNextFromItsOwnPosition) {
  // Game 2's FEN follows game 1's moves: it is a game of its own, White to
  // move, so Black's Qxe1 is illegal there and no king is ever taken.
  // Game 3 (Black to move) is read from its FEN; game 4's FEN is refused.
  const char* fen3 = "4k3/8/8/8/8/8/4P3/4K3 b - - 0 1";
  const std::string pgn =
      std::string("[Event \"a\"]\n\n1. e4 *\n[FEN \"4k3/8/8/8/8/8/P2q4/4K3 w - - 0 1\"]\n"
                  "1... Qxe1 2. a3 Qe2 3. a4 *\n[FEN \"") + fen3 + "\"]\n1... Kd7 2. e4 *\n"
      "[FEN \"4k3/8/8/8/8/8/P2q4/4K3 b - - 0 1\"]\n\n1... Qxe1 2. a3 *\n";
  // Both kinds of book are built from the same PGN and must agree. The start book is named without
  // its extension, so its file is found as books.bin.
  for (const char* name : {"book.bin", "books"}) {
    const std::string out = Build(name, pgn, {"20"});
    EXPECT_NE(out.find("ERROR!  move 1: Qxe1 is illegal (line 5)"), std::string::npos) << out;
    // Here Black is to move while the queen on d2 already attacks the king on e1, so the side not
    // on move stands in check. The skipped game still counts among the four games.
    EXPECT_NE(out.find("ERROR!  game skipped, its FEN is no legal position (line 10)"),
              std::string::npos) << out;
    EXPECT_NE(out.find("parsed 3 moves (4 games)."), std::string::npos) << out;
    EXPECT_NE(out.find("found 2 errors during parsing."), std::string::npos) << out;
    const auto records =
        ReadLayout(ReadFile(Path(std::string(name) == "books" ? "books.bin" : name)));
    EXPECT_EQ(records.size(), 3u);
    EXPECT_EQ(records.count(LineKeys({"e2e4"})[0]), 1u);
    SetBoardForTests(fen3);
    const uint64_t kd7 = KeyOf("e8d7", BLACK);
    EXPECT_EQ(records.count(kd7), 1u);
    // This relies on the KeyOf call for Kd7 having moved the board on; the key is for e4 played
    // after it, not from the FEN position itself.
    EXPECT_EQ(records.count(KeyOf("e2e4", WHITE)), 1u);
    EXPECT_STREQ(initial_fen, "");
  }
}

// Blank lines between a game's tags keep its FEN: its moves are stored
// from its own position, not from the standard start.
TEST_F(BookTest, BlankLinesBetweenTagsKeepTheGamesFen) {
  const char* fen = "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1";
  const std::string pgn = std::string("[Event \"a\"]\n[FEN \"") + fen +
                          "\"]\n\n[SetUp \"1\"]\n\n1. Kd2 Kd7 2. e4 *\n";
  const std::string out = Build("book.bin", pgn, {"20"});
  EXPECT_NE(out.find("parsed 3 moves (1 games)."), std::string::npos) << out;
  // The blank line must neither end the game nor raise an error; the second tag block still
  // belongs to the same game.
  EXPECT_NE(out.find("found 0 errors during parsing."), std::string::npos) << out;
  const auto records = ReadLayout(ReadFile(Path("book.bin")));
  EXPECT_EQ(records.size(), 3u);
  SetBoardForTests(fen);
  EXPECT_EQ(records.count(KeyOf("e1d2", WHITE)), 1u);
}

// A game of tags alone, its FEN refused or not, is no part of the next
// game: that game is read, from the standard start.
TEST_F(BookTest, TagsWithoutMovesLeaveTheNextGameAlone) {
  // The first FEN has two white kings and no black one; the second is a legal start position
  // without White's a-pawn. The same moves are legal there too, so only the keys can reveal a FEN
  // carried over by mistake.
  for (const char* fen : {"8/8/8/8/8/8/8/KK6 w - - 0 1",
                          "rnbqkbnr/pppppppp/8/8/8/8/1PPPPPPP/RNBQKBNR w KQkq - 0 1"}) {
    const std::string pgn = std::string("[Event \"a\"]\n[FEN \"") + fen +
                            "\"]\n\n[Event \"b\"]\n[Site \"b\"]\n[Result \"1-0\"]\n\n"
                            "1. e4 e5 2. Nf3 1-0\n";
    const std::string out = Build("book.bin", pgn, {"20"});
    EXPECT_NE(out.find("parsed 3 moves (1 games)."), std::string::npos) << fen << "\n" << out;
    // Even the impossible FEN raises no error, because no moves followed it that would have to be
    // skipped.
    EXPECT_NE(out.find("found 0 errors during parsing."), std::string::npos) << out;
    const auto records = ReadLayout(ReadFile(Path("book.bin")));
    EXPECT_EQ(records.size(), 3u) << fen;
    for (const uint64_t key : LineKeys({"e2e4", "e7e5", "g1f3"})) {
      ASSERT_EQ(records.count(key), 1u) << fen;
      EXPECT_EQ(records.at(key).status, 0x80);
    }
  }
}

// A word that only the forgiving move parser would take for a move ("e.p."
// for Black's one e-pawn step here) is no move: the game's moves end there
// instead of going on with each side's moves played by the other.
TEST_F(BookTest, AnAnnotationWordIsNoMove) {
  const std::string out =
      Build("book.bin", "[Event \"a\"]\n\n1. e4 e6 2. e5 d5 3. exd6 e.p. Bxd6 4. Nf3 *\n", {"20"});
  EXPECT_NE(out.find("ERROR!  move 3: e.p. is illegal (line 3)"), std::string::npos) << out;
  EXPECT_NE(out.find("parsed 5 moves (1 games)."), std::string::npos) << out;
  const auto records = ReadLayout(ReadFile(Path("book.bin")));
  // Five records show that Bxd6 and Nf3, which come after the refused word, were not stored
  // either.
  EXPECT_EQ(records.size(), 5u);
  for (const uint64_t key : LineKeys({"e2e4", "e7e6", "e4e5", "d7d5", "e5d6"}))
    EXPECT_EQ(records.count(key), 1u);
}

// A whole game on one line longer than 511 characters, castling across byte
// 511: every move is stored, and line numbers count lines.
TEST_F(BookTest, AGameOnOneLongLine) {
  std::string line = "1. e4 d5 2. exd5 Qxd5 3. Nc3 Qa5 4. d4 e5 5. dxe5 Nc6 6. Bf4 Bf5 "
                     "7. Qf3 Kd8 {";
  // The last 5 characters before castling are the closing brace, a space, the move number and
  // another space, so the filler takes what is left up to 508. O-O-O+ then covers offsets 508 to
  // 513 and crosses 511.
  line += std::string(508 - line.size() - 5, 'x') + "} 8. ";
  ASSERT_EQ(line.size(), 508u);
  line += "O-O-O+ Bd7 9. e6 fxe6 *";
  const std::string pgn = "[Event \"a\"]\n[Site \"1\"]\n\n" + line +
                          "\n\n[Site \"2\"]\n\n1. d4 Ke7 *\n";
  const std::string out = Build("book.bin", pgn, {"30"});
  EXPECT_NE(out.find("ERROR!  move 1: Ke7 is illegal (line 8)"), std::string::npos) << out;
  EXPECT_NE(out.find("parsed 19 moves (2 games)."), std::string::npos) << out;
  EXPECT_NE(out.find("found 1 errors during parsing."), std::string::npos) << out;
  const auto records = ReadLayout(ReadFile(Path("book.bin")));
  const auto keys = LineKeys({"e2e4", "d7d5", "e4d5", "d8d5", "b1c3", "d5a5", "d2d4", "e7e5",
                              "d4e5", "b8c6", "c1f4", "c8f5", "d1f3", "e8d8", "e1c1", "f5d7",
                              "e5e6", "f7e6"});
  for (size_t i = 0; i < keys.size(); i++) EXPECT_EQ(records.count(keys[i]), 1u) << i;
  EXPECT_EQ(records.count(LineKeys({"d2d4"})[0]), 1u) << "the second game's first move";
  // The d4 of the first game arises from another position and so has its own key; the second
  // game's d4 adds exactly one record.
  EXPECT_EQ(records.size(), keys.size() + 1);
}

// A comment or variation left open ends at the next game's tags, with a
// message naming its first line; the games after it are stored.
TEST_F(BookTest, UnclosedCommentOrVariationKeepsTheNextGames) {
  const struct {
    const char* open;
    const char* message;
  } cases[] = {
      {"1. c4 (1. d4 d5 2. c4 e5 *", "ERROR.  variation not closed, starting at line 3\n"},
      {"1. c4 { never closed", "ERROR.  comment not closed, starting at line 3\n"},
  };
  for (const auto& c : cases) {
    const std::string pgn = std::string("[Site \"1\"]\n\n") + c.open +
                            "\n\n[Site \"2\"]\n[Result \"1-0\"]\n\n1. e4 e5 1-0\n\n"
                            "[Site \"3\"]\n[Result \"0-1\"]\n\n1. d4 d5 0-1\n";
    const std::string out = Build("book.bin", pgn, {"20"});
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    // c4 before the opening sign and two moves from each later game make five. The moves inside
    // the unclosed variation are not counted.
    EXPECT_NE(out.find("parsed 5 moves (3 games)."), std::string::npos) << out;
    const auto records = ReadLayout(ReadFile(Path("book.bin")));
    EXPECT_EQ(records.size(), 5u);
    const auto e = LineKeys({"e2e4", "e7e5"});
    const auto d = LineKeys({"d2d4", "d7d5"});
    // The status proves that the tags which ended the open comment were also read as tags, since
    // the next game got its own result.
    EXPECT_EQ(records.at(e[1]).status, 0x80);
    EXPECT_EQ(records.at(d[1]).status, 0x20);
    EXPECT_EQ(records.count(LineKeys({"c2c4"})[0]), 1u);
  }
}

TEST_F(BookTest, FailedBuildKeepsTheOldBook) {
  Build("book.bin", "[Site \"a\"]\n\n1. e4 *\n", {"20"});
  const std::string old = ReadFile(Path("book.bin"));
  // A game without moves yields nothing to store, so the build must stop with an error before it
  // replaces the existing file.
  std::string out = Build("book.bin", "[Site \"a\"]\n\n*\n", {"20"});
  EXPECT_NE(out.find("ERROR - empty input PGN file"), std::string::npos) << out;
  EXPECT_EQ(ReadFile(Path("book.bin")), old);
  out = Build("book.bin", "", {"20"});
  EXPECT_EQ(ReadFile(Path("book.bin")), old);
  // Nothing else is left beside it.
  int files = 0;
  // Each regular file adds 1, so a temporary file left behind by a failed build would raise the
  // count above 2.
  for (const auto& e : std::filesystem::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 2) << "book.bin and in.pgn only";
}

TEST_F(BookTest, BuiltBooksGoIntoTheirHandles) {
  Build("book.bin", "[Site \"a\"]\n1. e4 e5 *\n", {"20"});
  ASSERT_NE(book_file, nullptr) << "book.bin is the main book";
  // The pointer is kept to show that building the start book neither reopens nor replaces the main
  // book.
  FILE* main = book_file;
  Build("books", "[Site \"a\"]\n1. e4 {play 50} *\n", {"20"});
  EXPECT_EQ(book_file, main) << "a start book never becomes the main book";
  EXPECT_NE(normal_books_file, nullptr);
  // A book of any other name is the main book from now on, and is played from.
  FILE* start = normal_books_file;
  Build("openings", "[Site \"a\"]\n1. d4 d5 *\n", {"20"});
  ASSERT_NE(book_file, nullptr);
  EXPECT_EQ(normal_books_file, start);
  books_file = nullptr;  // the start book's e4 would steer the choice
  initial_fen[0] = 0;
  InitializeChessBoard(&tree0->status[0]);
  // Book is asked at ply 1, so the root status set up at ply 0 has to be copied there first.
  tree0->status[1] = tree0->status[0];
  PreEvaluate(tree0);
  EXPECT_EQ(Book(tree0, WHITE, 0), 1);
  // Only the new book contains d4, so this answer proves that the probe reads it and not the
  // earlier book, which held e4.
  EXPECT_EQ(tree0->pv[1].path[1], FindMove(tree0, 1, WHITE, "d2d4"));
}

// ---- The choice ----------------------------------------------------------------

BookCandidate Candidate(int played, int status, int learn = 0, int score = 0, int percent = 0) {
  // The braces zero every field that isn't set here, so a test states only the values it is about.
  BookCandidate c{};
  c.played = played;
  c.status = status;
  c.learn = learn;
  c.score = score;
  c.percent = percent;
  return c;
}

TEST_F(BookTest, WorkedWeights) {
  BookCandidate c[3] = {Candidate(10, 0x80), Candidate(5, 0x80), Candidate(2, 0x80)};
  BookSortValues(c, 3, WHITE);
  // The expected values come out as 1000 * played / 11 + 1: 10 games give 909.09 + 1, 5 give
  // 454.55 + 1 and 2 give 181.82 + 1, within the tolerance.
  EXPECT_NEAR(c[0].sortv, 910.09, 0.01);
  EXPECT_NEAR(c[1].sortv, 455.54, 0.01);
  EXPECT_NEAR(c[2].sortv, 182.81, 0.01);
  float w[3];
  for (int i = 0; i < 3; i++) {
    // The weights are squares of the rounded sort values, which favours the leading move: 910, 456
    // and 183 become 828100, 207936 and 33489, about 77, 19 and 3 percent of the total.
    const float r = std::round(c[i].sortv);
    w[i] = r * r;
  }
  EXPECT_EQ(w[0], 828100.0f);
  EXPECT_EQ(w[1], 207936.0f);
  EXPECT_EQ(w[2], 33489.0f);
  int64_t total = 0;
  // Each weight owns a range of t as long as itself: 0 to 828099 picks index 0, up to 1036035
  // index 1, up to 1069524 index 2. The tests after this probe the edges of those ranges.
  EXPECT_EQ(BookPickIndex(w, 3, 0, &total), 0);
  EXPECT_EQ(total, 1069525);
  EXPECT_EQ(BookPickIndex(w, 3, 828099, nullptr), 0);
  EXPECT_EQ(BookPickIndex(w, 3, 828100, nullptr), 1);
  EXPECT_EQ(BookPickIndex(w, 3, 828100 + 207936, nullptr), 2);
  EXPECT_EQ(BookPickIndex(w, 3, 1069525, nullptr), 0) << "t wraps at the total";
  EXPECT_EQ(BookPickIndex(w, 0, 5, nullptr), -1) << "no weights, no move";
}

TEST_F(BookTest, ScreeningMarks) {
  // Pairs such as -80 and -79, or 100 and 99, pin the limits as inclusive. A loss is judged for
  // the side to move, so a move with only Black wins is bad for White alone. The last two rows
  // show that a play percentage or a ! outweighs zero games and a learn value of -200.
  const struct {
    const char* what;
    BookCandidate c;
    int wtm;
    int random;
    int bad;
    int good;
  } cases[] = {
      {"learn -80", Candidate(50, 0x80, -80), WHITE, 1, 1, 0},
      {"learn -79", Candidate(50, 0x80, -79), WHITE, 1, 0, 0},
      {"learn 100", Candidate(50, 0x80, 100), WHITE, 1, 0, 1},
      {"learn 99", Candidate(50, 0x80, 99), WHITE, 1, 0, 0},
      {"only Black won, White to move", Candidate(50, 0x20), WHITE, 1, 1, 0},
      {"only Black won, Black to move", Candidate(50, 0x20), BLACK, 1, 0, 0},
      {"below the threshold", Candidate(8, 0x80), WHITE, 1, 1, 0},
      {"below the threshold, no random", Candidate(8, 0x80), WHITE, 0, 0, 0},
      {"percent saves it", Candidate(0, 0x20, -200, 0, 30), WHITE, 1, 0, 1},
      {"! saves it", Candidate(0, 0x28, -200), WHITE, 1, 0, 1},
  };
  for (const auto& k : cases) {
    book_random = k.random;
    // The first candidate with 95 games is there as the comparison for the frequency threshold;
    // only the second one is examined.
    BookCandidate c[2] = {Candidate(95, 0x80), k.c};
    BookSortValues(c, 2, k.wtm);
    // Screening reports through the status bits also used for annotations: 0x02, the ? bit, for
    // bad and 0x08, the ! bit, for good.
    EXPECT_EQ((c[1].status & 0x02) != 0, k.bad) << k.what;
    EXPECT_EQ((c[1].status & 0x08) != 0, k.good) << k.what;
  }
}

// A position on the board, a book built for it, and the probe.
TEST_F(BookTest, ProbePlaysAWeightedBookMoveAndNamesIt) {
  std::string pgn;
  for (int i = 0; i < 10; i++) pgn += "[Site \"a\"]\n[Result \"1-0\"]\n\n1. e4 e5 1-0\n\n";
  for (int i = 0; i < 5; i++) pgn += "[Site \"b\"]\n[Result \"1-0\"]\n\n1. d4 d5 1-0\n\n";
  pgn += "[Site \"c\"]\n[Result \"1/2-1/2\"]\n\n1. c4 c5 1/2-1/2\n\n";
  Build("book.bin", pgn, {"20"});
  ASSERT_NE(book_file, nullptr);
  initial_fen[0] = 0;
  InitializeChessBoard(&tree0->status[0]);
  tree0->status[1] = tree0->status[0];
  PreEvaluate(tree0);
  shared->display_options = 128;
  testing::internal::CaptureStdout();
  const int answered = Book(tree0, WHITE, 0);
  const std::string out = testing::internal::GetCapturedStdout();
  shared->display_options = 0;
  ASSERT_EQ(answered, 1) << out;
  // c4 was only drawn: no win for White, so it is screened out.
  EXPECT_NE(out.find("               book moves {e4, d4}\n"), std::string::npos) << out;
  EXPECT_NE(out.find("               book   0.0s    "), std::string::npos) << out;
  const Move played = tree0->pv[1].path[1];
  // The pick is random among the moves that pass, so the test has to accept either one.
  EXPECT_TRUE(played == FindMove(tree0, 1, WHITE, "e2e4") ||
              played == FindMove(tree0, 1, WHITE, "d2d4"));
  ASSERT_EQ(tree0->pv[1].pathl, 2) << "the expected reply comes too";
  // The percentages are cut, not rounded, and count all 16 games: 10/16 is 62.5 and 5/16 is 31.25.
  // The missing share belongs to c4, which is counted but not listed.
  EXPECT_STREQ(shared->kibitz_text, "book moves (e4 62%, d4 31%)\n");
  // The count covers every book move of the position, including the c4 that was screened out,
  // since learning looks at how much choice the book offered.
  EXPECT_EQ(last_book_moves, 3);
  EXPECT_GT(last_book_cluster, 0);
  EXPECT_NE(last_book_key, 0u);
  // The screening table on request.
  show_book = 1;
  shared->display_options = 128;
  testing::internal::CaptureStdout();
  EXPECT_EQ(Book(tree0, WHITE, 0), 1);
  const std::string table = testing::internal::GetCapturedStdout();
  show_book = 0;
  shared->display_options = 0;
  for (const char* text : {"  after screening, the following moves can be played\n",
                           "  move     played    %  score    learn    sortv   P%  P\n",
                           "               moves considered {e4, d4}\n",
                           "  move     played    %  score     sortv  P%  P\n"})
    EXPECT_NE(table.find(text), std::string::npos) << text << table;
  // Far enough out of book, it is not asked.
  shared->moves_out_of_book = 7;
  // The main book is still open and the position unchanged, so the 0 comes from the out-of-book
  // count alone.
  EXPECT_EQ(Book(tree0, WHITE, 0), 0);
  shared->moves_out_of_book = 0;
  // Width 0: nothing to pick from, the search decides.
  book_width = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(Book(tree0, WHITE, 0), 0);
  testing::internal::GetCapturedStdout();
}

// ---- Learning -----------------------------------------------------------------

TEST(BookLearning, LearnFunctionTable) {
  // A score of 300 counts as 75 in the plain case, but -300 with the losing flag counts in full.
  // The rating difference works in steps, as 199 changes nothing while 200 brings 75 down to 36
  // and -200 doubles it. A negative depth gives 0.
  const struct {
    int score, depth, difference, losing, result;
  } cases[] = {{300, 10, 0, 0, 75},        {-300, 10, 0, 1, -300}, {900, 25, -1200, 0, 2850},
               {300, 10, 199, 0, 75},      {300, 10, 200, 0, 36},  {300, 10, -200, 0, 150},
               {300, -3, 0, 0, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(LearnFunction(c.score, c.depth, c.difference, c.losing), c.result)
        << c.score << " " << c.depth << " " << c.difference;
}

TEST(BookLearning, TheExtremeReachedLast) {
  // When the values hold both a maximum and a minimum, the one that occurs later wins. In 50, -50,
  // 50 the maximum is also the last value, so its last occurrence counts and not its first.
  const struct {
    std::vector<int> values;
    int v;
  } cases[] = {{{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, 100},
               {{0, -10, -20, -30, -40, -50, -60, -70, -80, -90}, -90},
               {{0, 50, -50, 0}, -50},
               {{0, -50, 50, 0}, 50},
               {{50, -50, 50}, 50}};
  for (const auto& c : cases) {
    for (size_t i = 0; i < c.values.size(); i++) {
      // The learning arrays are filled from index 1, so the values shift by one place.
      learn_value[i + 1] = c.values[i];
      learn_depth[i + 1] = 0;
    }
    int d = 0;
    EXPECT_EQ(LearnChooseValue(static_cast<int>(c.values.size()), &d), c.v);
  }
  learn_value[1] = learn_value[2] = learn_value[3] = 30;
  learn_depth[1] = 9, learn_depth[2] = 12, learn_depth[3] = 11;
  int d = 0;
  EXPECT_EQ(LearnChooseValue(3, &d), 30);
  // With equal values the greatest depth among them, 12, is reported, and not the first or the
  // last.
  EXPECT_EQ(d, 12);
}

TEST_F(BookTest, LearningRewritesOnlyLearnFields) {
  const std::string pgn =
      "[Site \"a\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 Nc6 3. Bb5 1-0\n\n"
      "[Site \"b\"]\n[Result \"1-0\"]\n\n1. d4 d5 2. c4 e6 1-0\n\n"
      "[Site \"c\"]\n[Result \"1-0\"]\n\n1. e4 c5 2. Nf3 d6 1-0\n";
  Build("book.bin", pgn, {"20"});
  ASSERT_NE(book_file, nullptr);
  const std::string before = ReadFile(Path("book.bin"));
  // Three book positions of this game: e4 (3 candidates), e5 (1), Nf3 (4).
  const auto k = LineKeys({"e2e4", "e7e5", "g1f3"});
  BookRecord records[BOOK_CLUSTER_MAX];
  book_learn_count = 0;
  // These counts are set by hand and don't come from the book file; the 1 in the middle stands for
  // a position where the book offered no choice.
  const int candidates[] = {3, 1, 4};
  for (int j = 0; j < 3; j++) {
    const BookCluster c = BookReadCluster(book_file, BookSlot(k[j]), records);
    ASSERT_GT(c.count, 0);
    last_book_cluster = c.offset;
    last_book_key = k[j];
    last_book_moves = candidates[j];
    // Notes the position described by the three last_book globals, so they must all be set before
    // the call. The learning run below works on the notes gathered this way.
    LearnNoteBookMove();
  }
  shared->moves_out_of_book = 2;
  shared->display_options = 128;
  testing::internal::CaptureStdout();
  LearnBook(tree0, WHITE, 150, 0, 1, LEARN_RESULT);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("LearnBook() executed\n"), std::string::npos);
  EXPECT_EQ(learning & LEARN_RESULT_BIT, 0) << "once per game";
  // Learning writes through the buffered book_file, while ReadFile opens the path anew and would
  // miss bytes not yet flushed.
  std::fflush(book_file);
  const std::string after = ReadFile(Path("book.bin"));
  ASSERT_EQ(after.size(), before.size());
  auto records_after = ReadLayout(after);
  // The values fit 150 / 100 = 1.5 at the latest position, Nf3. That is halved once on the way
  // back past its 4 candidates, and stays at 0.75 past e5, which had only one.
  EXPECT_FLOAT_EQ(records_after.at(k[0]).learn, 0.75f);
  EXPECT_FLOAT_EQ(records_after.at(k[1]).learn, 0.75f);
  EXPECT_FLOAT_EQ(records_after.at(k[2]).learn, 1.5f);
  // Every byte but the learn fields is as it was.
  const auto records_before = ReadLayout(before);
  std::string masked_before = before, masked_after = after;
  for (size_t slot = 0; slot < 32768; slot++) {
    const uint32_t offset = Le32(before, 4 * slot);
    if (offset == 0xFFFFFFFFu) continue;
    for (uint32_t i = 0; i < Le32(before, offset); i++)
      for (int b = 12; b < 16; b++) masked_before[offset + 4 + 16 * i + b] =
          masked_after[offset + 4 + 16 * i + b] = 0;
  }
  EXPECT_EQ(masked_before, masked_after);
  int changed = 0;
  for (const auto& [key, r] : records_after) changed += r.learn != records_before.at(key).learn;
  // The noted positions account for exactly three changes, so the other records of the same
  // clusters kept their values.
  EXPECT_EQ(changed, 3);

  // A second result averages; clear puts every value back to 0.
  learning = 7;
  LearnBook(tree0, WHITE, 50, 0, 1, LEARN_RESULT);
  std::fflush(book_file);
  // The notes from the first run are still in place, so the same record is updated: 1.5 and the
  // new 0.5 average to 1.0.
  EXPECT_FLOAT_EQ(ReadLayout(ReadFile(Path("book.bin"))).at(k[2]).learn, (1.5f + 0.5f) / 2);
  EXPECT_TRUE(LearnClear());
  std::fflush(book_file);
  // A newly built book has zero learn fields, so clearing must bring back the very same bytes.
  EXPECT_EQ(ReadFile(Path("book.bin")), before);
}

TEST_F(BookTest, LearningWithoutARealChoiceOrTwoSearchesWritesNothing) {
  Build("book.bin", "[Site \"a\"]\n[Result \"1-0\"]\n\n1. e4 e5 1-0\n", {"20"});
  const std::string before = ReadFile(Path("book.bin"));
  const auto k = LineKeys({"e2e4"});
  BookRecord records[BOOK_CLUSTER_MAX];
  book_learn_count = 0;
  last_book_cluster = BookReadCluster(book_file, BookSlot(k[0]), records).offset;
  last_book_key = k[0];
  // A single candidate means the book could not have played anything else; this is the only
  // condition for learning that is left unmet here.
  last_book_moves = 1;
  LearnNoteBookMove();
  shared->moves_out_of_book = 5;
  // Five equal search values, matching the five moves out of book, give the run enough to work
  // with, so their absence can't be why nothing is written.
  for (int i = 1; i <= 5; i++) learn_value[i] = learn_depth[i] = 10;
  LearnBook(tree0, WHITE, 0, 0, 0, LEARN_BOOK);
  std::fflush(book_file);
  EXPECT_EQ(ReadFile(Path("book.bin")), before) << "one candidate: nothing to steer";
  // One search out of book: the run counts, nothing is written.
  learning = 7;
  last_book_moves = 3;
  // Emptying the notes first leaves only the new one with three candidates, so now the single
  // search is what holds learning back.
  book_learn_count = 0;
  LearnNoteBookMove();
  shared->moves_out_of_book = 1;
  shared->display_options = 128;
  testing::internal::CaptureStdout();
  LearnBook(tree0, WHITE, 0, 0, 0, LEARN_BOOK);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("LearnBook() executed"),
            std::string::npos);
  // The bit is cleared even though nothing was written, so this kind of learning isn't tried again
  // in the same game.
  EXPECT_EQ(learning & LEARN_BOOK_BIT, 0);
  std::fflush(book_file);
  EXPECT_EQ(ReadFile(Path("book.bin")), before);
}

}  // namespace

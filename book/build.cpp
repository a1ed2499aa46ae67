// Book building from PGN (sorted runs, then a merge into the book file) and
// the book command's other words.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "book/book.h"
#include "interface/commands.h"
#include "interface/interface.h"
#include "platform/platform.h"
#include "position/position.h"

// Builds a book in two passes and carries out the other words of the book command. BookCreate
// replays each PGN game on the tree it is given and turns every accepted move into a small keyed
// record. Full batches are sorted and spilled to disk as runs, and MergeRuns then reads all runs
// in key order, folding equal keys into one book record. The result is written to a private file
// and takes the target's place only when complete, after which ReopenBuiltBook points the shared
// handles at it. The handles and masks set here are globals.
int book_random = 1;
int book_accept_mask = static_cast<int>(0xFFFFFFFC);
int book_reject_mask = 3;
int book_trigger = 20;

namespace {

// One stored move of pass 1; 10 bytes in a run file (key little-endian,
// flags, side_play).
struct BookSortRecord {
  uint64_t key;
  // The annotation uses bits 0-4 and the result bits 5-7, so both fit one byte, which becomes the
  // status byte of the book record without translation.
  uint8_t flags;      // annotation bits | result bits of the game
  uint8_t side_play;  // bit 7 the side that moved (1 White), 0-6 play percentage
};
constexpr int SORT_RECORD_SIZE = 10;
// Bounds the memory of pass 1: a full batch is 4,000,000 records, or 40,000,000 bytes once written
// as a run.
constexpr size_t RUN_RECORDS = 4000000;
constexpr int RUN_BUFFER_RECORDS = 1000;

constexpr int RESULT_WHITE = 0x80, RESULT_DRAW = 0x40, RESULT_BLACK = 0x20;
// Both win bits together. AddResult therefore books such a game as one win and one loss, whichever
// side moved.
constexpr int RESULT_UNKNOWN = RESULT_WHITE | RESULT_BLACK;

// A run on disk, read back through a small buffer during the merge.
struct Run {
  PrivateFile file;
  unsigned char buffer[RUN_BUFFER_RECORDS * SORT_RECORD_SIZE];
  // Records still unread in the buffer, counting the one at index next. Zero after a refill means
  // that the run is used up.
  int left;
  int next;
};

struct Counters {
  int moves_parsed = 0;
  int games = 0;
  int games_without_result = 0;
  int errors = 0;
  int discarded_maxply = 0;
  int deepest = 0;
  // This and the ratio count go up once per distinct key in the merge, while the maxply count goes
  // up once per move text in pass 1.
  int discarded_minplay = 0;
  int discarded_ratio = 0;
  int positions = 0;
  int longest_cluster = 0;
};

// Compares the length of the leading part made of characters from the set with the whole text, so
// an empty text passes too.
bool OnlyOf(const char* text, const char* set) {
  return text[std::strspn(text, set)] == 0;
}

// Shows a mark at every 100,000th count and ends the line after 60 marks. The caller's text is
// used once and then falls back to a dot, which is how the "S" set after writing a run appears a
// single time.
void Progress(int count, const char** progress_text) {
  if (count % 100000 == 0) {
    std::printf("%s", *progress_text);
    *progress_text = ".";
    if (count % 6000000 == 0) std::printf(" (%dk)\n", count / 1000);
  }
  std::fflush(stdout);
}

// Sorts the records of pass 1 and writes them as one run; false when the
// run cannot be written.
bool WriteRun(std::vector<BookSortRecord>& records, std::vector<Run*>& runs,
              const char* target) {
  // Order by key is all the merge needs. The slot is the top 15 bits of the key, so ascending keys
  // also give ascending slots and whole clusters in sequence.
  std::sort(records.begin(), records.end(),
            [](const BookSortRecord& a, const BookSortRecord& b) { return a.key < b.key; });
  Run* run = new Run{};
  if (!PlatformCreatePrivate(target, &run->file)) {
    std::printf("ERROR.  unable to open sort output file\n");
    delete run;
    return false;
  }
  // Registered before anything is written, so that DiscardRuns also cleans up a run whose write
  // fails.
  runs.push_back(run);
  std::vector<unsigned char> bytes(records.size() * SORT_RECORD_SIZE);
  for (size_t i = 0; i < records.size(); i++) {
    // Each encoded value is copied out at once, because the encoders share one small output buffer
    // that the next call overwrites.
    std::memcpy(&bytes[i * SORT_RECORD_SIZE], BookOut64(records[i].key), 8);
    bytes[i * SORT_RECORD_SIZE + 8] = records[i].flags;
    bytes[i * SORT_RECORD_SIZE + 9] = records[i].side_play;
  }
  records.clear();
  // The flush belongs to the test: buffered bytes may meet a full disk only when they are pushed
  // out, and the merge must not start from a truncated run.
  if (std::fwrite(bytes.data(), 1, bytes.size(), run->file.file) != bytes.size() ||
      std::fflush(run->file.file)) {
    Print(4095, "ERROR!  write failed, disk probably full.\n");
    return false;
  }
  return true;
}

// Reads whole records only. A count below a full buffer is normal near the end of a run, and a
// count of zero makes NextPosition pass over the run from then on.
void FillRun(Run* run) {
  const size_t n = std::fread(run->buffer, SORT_RECORD_SIZE, RUN_BUFFER_RECORDS, run->file.file);
  run->left = static_cast<int>(n);
  run->next = 0;
}

BookSortRecord RunRecord(const Run* run) {
  const unsigned char* r = run->buffer + run->next * SORT_RECORD_SIZE;
  return {BookIn64(r), r[8], r[9]};
}

// The smallest pending record of all runs; false when every run is used up.
// Ties go to the lower run.
bool NextPosition(std::vector<Run*>& runs, BookSortRecord* out) {
  // A plain scan over the head record of each run. Since every run is sorted, the smallest head is
  // the smallest record left anywhere.
  Run* best = nullptr;
  uint64_t best_key = 0;
  for (Run* run : runs) {
    if (!run->left) continue;
    const uint64_t key = RunRecord(run).key;
    if (!best || key < best_key) {
      best = run;
      best_key = key;
    }
  }
  if (!best) return false;
  *out = RunRecord(best);
  // The record has already been copied to the caller, so the refill may overwrite the buffer.
  // FillRun sets next back to 0 itself, hence the index advances only when no refill happens.
  if (--best->left == 0)
    FillRun(best);
  else
    best->next++;
  return true;
}

// Wins and losses of a record for the side that moved.
void AddResult(const BookSortRecord& r, int* wins, int* losses) {
  // The result bits name colours, and this turns them into the mover's view. With White's win bit
  // set, a White move gains a win and a Black move a loss. A draw changes neither count.
  const bool white_moved = r.side_play & 0x80;
  if (r.flags & RESULT_WHITE) ++*(white_moved ? wins : losses);
  if (r.flags & RESULT_BLACK) ++*(white_moved ? losses : wins);
}

// Writes exactly `size` bytes at the file's position; a short write marks
// the build failed.
void WriteBytes(FILE* file, const void* bytes, size_t size, bool* failed) {
  // Once a write has failed the later ones do nothing, so callers can write in sequence and test
  // the flag at the end, and the message appears once.
  if (*failed) return;
  if (std::fwrite(bytes, 1, size, file) != size) {
    Print(4095, "ERROR!  write failed, disk probably full.\n");
    *failed = true;
  }
}

// Pass 2: the merge of the runs into the book file. False when the book
// could not be written whole.
bool MergeRuns(std::vector<Run*>& runs, FILE* book, bool counts, int minplay, double ratio,
               Counters* c) {
  for (Run* run : runs) {
    std::rewind(run->file.file);
    FillRun(run);
  }
  std::vector<uint32_t> index(BOOK_SLOTS, BOOK_NO_CLUSTER);
  bool failed = false;
  BookSortRecord r;
  if (!NextPosition(runs, &r)) return false;
  // Skips the space of the index, which is known only after all clusters have been placed and is
  // written last.
  if (std::fseek(book, BOOK_INDEX_SIZE, SEEK_SET)) return false;

  uint64_t key = r.key;
  uint32_t status_played = static_cast<uint32_t>(r.flags) << 24;
  // Only a book without game counts takes the play percentage into its low bits. With counts they
  // stay zero until finish_position adds the number of games.
  if (!counts) status_played |= r.side_play & 0x7F;
  int games = 1, wins = 0, losses = 0;
  AddResult(r, &wins, &losses);
  int slot = BookSlot(key);
  long cluster_start = BOOK_INDEX_SIZE;
  int cluster_count = 0;
  index[slot] = static_cast<uint32_t>(cluster_start);
  // A placeholder for the record count, which finish_cluster overwrites once the cluster's kept
  // records are known.
  WriteBytes(book, BookOut32(0), 4, &failed);
  int merged = 1;
  const char* progress_text = ".";

  // Finishes the current position: kept or discarded.
  auto finish_position = [&] {
    // A discarded position writes nothing. If that happens to every position of a slot, the slot
    // still has its index entry, leading to a cluster with count 0.
    if (games < minplay) {
      c->discarded_minplay++;
      return;
    }
    // Wins must reach the given share of losses. With ratio 0.5 and 5 losses the bound is 2.5, so
    // 3 wins keep the position and 2 discard it. Ratio 0 keeps every position.
    if (!(wins >= losses * ratio)) {
      c->discarded_ratio++;
      return;
    }
    c->positions++;
    cluster_count++;
    c->longest_cluster = std::max(c->longest_cluster, cluster_count);
    uint32_t word = status_played;
    // The cap keeps a huge game count inside the low 24 bits, where it would otherwise carry into
    // the status byte.
    if (counts) word += std::min<uint32_t>(static_cast<uint32_t>(games), BOOK_PLAYED_MAX);
    unsigned char bytes[BOOK_RECORD_SIZE];
    std::memcpy(bytes, BookOut64(key), 8);
    std::memcpy(bytes + 8, BookOut32(word), 4);
    // A new record starts as not learned.
    std::memcpy(bytes + 12, BookOut32f(0.0f), 4);
    WriteBytes(book, bytes, sizeof bytes, &failed);
  };
  // Writes the record count at the head of the current cluster.
  auto finish_cluster = [&] {
    // The current end is remembered before seeking back to the count, then restored, because the
    // next cluster begins there. A first cluster of 3 records takes 4 + 3 * 16 = 52 bytes, so the
    // second starts at 131072 + 52 = 131124.
    const long here = std::ftell(book);
    if (here < 0 || std::fseek(book, cluster_start, SEEK_SET)) failed = true;
    WriteBytes(book, BookOut32(static_cast<uint32_t>(cluster_count)), 4, &failed);
    if (std::fseek(book, here, SEEK_SET)) failed = true;
    return here;
  };

  for (bool more = true; more && !failed;) {
    // One record is read ahead of the position being gathered. A different key, or the end of the
    // runs, is what shows that the position is complete.
    more = NextPosition(runs, &r);
    if (more) {
      merged++;
      Progress(merged, &progress_text);
    }
    if (more && r.key == key) {
      // Status bits gather over all games of the position: a White win in one and a draw in
      // another give 0x80 | 0x40 = 0xC0.
      status_played |= static_cast<uint32_t>(r.flags) << 24;
      if (!counts) status_played |= r.side_play & 0x7F;
      games++;
      AddResult(r, &wins, &losses);
      continue;
    }
    finish_position();
    // Keys ascend, so a slot that has been left never comes back and each cluster is written in
    // one piece. Key 0x0001FFFFFFFFFFFF is still in slot 0, while 0x0002000000000000 opens slot 1.
    if (!more || BookSlot(r.key) != slot) {
      // The last cluster's count is written too, whatever its slot.
      const long here = finish_cluster();
      if (!more) break;
      // Tested before the offset is stored, which keeps every index entry below 2^31 and so clear
      // of the marker for an absent cluster.
      if (here > 0x7FFFFFF0L) {
        Print(4095, "ERROR!  book too large for its index.\n");
        failed = true;
        break;
      }
      WriteBytes(book, BookOut32(0), 4, &failed);
      cluster_start = here;
      cluster_count = 0;
      slot = BookSlot(r.key);
      index[slot] = static_cast<uint32_t>(here);
    }
    // The record read ahead becomes the first game of the next position, so all the gathered
    // values restart from it.
    key = r.key;
    status_played = static_cast<uint32_t>(r.flags) << 24;
    if (!counts) status_played |= r.side_play & 0x7F;
    games = 1;
    wins = losses = 0;
    AddResult(r, &wins, &losses);
  }
  if (failed) return false;
  // The index at the front, the version word at the end.
  std::vector<unsigned char> bytes(BOOK_INDEX_SIZE);
  for (int s = 0; s < BOOK_SLOTS; s++) std::memcpy(&bytes[4 * s], BookOut32(index[s]), 4);
  if (std::fseek(book, 0, SEEK_SET)) return false;
  WriteBytes(book, bytes.data(), bytes.size(), &failed);
  // The index has filled the gap at the front, so the end of the file is now the end of the last
  // cluster, where the version word belongs.
  if (std::fseek(book, 0, SEEK_END)) return false;
  WriteBytes(book, BookOut32(BookVersionWord(version)), 4, &failed);
  return !failed;
}

void DiscardRuns(std::vector<Run*>& runs) {
  for (Run* run : runs) {
    PlatformDiscardPrivate(&run->file);
    delete run;
  }
  runs.clear();
}

// Puts the new book file in use: a start book in its start-book handle,
// so that learning never writes into it, and any other in book_file.
void ReopenBuiltBook(const char* name) {
  if (std::strstr(name, "books.bin")) {
    // Compared before the handle is closed and replaced, since books_file may be an alias of it.
    // Two null handles also compare equal, so a start book built while none was open comes into
    // use at once.
    const bool in_use = books_file == normal_books_file;
    if (normal_books_file) std::fclose(normal_books_file);
    normal_books_file = std::fopen(name, "rb");
    if (in_use) books_file = normal_books_file;
  } else if (std::strstr(name, "bookc.bin")) {
    const bool in_use = books_file == computer_books_file;
    if (computer_books_file) std::fclose(computer_books_file);
    computer_books_file = std::fopen(name, "rb");
    if (in_use) books_file = computer_books_file ? computer_books_file : normal_books_file;
  } else {
    // Any other name is the main book from now on, as book.bin is.
    if (book_file) std::fclose(book_file);
    // Opened for update because learning writes clusters back. A file that cannot be written is
    // still opened for reading.
    book_file = std::fopen(name, "rb+");
    if (!book_file) book_file = std::fopen(name, "rb");
  }
  LearnForgetBookPositions();
}

void BookCreate(SearchTree* tree, int nargs, char* args[]) {
  if (nargs < 4) {
    Print(4095, "usage:  <binfile> create <pgn-filename> ");
    Print(4095, "maxply [minplay] [win/lose %%]\n");
    return;
  }
  // The words are copied first: a FEN tag reruns the interpreter and
  // reuses args.
  char name[PATH_SIZE];
  // Leaves room for ".bin" and the terminating zero, whether or not the name already has the
  // extension.
  if (std::strlen(args[0]) + 5 > sizeof name) {
    Print(4095, "ERROR!  book name too long: %s\n", args[0]);
    return;
  }
  std::snprintf(name, sizeof name, "%s%s", args[0], std::strstr(args[0], ".bin") ? "" : ".bin");
  char pgn_name[ARG_SIZE];
  CopyText(pgn_name, sizeof pgn_name, args[2]);
  const int maxply = std::atoi(args[3]);
  const int minplay = nargs > 4 ? std::atoi(args[4]) : 0;
  // Given as a percentage: 50 becomes 0.5. Without the word the ratio is 0 and the test in the
  // merge rejects nothing.
  const double ratio = nargs > 5 ? std::atof(args[5]) / 100.0 : 0.0;
  // Decides what the low 24 bits of every record hold. Any name containing "book.bin" gets game
  // counts, and other names, such as books.bin, get play percentages.
  const bool counts = std::strstr(name, "book.bin") != nullptr;
  if (RefuseFileInUse(name)) return;

  FILE* pgn = OpenGivenFile(pgn_name);
  if (!pgn) return;
  ReadPGN(nullptr, PGN_READ);
  // The new book is written beside the old one, which stays in use until
  // the new one is complete.
  // A link's own file is the one rebuilt, as a save writes it; the link stays.
  char target[PLATFORM_PATH_SIZE];
  PrivateFile book{};
  if (!PlatformFollowLinks(name, target, sizeof target) ||
      !PlatformCreatePrivate(target, &book)) {
    Print(4095, "ERROR!  unable to create a book file beside %s\n", name);
    std::fclose(pgn);
    return;
  }
  std::vector<BookSortRecord> records;
  std::vector<Run*> runs;
  Counters c;
  bool failed = false;
  std::printf("parsing pgn move file (100k moves/dot)\n");
  std::fflush(stdout);
  const unsigned start = ReadClock();
  const char* progress_text = ".";

  int item;
  // Move text ahead of the first tag is skipped, as it belongs to no game.
  while ((item = ReadPGN(pgn, PGN_READ)) == PGN_MOVE) {
  }
  if (item == PGN_EOF) std::printf("end-of-file reached\n");
  int result = RESULT_UNKNOWN;
  bool result_tag_seen = false;
  bool after_tag = item == PGN_TAG;
  bool game_had_moves = false;
  while (item != PGN_EOF && !failed) {
    if (item == PGN_TAG) {
      // Tags before the moves all describe the coming game, so only the first tag after some moves
      // resets this state. Without the reset, a game lacking a Result tag would inherit the
      // previous game's result.
      if (game_had_moves) {
        // The next game: its own result, unknown until its tag says.
        result = RESULT_UNKNOWN;
        result_tag_seen = false;
        game_had_moves = false;
      }
      if (std::strstr(command_buffer, "Site")) {
        result = RESULT_UNKNOWN;
      } else if (std::strstr(command_buffer, "esult")) {
        // Leaving out the first letter lets both "Result" and "result" match.
        result_tag_seen = true;
        if (std::strstr(command_buffer, "1-0"))
          result = RESULT_WHITE;
        else if (std::strstr(command_buffer, "0-1"))
          result = RESULT_BLACK;
        else if (std::strstr(command_buffer, "1/2-1/2"))
          result = RESULT_DRAW;
        else if (std::strstr(command_buffer, "*"))
          result = RESULT_UNKNOWN;
      }
      after_tag = true;
      item = ReadPGN(pgn, PGN_READ);
      continue;
    }
    // The word "end" directly after a tag stops the parsing as the end of the file would. Anywhere
    // else it is treated as move text.
    if (after_tag && !std::strcmp(command_buffer, "end")) break;
    after_tag = false;

    // A game: from its own FEN tag, or from the standard start.
    game_had_moves = true;
    c.games++;
    if (!result_tag_seen) c.games_without_result++;
    int side = WHITE;
    if (pgn_fen_rejected) {
      // Its moves belong to no position that can be set up.
      c.errors++;
      Print(4095, "ERROR!  game skipped, its FEN is no legal position (line %d)\n",
            ReadPGN(pgn, PGN_LINE));
      while (item == PGN_MOVE) item = ReadPGN(pgn, PGN_READ);
      if (item == PGN_EOF) std::printf("end-of-file reached\n");
      continue;
    }
    // With a FEN of its own the game only takes its side to move here. The standard start is set
    // up just for games without one.
    if (pgn_fen[0]) {
      side = pgn_fen_wtm;
    } else {
      initial_fen[0] = 0;
      InitializeChessBoard(&tree->status[0]);
    }
    // Every move below is made at ply 2, so the starting castling, en passant and fifty-move state
    // has to be there first.
    tree->status[1] = tree->status[0];
    tree->status[2] = tree->status[1];
    int move_number = 1;
    int plies = 0;
    while (item == PGN_MOVE) {
      char token[COMMAND_SIZE];
      // Works on a copy, which is cut at the first "!" or "?". "Nf3!?" leaves "Nf3" and the bits
      // for "!" and "?", 0x08 | 0x02 = 0x0A. A "=" does not cut, so "e8=Q" stays whole.
      CopyText(token, sizeof token, command_buffer);
      int annotation = 0;
      if (char* mark = std::strpbrk(token, "?!")) {
        annotation = BookMask(mark);
        *mark = 0;
      }
      // Does not stop a text from being tried as a move. It only keeps move numbers and results
      // from counting as discarded moves or as errors.
      const bool number_or_result = OnlyOf(token, "0123456789/-.*");
      if (std::strchr(token, '$') || std::strchr(token, '*')) {
        // An annotation glyph or an unfinished result.
      } else if (plies >= maxply) {
        if (!number_or_result) c.discarded_maxply++;
      } else if (const Move move = ReadNextMove(tree, token, 2, side);
                 move && move != READ_EXIT) {
        c.moves_parsed++;
        plies++;
        c.deepest = std::max(c.deepest, plies);
        // Saved before MakeMove changes the board, since the book key is formed from the keys on
        // both sides of the move.
        const uint64_t before = tree->position.hash_key;
        MakeMove(tree, 2, move, side);
        // After a capture or a pawn move no earlier position can return, so the repetition lists
        // start again from empty.
        if (tree->status[3].rule_50_moves == 0) tree->rep_index[0] = tree->rep_index[1] = 0;
        // The state after the move is copied down to ply 2, so a game of any length reuses the
        // same plies of the tree.
        tree->status[2] = tree->status[3];
        // The clamp keeps the percentage within 7 bits, next to the side in bit 7. At 50 percent a
        // White move is stored as 128 + 50 = 178 and a Black move as 50.
        const int percent = std::clamp(play_percentage, 0, 100);
        records.push_back({BookKey(before, tree->position.hash_key, side),
                           static_cast<uint8_t>(annotation | result),
                           static_cast<uint8_t>(side * 128 + percent)});
        if (records.size() >= RUN_RECORDS) {
          if (!WriteRun(records, runs, target)) failed = true;
          progress_text = "S";
        }
        Progress(c.moves_parsed, &progress_text);
        side = 1 - side;
        // White to move again means that a full move is complete. The number serves the error
        // message only.
        if (side) move_number++;
      } else if (!number_or_result) {
        c.errors++;
        Print(4095, "ERROR!  move %d: %s is illegal (line %d)\n", move_number, token,
              ReadPGN(pgn, PGN_LINE));
        DisplayChessBoard(stdout, tree->position);
        // The rest of the game is dropped; the next tag starts the next.
        item = ReadPGN(pgn, PGN_RESYNC);
        while (item == PGN_MOVE) item = ReadPGN(pgn, PGN_READ);
        if (item == PGN_EOF) std::printf("end-of-file reached\n");
        break;
      }
      item = ReadPGN(pgn, PGN_READ);
    }
  }
  std::fclose(pgn);
  // Writes the last, partly filled batch. An empty one is left out, so a file without usable moves
  // produces no run.
  if (!failed && !records.empty() && !WriteRun(records, runs, target)) failed = true;
  // Clearing a vector keeps its memory. Swapping with an empty temporary releases it before the
  // merge.
  std::vector<BookSortRecord>().swap(records);
  std::printf("S  <done>\n");

  bool written = false;
  if (failed) {
    Print(4095, "ERROR!  book not built; %s is unchanged.\n", name);
  } else if (c.moves_parsed == 0) {
    Print(4095, "ERROR - empty input PGN file\n");
  } else {
    std::printf("merging sorted files (%d) (100k/dot)\n", static_cast<int>(runs.size()));
    written = MergeRuns(runs, book.file, counts, minplay, ratio, &c);
    // Committed only after the merge reports a whole file, so on any earlier failure the book
    // under the target name is still the old one.
    if (written) written = PlatformCommitPrivate(&book, target);
    if (!written) Print(4095, "ERROR!  book not written; %s is unchanged.\n", name);
  }
  DiscardRuns(runs);
  PlatformDiscardPrivate(&book);
  if (written) {
    ReopenBuiltBook(name);
    Print(4095, "\n\nparsed %d moves (%d games).\n", c.moves_parsed, c.games);
    Print(4095, "found %d errors during parsing.\n", c.errors);
    if (c.games_without_result)
      Print(4095, "%d games had no Result tag (their moves count as unknown results).\n",
            c.games_without_result);
    Print(4095, "discarded %d moves (maxply=%d).\n", c.discarded_maxply, maxply);
    Print(4095, "discarded %d moves (minplayed=%d).\n", c.discarded_minplay, minplay);
    Print(4095, "discarded %d moves (win/lose=%.1f%%).\n", c.discarded_ratio, ratio * 100);
    Print(4095, "book contains %d unique positions.\n", c.positions);
    Print(4095, "deepest book line was %d plies.\n", c.deepest);
    Print(4095, "longest cluster of moves was %d.\n", c.longest_cluster);
    Print(4095, "time used:  %s elapsed.\n", DisplayTime(ReadClock() - start));
  }
  // The games were replayed on the caller's tree, so the board is put back to the standard start,
  // also when no book was written.
  initial_fen[0] = 0;
  InitializeChessBoard(&tree->status[0]);
}

void OpenBookFiles() {
  // Closes whatever is still open, since the assignments below would lose those handles.
  BookCloseFiles();
  char name[FILENAME_SIZE];
  std::snprintf(name, sizeof name, "%s/book.bin", book_path);
  book_file = std::fopen(name, "rb+");
  if (!book_file) book_file = std::fopen(name, "rb");
  uint32_t word = 0;
  // A book.bin that fails this test also keeps the start books closed, because of the return. A
  // missing book.bin does not: the start books are still tried.
  if (book_file && (!BookReadVersion(book_file, &word) || !BookVersionAccepted(word))) {
    Print(4095, "\nERROR!  book.bin not made by version 20.17 or later\n");
    std::fclose(book_file);
    book_file = nullptr;
    return;
  }
  std::snprintf(name, sizeof name, "%s/books.bin", book_path);
  // books_file is only an alias of the normal start book here, which is why BookCloseFiles
  // compares the handles before closing.
  books_file = normal_books_file = std::fopen(name, "rb");
  std::snprintf(name, sizeof name, "%s/bookc.bin", book_path);
  computer_books_file = std::fopen(name, "rb");
}

}  // namespace

void BookCloseFiles() {
  if (book_file) std::fclose(book_file);
  // books_file may be one of the two start books or a player's own.
  if (books_file && books_file != normal_books_file && books_file != computer_books_file)
    std::fclose(books_file);
  if (normal_books_file) std::fclose(normal_books_file);
  if (computer_books_file) std::fclose(computer_books_file);
  // Cleared only after the comparisons above have used the old values. With all four null, a
  // second call closes nothing.
  book_file = books_file = normal_books_file = computer_books_file = nullptr;
  LearnForgetBookPositions();
}

int BookMask(const char* text) {
  int mask = 0;
  for (const char* c = text; *c; c++) {
    if (c[0] == '?' && c[1] == '?') {
      mask |= BOOK_BLUNDER;
      c++;
    } else if (c[0] == '?') {
      mask |= BOOK_BAD;
    } else if (c[0] == '=') {
      mask |= BOOK_EQUAL;
    } else if (c[0] == '!' && c[1] == '!') {
      mask |= BOOK_BRILLIANT;
      c++;
    } else if (c[0] == '!') {
      mask |= BOOK_GOOD;
    }
  }
  return mask;
}

void BookUp(SearchTree* tree, int nargs, char* args[]) {
  const char* word = nargs > 1 ? args[1] : "";
  if (!std::strcmp(word, "create")) {
    BookCreate(tree, nargs, args);
  } else if (!std::strcmp(word, "off")) {
    BookCloseFiles();
    Print(4095, "book file disabled.\n");
  } else if (!std::strcmp(word, "on")) {
    if (book_file) return;
    OpenBookFiles();
    LearnForgetBookPositions();
    Print(4095, "book file enabled.\n");
  } else if (!std::strcmp(word, "mask")) {
    if (nargs < 4 || (std::strcmp(args[2], "accept") && std::strcmp(args[2], "reject"))) {
      Print(4095, "usage:  book mask accept|reject value\n");
    } else if (!std::strcmp(args[2], "accept")) {
      book_accept_mask = BookMask(args[3]);
      book_reject_mask &= ~book_accept_mask;
    } else {
      book_reject_mask = BookMask(args[3]);
      book_accept_mask &= ~book_reject_mask;
    }
  } else if (!std::strcmp(word, "random")) {
    if (nargs < 3) {
      Print(4095, "usage:  book random <n>\n");
      return;
    }
    book_random = std::atoi(args[2]);
    if (book_random == 0)
      Print(4095, "play best book line after search.\n");
    else if (book_random == 1)
      Print(4095, "choose from book moves randomly (using weights.)\n");
    else
      Print(4095, "valid options are 0-1.\n");
  } else if (!std::strcmp(word, "trigger")) {
    if (nargs < 3) {
      Print(4095, "usage:  book trigger <n>\n");
      return;
    }
    book_trigger = std::atoi(args[2]);
    Print(4095, "search book moves if the most popular was not played\n");
    Print(4095, "at least %d times.\n", book_trigger);
  } else if (!std::strcmp(word, "width")) {
    if (nargs < 3) {
      Print(4095, "usage:  book width <n>\n");
      return;
    }
    book_width = std::atoi(args[2]);
    Print(4095, "choose from %d best moves.\n", book_width);
  } else {
    Print(4095, "usage:  book [option] [filename] [maxply] [minplay]\n");
  }
}

int CommandBookUp(SearchTree* tree) {
  // Book names keep their '/' (a path).
  nargs = ReadParse(command_buffer, args, " \t;");
  // A cut PGN name would read another file; a book name too long has its
  // own refusal, which comes first.
  if (nargs > 2 && !std::strcmp(args[1], "create") && std::strlen(args[0]) + 5 <= PATH_SIZE &&
      FileNameCut(args[2], 2))
    return OPTION_HANDLED;
  BookUp(tree, nargs, args);
  return OPTION_HANDLED;
}

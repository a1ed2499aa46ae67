// One-time start-up: tables, book files, log and game-record files.
#include <cstdint>
#include <cstring>

#include "book/book.h"
#include "interface/commands.h"
#include "interface/interface.h"
#include "position/position.h"
#include "platform/platform.h"
#include "search/evaluation/evaluation.h"
#include "search/evaluation/parameters.h"
#include "search/search.h"

namespace {

void OpenBooks() {
  char name[FILENAME_SIZE];
  std::snprintf(name, sizeof name, "%s/book.bin", book_path);
  book_file = std::fopen(name, "rb+");
  if (!book_file) {
    book_file = std::fopen(name, "rb");
    if (book_file) {
      Print(128, "unable to open book file [%s/book.bin] for \"write\".\n", book_path);
      Print(128, "learning is disabled\n");
    } else {
      Print(128, "unable to open book file [%s/book.bin].\n", book_path);
      Print(128, "book is disabled\n");
    }
  }
  std::snprintf(name, sizeof name, "%s/books.bin", book_path);
  books_file = normal_books_file = std::fopen(name, "rb");
  if (!books_file) Print(128, "unable to open book file [%s/books.bin].\n", book_path);
  std::snprintf(name, sizeof name, "%s/bookc.bin", book_path);
  computer_books_file = std::fopen(name, "rb");
  if (computer_books_file)
    Print(128, "found computer opening book file [%s/bookc.bin].\n", book_path);
  if (book_file) {
    uint32_t version = 0;
    // A file too short to hold an index and the word is no book at all.
    if (!BookReadVersion(book_file, &version) || !BookVersionAccepted(version)) {
      Print(4095, "\nERROR!  book.bin not made by version 20.17 or later\n");
      std::fclose(book_file);
      if (normal_books_file) std::fclose(normal_books_file);
      book_file = books_file = normal_books_file = nullptr;
    }
  }
}

void FormLogNames(int n) {
  std::snprintf(log_filename, sizeof log_filename, "%s/log.%03d", log_path, n);
  std::snprintf(history_filename, sizeof history_filename, "%s/game.%03d", log_path, n);
}

}  // namespace

int InitializeGetLogID() {
  int n = log_id;
  if (n == 0) {
    for (n = 1; n < 300; n++) {
      FormLogNames(n);
      FILE* probe = std::fopen(log_filename, "r");
      if (!probe) break;
      std::fclose(probe);
    }
  }
  log_id = n + 1;
  return n;
}

int OpenLogFiles(int n) {
  if (log_file) std::fclose(log_file);
  if (history_file) std::fclose(history_file);
  FormLogNames(n);
  log_file = std::fopen(log_filename, "w");
  history_file = std::fopen(history_filename, "w+");
  if (history_file) return 1;
  // The game is still recorded, so that taking moves back works, in a
  // nameless file of its own.
  history_file = std::tmpfile();
  return 0;
}

void InitializeTables() {
  // Still to join as it is built, in this place of the order: InitializeSMP
  // after the magic tables.
  InitializeZeroMasks();
  InitializeMagic();
  InitializeMasks();
  InitializeRandomHash();
  InitializeAttackBoards();
  InitializePawnMasks();
  InitializePieceMasks();
}

void Initialize() {
  InitializeSharedData();
  InitializeTables();
  InitializeChessBoard(&tree0->status[0]);
  InitializeKillers();
  tree0->last[0] = tree0->last[1] = tree0->move_list;
  OpenBooks();
  if (!OpenLogFiles(InitializeGetLogID())) {
    std::printf("ERROR, unable to open game history file, exiting\n");
    TavlinExit(1);
  }
  // Default sizes; "hash" and "hashp" settings allocate them anew later.
  hash_bytes = hash_table_buckets * sizeof(HashBucket);
  hash_table = static_cast<HashBucket*>(SharedMalloc(hash_bytes, 0));
  pawn_hash_bytes = pawn_hash_entries * sizeof(PawnHashEntry);
  pawn_hash_table = static_cast<PawnHashEntry*>(SharedMalloc(pawn_hash_bytes, 0));
  InitializeHashTables();
  hash_mask = (1ULL << log_hash) - 1;
  pawn_hash_mask = (1ULL << log_pawn_hash) - 1;
  shared->initialized_threads++;
  InitializeEvaluation();
}

// The book file's byte order, its clusters and its version word.
#include <cstdlib>
#include <cstring>

#include "book/book.h"
#include "position/position.h"

// Converts between the book's little-endian bytes and values in memory, and checks a file's
// structure before its contents are used. Reading a cluster goes from slot to index entry to
// record count to records, and each step is bounded by the file size. The BookOut functions share
// this one buffer, so a result must be copied before the next call.
unsigned char book_out_buffer[8];
BookRecord book_buffer[BOOK_CLUSTER_MAX + MAX_ROOT_MOVES];

uint64_t BookIn64(const unsigned char* bytes) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; i--) value = (value << 8) | bytes[i];
  return value;
}

uint32_t BookIn32(const unsigned char* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The bits are copied with memcpy because reading an integer through a float pointer is undefined
// in C++.
float BookIn32f(const unsigned char* bytes) {
  const uint32_t bits = BookIn32(bytes);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

unsigned char* BookOut64(uint64_t value) {
  for (int i = 0; i < 8; i++) book_out_buffer[i] = static_cast<unsigned char>(value >> (8 * i));
  return book_out_buffer;
}

unsigned char* BookOut32(uint32_t value) {
  for (int i = 0; i < 4; i++) book_out_buffer[i] = static_cast<unsigned char>(value >> (8 * i));
  return book_out_buffer;
}

unsigned char* BookOut32f(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return BookOut32(bits);
}

// Major and minor are read as separate integers, not as a decimal fraction: "20.17" gives
// 0x00140011. Without a dot the minor is 0.
uint32_t BookVersionWord(const char* version_text) {
  char* rest = nullptr;
  const unsigned long major = std::strtoul(version_text, &rest, 10);
  unsigned long minor = 0;
  if (const char* dot = std::strchr(version_text, '.')) minor = std::strtoul(dot + 1, nullptr, 10);
  return static_cast<uint32_t>(((major & 0xFFFF) << 16) | (minor & 0xFFFF));
}

bool BookVersionAccepted(uint32_t word) {
  // The shift is signed, so a word with its top bit set gives a negative major and is rejected.
  const int major = static_cast<int32_t>(word) >> 16;
  const int minor = static_cast<int>(word & 0xFFFF);
  return major > 20 || (major == 20 && minor >= 17);
}

namespace {

// Leaves the file positioned at its end, so callers must seek before they read.
long FileSize(FILE* file) {
  if (std::fseek(file, 0, SEEK_END)) return -1;
  return std::ftell(file);
}

}  // namespace

bool BookReadVersion(FILE* file, uint32_t* word) {
  unsigned char bytes[4];
  if (FileSize(file) < BOOK_INDEX_SIZE + 4) return false;
  if (std::fseek(file, -4, SEEK_END) || std::fread(bytes, 1, 4, file) != 4) return false;
  *word = BookIn32(bytes);
  return true;
}

// The slot is the top 15 bits, and these come from the key before the move, so all moves from one
// position share a slot and lie in one cluster.
uint64_t BookKey(uint64_t key_before, uint64_t key_after, int side) {
  return (key_before & 0xFFFF000000000000ull) |
         ((key_after ^ book_side_key[side]) & 0x0000FFFFFFFFFFFFull);
}

BookCluster BookReadCluster(FILE* file, int slot, BookRecord* records) {
  BookCluster none{0, 0};
  if (!file || slot < 0 || slot >= BOOK_SLOTS) return none;
  const long size = FileSize(file);
  unsigned char bytes[4];
  if (size < BOOK_INDEX_SIZE + 4) return none;
  if (std::fseek(file, 4L * slot, SEEK_SET) || std::fread(bytes, 1, 4, file) != 4) return none;
  // As a signed number BOOK_NO_CLUSTER is -1, so the one lower bound below catches it, 0 and
  // offsets inside the index.
  const int32_t offset = static_cast<int32_t>(BookIn32(bytes));
  // No cluster; or one that would start inside the index or run past the
  // version word.
  if (offset < BOOK_INDEX_SIZE || offset > size - 8) return none;
  if (std::fseek(file, offset, SEEK_SET) || std::fread(bytes, 1, 4, file) != 4) return none;
  const int32_t count = static_cast<int32_t>(BookIn32(bytes));
  // The limit also keeps `raw` and the caller's array from overflowing. A count of 0 is valid and
  // returns a real offset with no records.
  if (count < 0 || count > BOOK_CLUSTER_MAX) return none;
  if (offset + 4L + BOOK_RECORD_SIZE * static_cast<long>(count) > size - 4) return none;
  static unsigned char raw[BOOK_CLUSTER_MAX * BOOK_RECORD_SIZE];
  const size_t want = static_cast<size_t>(count) * BOOK_RECORD_SIZE;
  if (std::fread(raw, 1, want, file) != want) return none;
  for (int i = 0; i < count; i++) {
    const unsigned char* r = raw + i * BOOK_RECORD_SIZE;
    records[i] = {BookIn64(r), BookIn32(r + 8), BookIn32f(r + 12)};
  }
  return {offset, count};
}

bool BookWriteCluster(FILE* file, long offset, int count, const BookRecord* records) {
  if (!file || offset < BOOK_INDEX_SIZE || count < 0 || count > BOOK_CLUSTER_MAX) return false;
  static unsigned char raw[BOOK_CLUSTER_MAX * BOOK_RECORD_SIZE];
  for (int i = 0; i < count; i++) {
    unsigned char* r = raw + i * BOOK_RECORD_SIZE;
    std::memcpy(r, BookOut64(records[i].key), 8);
    std::memcpy(r + 8, BookOut32(records[i].status_played), 4);
    std::memcpy(r + 12, BookOut32f(records[i].learn), 4);
  }
  const size_t bytes = static_cast<size_t>(count) * BOOK_RECORD_SIZE;
  // Skips the count word, which stays as it is, so `count` must be the one BookReadCluster
  // returned.
  if (std::fseek(file, offset + 4, SEEK_SET)) return false;
  const bool written = std::fwrite(raw, 1, bytes, file) == bytes;
  // The flush comes first in the expression so that it runs even after a short write.
  return std::fflush(file) == 0 && written;
}

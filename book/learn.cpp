// Book learning (from the first searches after the book) and result
// learning (from how the game ended), written into book.bin's learn fields.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "book/book.h"
#include "position/position.h"

// Turns scores from early searches, or a given final value, into a correction for the learn fields
// of the book moves played this game. LearnNoteBookMove copies what the last probe left in
// last_book_cluster, last_book_key and last_book_moves, so it must run before the next probe
// overwrites them. LearnBook collects scores by moves out of book, reduces them to one value
// through LearnChooseValue and LearnFunction, then walks the noted positions and rewrites their
// clusters. LearnClear zeroes the learn fields again.
int learn_value[12], learn_depth[12];
long book_learn_cluster[BOOK_LEARN_ENTRIES];
uint64_t book_learn_key[BOOK_LEARN_ENTRIES];
int book_learn_moves[BOOK_LEARN_ENTRIES];
int book_learn_count;

namespace {

constexpr int MAX_BOOK_LEARN = BOOK_LEARN_ENTRIES - 1;

// Indexed by rating difference in steps of 200: entry 5 covers -199 to 199, entry 10 covers 1000
// and up. A good score counts less against a weaker opponent, a bad one more.
constexpr float kNotLosing[11] = {0.25f,  0.2f,   0.15f,  0.1f,   0.05f, 0.025f,
                                  0.012f, 0.006f, 0.003f, 0.001f, 0.0f};
constexpr float kLosing[11] = {0.00625f, 0.0125f, 0.025f, 0.05f, 0.075f, 0.1f,
                               0.15f,    0.2f,    0.25f,  0.3f,  0.35f};

}  // namespace

// Scales the clamped score by depth and rating. At depth 10 and equal ratings, 100 becomes 25 when
// not losing, while -100 with losing set stays -100.
int LearnFunction(int score, int depth, int rating_difference, int losing) {
  const int d = std::clamp(depth, 0, 19);
  const int i = std::clamp(rating_difference / 200, -5, 5) + 5;
  const float factor = (losing ? kLosing[i] : kNotLosing[i]) * static_cast<float>(d);
  const int s = std::clamp(score, -600, 600);
  return static_cast<int>(std::lround(static_cast<float>(s) * factor));
}

// The largest value wins if it occurs at or after the first smallest one: 10, -30, 20 gives 20,
// but 20, -30, 10 gives -30. The depth is only ever raised, to the deepest search that gave the
// chosen value.
int LearnChooseValue(int m, int* depth) {
  // The extreme that the searches reached last.
  int largest = learn_value[1], smallest = learn_value[1], w = 1;
  for (int i = 1; i <= m; i++) {
    largest = std::max(largest, learn_value[i]);
    if (learn_value[i] < smallest) {
      smallest = learn_value[i];
      w = i;
    }
  }
  bool largest_after = false;
  for (int i = w; i <= m; i++) largest_after |= learn_value[i] == largest;
  const int v = largest_after ? largest : smallest;
  for (int i = 1; i <= m; i++)
    if (learn_value[i] == v) *depth = std::max(*depth, learn_depth[i]);
  return v;
}

void LearnNoteBookMove() {
  if (book_learn_count >= MAX_BOOK_LEARN) return;
  book_learn_cluster[book_learn_count] = last_book_cluster;
  book_learn_key[book_learn_count] = last_book_key;
  book_learn_moves[book_learn_count] = last_book_moves;
  book_learn_count++;
}

void LearnForgetBookPositions() {
  book_learn_count = 0;
  last_book_cluster = 0;
  last_book_key = 0;
  last_book_moves = 0;
}

void LearnBook(SearchTree*, int, int value, int depth, int final, int phase) {
  if (!book_file) return;
  if (!(learning & LEARN_BOOK_BIT) && phase != LEARN_RESULT) return;
  if (!(learning & LEARN_RESULT_BIT) && phase == LEARN_RESULT) return;
  const int n = shared->moves_out_of_book;
  if (n > 10) {
    // The eleventh move out of book is not stored; its record call falls through and triggers the
    // learning itself.
    if (n > 11 && phase == LEARN_RECORD) return;
  } else if (phase == LEARN_RECORD) {
    if (n > 0) {
      learn_value[n] = value;
      learn_depth[n] = depth;
    }
    return;
  }
  if (n <= 0) return;
  Print(128, "LearnBook() executed\n");
  // Clearing the bit makes each kind of learning run once until the bit is set again.
  learning &= phase == LEARN_RESULT ? ~LEARN_RESULT_BIT : ~LEARN_BOOK_BIT;
  const int m = std::min(n, 10);
  if (m < 2) return;

  int d = depth;
  int v = LearnChooseValue(m, &d);
  if (final) {
    v = value;
  } else {
    v = LearnFunction(v, d, engine_rating - opponent_rating, v < 0);
    // Learn fields are kept from White's point of view, so a score for Black changes sign.
    if (!shared->engine_white) v = -v;
  }

  // Spread over the game's book positions: the last real choice gets it all.
  const float pawns = static_cast<float>(v) / 100.0f;
  int choices = 0;
  for (int j = 0; j < book_learn_count; j++) choices += book_learn_moves[j] > 1;
  // Without a single real choice there is nothing to steer.
  if (choices == 0) return;
  // With three real choices and a value of 0.60 pawns, the entries get 0.20, 0.40 and 0.60 in
  // playing order.
  int seen = 0;
  for (int j = 0; j < book_learn_count; j++) {
    seen += book_learn_moves[j] > 1;
    if (book_learn_cluster[j] == 0) break;
    if (book_learn_cluster[j] < 0 || book_learn_key[j] == 0) continue;
    const float learned = static_cast<float>(seen) * pawns / static_cast<float>(choices);
    if (!std::isfinite(learned)) continue;
    const int slot = BookSlot(book_learn_key[j]);
    const BookCluster cluster = BookReadCluster(book_file, slot, book_buffer);
    // A damaged cluster, or one that moved, is never written over.
    if (cluster.count == 0 || cluster.offset != book_learn_cluster[j]) break;
    BookRecord* record = nullptr;
    for (int i = 0; i < cluster.count && !record; i++)
      if (book_buffer[i].key == book_learn_key[j]) record = &book_buffer[i];
    if (!record) break;
    const float old = record->learn;
    // A first result is stored whole; later ones are averaged in, so 0.4 followed by 0.2 leaves
    // 0.3.
    record->learn = !std::isfinite(old) || std::fabs(old) < 0.0001f ? learned
                                                                   : (old + learned) * 0.5f;
    if (!BookWriteCluster(book_file, cluster.offset, cluster.count, book_buffer)) {
      Print(4095, "ERROR!  unable to write learned values into book.bin.\n");
      break;
    }
  }
}

// Writes back only clusters that held a learned value. A failed write does not stop the pass but
// makes the result false; having no book counts as success.
bool LearnClear() {
  if (!book_file) return true;
  bool ok = true;
  for (int slot = 0; slot < BOOK_SLOTS; slot++) {
    const BookCluster cluster = BookReadCluster(book_file, slot, book_buffer);
    if (cluster.count == 0) continue;
    bool learned = false;
    for (int i = 0; i < cluster.count; i++) {
      learned |= book_buffer[i].learn != 0.0f;
      book_buffer[i].learn = 0.0f;
    }
    if (learned && !BookWriteCluster(book_file, cluster.offset, cluster.count, book_buffer))
      ok = false;
  }
  return ok;
}

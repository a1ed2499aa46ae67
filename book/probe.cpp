// The book at the root: which book moves there are, how they are screened
// and weighed, and which one is played.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "book/book.h"
#include "interface/interface.h"
#include "platform/platform.h"
#include "position/position.h"
#include "search/evaluation/evaluation.h"
#include "search/search.h"

// Probes the opening books for the root position and either leaves a line in pv[1] and returns 1,
// or returns 0 so that the normal search decides. Book merges the records of both books into one
// candidate list, BookSortValues marks and weighs it, and successive filters shorten it. The move
// then comes from an annotation, a search restricted to the list, or a weighted random pick. The
// last_book variables carry the outcome to the learning code, and book_buffer is shared scratch
// space that each cluster read may overwrite.
float book_weight_freq = 1.0f, book_weight_learn = 1.0f, book_weight_eval = 0.1f;
// Cluster offset in the main book, key of the move played and number of candidates at the last
// probe. Zero in the first two means there is nothing to learn for that position.
long last_book_cluster;
uint64_t last_book_key;
int last_book_moves;

namespace {

constexpr int MAX_CANDIDATES = MAX_ROOT_MOVES;
constexpr int ANNOTATED = BOOK_GOOD | BOOK_BRILLIANT;
constexpr int QUESTIONED = BOOK_BAD | BOOK_BLUNDER;

int WonBit(int wtm) { return wtm ? BOOK_WHITE_WON : BOOK_BLACK_WON; }

// Multiplies in 64 bits and rounds down; the divisor is at least 1, so an empty total cannot
// divide by zero.
int Percent(int64_t part, int64_t total) {
  return static_cast<int>(part * 100 / std::max<int64_t>(total, 1));
}

// The first match wins, so a move that is both questioned and good shows the question mark. Every
// mark is two characters wide to keep the table columns aligned.
const char* Mark(int status) {
  if (status & BOOK_BLUNDER) return "??";
  if (status & BOOK_BAD) return "? ";
  if (status & BOOK_EQUAL) return "= ";
  if (status & BOOK_GOOD) return "! ";
  if (status & BOOK_BRILLIANT) return "!!";
  return "  ";
}

// First record with `key`, or null.
const BookRecord* Find(const BookRecord* records, int n, uint64_t key) {
  for (int i = 0; i < n; i++)
    if (records[i].key == key) return &records[i];
  return nullptr;
}

// Converts a learn field, in pawns from White's view, to centipawns for the side to move: 0.35 is
// 35 for White and -35 for Black. A non-finite value counts as nothing learned, and the clamp
// keeps the rounded result within int.
int LearnedCentipawns(float learn, int wtm) {
  if (!std::isfinite(learn)) return 0;
  const int cp = static_cast<int>(std::lround(std::clamp(learn, -1000.0f, 1000.0f) * 100.0f));
  return wtm ? cp : -cp;
}

void PrintTable(SearchTree* tree, const BookCandidate* c, int n, int wtm, int64_t total,
                bool screening) {
  if (screening) {
    Print(128, "  after screening, the following moves can be played\n");
    Print(128, "  move     played    %%  score    learn    sortv   P%%  P\n");
  } else {
    Print(128, "  move     played    %%  score     sortv  P%%  P\n");
  }
  for (int i = 0; i < n; i++) {
    Print(128, "%6s", OutputMove(tree, c[i].move, 1, wtm));
    Print(128, "%s", Mark(c[i].status));
    Print(128, "   %6d", c[i].played);
    Print(128, "  %3d", Percent(c[i].played, total));
    Print(128, "%s", DisplayEvaluation(c[i].score, wtm));
    if (screening) Print(128, "%9.2f", c[i].learn / 100.0);
    Print(128, " %9.1f", c[i].sortv);
    Print(128, " %3d", c[i].percent);
    // This only fills the last column and removes no move. A rejected status overrules everything
    // else; percentages and annotations count only in the screening table.
    const bool accepted =
        !(c[i].status & book_reject_mask) &&
        ((c[i].status & book_accept_mask) || (c[i].status & WonBit(wtm)) ||
         (screening && (c[i].percent > 0 || (c[i].status & ANNOTATED))));
    Print(128, "%s\n", accepted ? "  Y" : "  N");
  }
}

void PrintMoves(SearchTree* tree, const char* title, const BookCandidate* c, int n, int wtm) {
  Print(128, "%s", title);
  for (int i = 0; i < n; i++) Print(128, "%s%s", i ? ", " : "", OutputMove(tree, c[i].move, 1, wtm));
  Print(128, "}\n");
}

// The restricted search over `moves`; its line is left in pv[1] as the
// book's answer. Returns the search's value.
int SearchMoves(const BookCandidate* c, int n, int wtm) {
  // The candidates replace the shared root list, so a caller that needs all legal moves afterwards
  // must rebuild it.
  SharedState& s = *shared;
  s.n_root_moves = n;
  for (int i = 0; i < n; i++) s.root_moves[i] = {0, c[i].move, 0};
  last_pv.path_depth = 0;
  // Raised only around Iterate, so that later searches do not run as book searches.
  s.searching_book_moves = 1;
  const int value = Iterate(wtm, SEARCH_NORMAL, 1);
  s.searching_book_moves = 0;
  tree0->pv[1] = tree0->pv[0];
  return value;
}

// Leaves a one-move line without searching, and notes the key so that learning can find the move's
// record.
void PlayAtOnce(SearchTree* tree, const BookCandidate& c) {
  tree->pv[1].path[1] = c.move;
  tree->pv[1].pathl = 1;
  tree->pv[1].path_depth = 0;
  last_book_key = c.key;
}

}  // namespace

// Must run after the ply 1 move is made, since it reads the state of ply 2. A single earlier
// occurrence is enough, and so are 100 half-moves without progress.
int RepetitionCheckBook(SearchTree* tree, int, int wtm) {
  if (tree->status[2].rule_50_moves >= 100) return 1;
  for (int i = 0; i < tree->rep_index[wtm] && i < REP_LIST_SIZE; i++)
    if (tree->rep_list[wtm][i] == tree->position.hash_key) return 1;
  return 0;
}

namespace {

// Makes root move m at ply 1 and gives its book key; false, with the move
// taken back, when it repeats a game position: then no book move is played.
bool MakeRootBookMove(SearchTree* tree, Move m, int wtm, uint64_t root_key, uint64_t* key) {
  MakeMove(tree, 1, m, wtm);
  if (RepetitionCheckBook(tree, 2, wtm)) {
    UnmakeMove(tree, 1, m, wtm);
    return false;
  }
  *key = BookKey(root_key, tree->position.hash_key, wtm);
  // The move stays on the board, because Book still has to evaluate the new position; the caller
  // must unmake it.
  return true;
}

}  // namespace

// Works in a fixed order: popularity scale, screening marks, value ranges, sort values, then tier
// bonuses. Later steps read the status bits set by earlier ones.
void BookSortValues(BookCandidate* c, int n, int wtm) {
  // The most popular move that is not questioned sets the popularity scale.
  int max_played = 0;
  for (int i = 0; i < n; i++)
    if (!(c[i].status & BOOK_BAD)) max_played = std::max(max_played, c[i].played);
  // With a top count of 2500, a move played fewer than 250 times is too rare for random play.
  const int threshold = max_played / 10;

  // Screening.
  for (int i = 0; i < n; i++) {
    // A play percentage or a good annotation exempts a move from all three tests; otherwise
    // failing one is enough.
    if (c[i].percent == 0 && !(c[i].status & ANNOTATED)) {
      if (c[i].learn <= -80) c[i].status |= BOOK_BAD;
      if (!(c[i].status & WonBit(wtm))) c[i].status |= BOOK_BAD;
      if (c[i].played < threshold && book_random) c[i].status |= BOOK_BAD;
    }
    // Runs after the tests above, so a move they have just questioned is not promoted by its
    // learned value.
    if (c[i].learn >= 100 && !(c[i].status & QUESTIONED)) c[i].status |= BOOK_GOOD;
    if (c[i].percent) c[i].status |= BOOK_GOOD;
  }

  // If every move is questioned, the minimums stay above the maximums and both range terms below
  // are skipped.
  int min_learn = 999999, max_learn = -999999, min_score = 999999, max_score = -999999;
  for (int i = 0; i < n; i++) {
    if (c[i].status & BOOK_BAD) continue;
    min_learn = std::min(min_learn, c[i].learn);
    max_learn = std::max(max_learn, c[i].learn);
    min_score = std::min(min_score, c[i].score);
    max_score = std::max(max_score, c[i].score);
  }
  for (int i = 0; i < n; i++) {
    // The added 1 avoids division by zero when nothing was played. With a top count of 99, a move
    // played 50 times scores 501 at the default weight.
    const float popularity = static_cast<float>(c[i].played) / static_cast<float>(max_played + 1);
    c[i].sortv = static_cast<float>(1 + 1000.0 * book_weight_freq * popularity);
    if (min_learn < max_learn) {
      const float q = static_cast<float>(c[i].learn - min_learn) /
                      static_cast<float>(max_learn - min_learn);
      c[i].sortv = static_cast<float>(c[i].sortv + 1000.0 * book_weight_learn * q);
    }
    // The spread counts as at least 50 centipawns, so tiny differences stay small: with scores 10
    // and 20, the better move gains 20 points at the default weight, not 100.
    if (min_score < max_score) {
      const float q = static_cast<float>(c[i].score - min_score) /
                      static_cast<float>(std::max(max_score - min_score, 50));
      c[i].sortv = static_cast<float>(c[i].sortv + 1000.0 * book_weight_eval * q);
    }
  }

  // Annotated moves first, then the unquestioned ones.
  bool annotated = false;
  for (int i = 0; i < n; i++) annotated |= (c[i].status & ANNOTATED) != 0;
  if (annotated)
    for (int i = 0; i < n; i++) {
      // An annotated, unquestioned move gains 12000 in total and a plain unquestioned one 4000. At
      // the default weights the base value of unquestioned moves stays below 2101, so these two
      // tiers cannot mix.
      if (c[i].status & ANNOTATED) c[i].sortv += 8000;
      if (!(c[i].status & QUESTIONED)) c[i].sortv += 4000;
    }
}

// Picks an index with probability proportional to its weight. For weights 100 and 300 and r = 150,
// the total is 400 and t goes from 150 to 50 to -250, giving index 1.
int BookPickIndex(const float* weights, int n, uint32_t r, int64_t* total_out) {
  float running = 0;
  int64_t total = 0;
  for (int i = 0; i < n; i++) {
    running = static_cast<float>(total) + weights[i];
    total = std::llround(running);
  }
  if (total_out) *total_out = total;
  // Widening to 64 bits before taking the absolute value keeps the most negative 32-bit number
  // from overflowing.
  const int64_t magnitude = std::llabs(static_cast<int64_t>(static_cast<int32_t>(r)));
  int64_t t = magnitude % std::max<int64_t>(total, 1);
  for (int i = 0; i < n; i++) {
    t = std::llround(static_cast<float>(t) - weights[i]);
    if (t < 0) return i;
  }
  // Reached when rounding, or weights that are all zero, leave t at zero or above.
  return n - 1;
}

// Finds the most played book reply at ply 2, so the root move must already be made. It overwrites
// book_buffer; callers may not rely on records read earlier.
Move BookPonderMove(SearchTree* tree, int wtm) {
  if (!book_file) return 0;
  const BookCluster cluster = BookReadCluster(book_file, BookSlot(tree->position.hash_key), book_buffer);
  if (cluster.count == 0) return 0;
  Move moves[MAX_MOVES_PER_PLY];
  Move* end = GenerateCaptures(tree, 2, wtm, moves);
  end = GenerateNonCaptures(tree, 2, wtm, end);
  Move answer = 0;
  // Starting below zero lets a reply with a count of 0 be chosen; on equal counts the move
  // generated first stays.
  int best = -1;
  const uint64_t before = tree->position.hash_key;
  for (Move* m = moves; m < end; m++) {
    MakeMove(tree, 2, *m, wtm);
    const uint64_t key = BookKey(before, tree->position.hash_key, wtm);
    if (const BookRecord* r = Find(book_buffer, cluster.count, key)) {
      if (BookPlayed(r->status_played) > best) {
        best = BookPlayed(r->status_played);
        answer = *m;
      }
    }
    UnmakeMove(tree, 2, *m, wtm);
  }
  return answer;
}

int Book(SearchTree* tree, int wtm, int root_list_done) {
  SharedState& s = *shared;
  // What the last probe found belongs to its own position only.
  last_book_cluster = 0;
  last_book_key = 0;
  last_book_moves = 0;
  // From the seventh move out of book on, the books are no longer consulted.
  if (s.moves_out_of_book >= 7) return 0;
  if (!book_file) return 0;
  const uint64_t root_key = tree->position.hash_key;
  // The root position in both books; without it in either there is nothing
  // to build a root list for.
  static BookRecord start_buffer[BOOK_CLUSTER_MAX];
  const BookCluster start =
      books_file ? BookReadCluster(books_file, BookSlot(root_key), start_buffer) : BookCluster{0, 0};
  const BookCluster main = BookReadCluster(book_file, BookSlot(root_key), book_buffer);
  if (main.count == 0 && start.count == 0) return 0;
  // Only the main book receives learned values, so a position found just in the start book keeps
  // cluster 0.
  if (main.count > 0) last_book_cluster = main.offset;
  if (!root_list_done) RootMoveList(wtm);

  // The start book's records of the root moves.
  static BookRecord start_list[MAX_ROOT_MOVES];
  int start_count = 0;
  if (start.count > 0) {
    for (int i = 0; i < s.n_root_moves; i++) {
      const Move m = s.root_moves[i].move;
      uint64_t key;
      if (!MakeRootBookMove(tree, m, wtm, root_key, &key)) return 0;
      if (const BookRecord* r = Find(start_buffer, start.count, key))
        start_list[start_count++] = *r;
      UnmakeMove(tree, 1, m, wtm);
    }
  }

  // The main book's records, and the start book's that it lacks.
  if (main.count == 0 && start_count == 0) return 0;
  int records = main.count;
  for (int i = 0; i < start_count; i++) {
    // The main book's record wins when both books have the move; the start book's status and
    // percentage are merged in later.
    if (Find(book_buffer, main.count, start_list[i].key)) continue;
    book_buffer[records] = start_list[i];
    // Clears the low 24 bits, which would otherwise pass the start book's play percentage off as a
    // number of games. The copy in start_list keeps the percentage for the candidate loop.
    book_buffer[records].status_played &= 0xFF000000u;
    records++;
  }

  // Candidates, in root-list order.
  static BookCandidate c[MAX_CANDIDATES];
  int n = 0;
  int64_t total_played = 0;
  for (int i = 0; i < s.n_root_moves && n < MAX_CANDIDATES; i++) {
    const Move m = s.root_moves[i].move;
    uint64_t key;
    if (!MakeRootBookMove(tree, m, wtm, root_key, &key)) return 0;
    const BookRecord* r = Find(book_buffer, records, key);
    if (r) {
      BookCandidate& k = c[n++];
      k.move = m;
      k.key = key;
      k.status = BookStatus(r->status_played);
      k.learn = LearnedCentipawns(r->learn, wtm);
      k.played = BookPlayed(r->status_played) + (s.puzzling ? 1 : 0);
      total_played += k.played;
      // Material is subtracted from the mover's view after the move is made, so score holds only
      // the rest of the evaluation and a capture earns nothing for the material it wins.
      const int material = tree->position.material_evaluation;
      k.score = Evaluate(tree, 2, wtm, -99999, 99999) - (wtm ? material : -material);
      k.percent = 0;
      if (const BookRecord* b = Find(start_list, start_count, key)) {
        k.status |= BookStatus(b->status_played);
        k.percent = std::min(BookPlayed(b->status_played), 100);
      }
    }
    UnmakeMove(tree, 1, m, wtm);
  }
  if (n == 0) return 0;
  // Counted before any filtering; LearnBook treats a position as a real choice when this exceeds
  // 1.
  last_book_moves = n;

  BookSortValues(c, n, wtm);
  // Stable: ahead by play percentage, then by sort value.
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int i = 1; i < n; i++) {
      // Strict comparisons leave equal moves in root-list order and guarantee that the loop ends.
      const bool ahead = c[i].percent > c[i - 1].percent ||
                         (c[i].percent == c[i - 1].percent && c[i].sortv > c[i - 1].sortv);
      if (ahead) {
        std::swap(c[i], c[i - 1]);
        swapped = true;
      }
    }
  }
  if (show_book) PrintTable(tree, c, n, wtm, total_played, true);

  // Moves with play percentages, when there are any; else the unquestioned.
  bool any_percent = false;
  for (int i = 0; i < n; i++) any_percent |= c[i].percent > 0;
  int kept = 0;
  for (int i = 0; i < n; i++) {
    // Once any move has a percentage, that alone decides: moves without one are dropped, and a
    // questioned move with one stays.
    const bool keep = any_percent ? c[i].percent > 0 : !(c[i].status & QUESTIONED);
    if (!keep) continue;
    c[kept] = c[i];
    c[kept].sortv = std::round(c[kept].sortv);
    kept++;
  }
  n = kept;

  if (!s.puzzling) {
    char* text = s.kibitz_text;
    const size_t size = sizeof s.kibitz_text;
    text[0] = 0;
    if (n) {
      size_t used = std::snprintf(text, size, "book moves (");
      // snprintf returns the length it wanted, so used can pass size when the text is cut off; the
      // checks stop before size - used would wrap around.
      for (int i = 0; i < n && used < size; i++)
        used += std::snprintf(text + used, size - used, "%s%s %d%%", i ? ", " : "",
                              OutputMove(tree, c[i].move, 1, wtm), Percent(c[i].played, total_played));
      if (used < size) std::snprintf(text + used, size - used, ")\n");
    }
  }

  // Selection by annotation.
  auto select = [&](int bits) {
    // Compacts the list in place and lowers n, keeping the sorted order that c[0] and the later
    // steps depend on.
    int m = 0;
    for (int i = 0; i < n; i++)
      if (c[i].status & bits) c[m++] = c[i];
    n = m;
  };
  auto count_with = [&](int bits) {
    int m = 0;
    for (int i = 0; i < n; i++) m += (c[i].status & bits) != 0;
    return m;
  };
  // Set only for the two good annotations. It lets the first move be played without a search when
  // the search branch is taken.
  bool annotated_selection = false;
  if (s.puzzling) {
  } else if ((book_accept_mask & BOOK_BRILLIANT) && count_with(BOOK_BRILLIANT)) {
    select(BOOK_BRILLIANT);
    annotated_selection = true;
  } else if ((book_accept_mask & BOOK_GOOD) && count_with(BOOK_GOOD)) {
    select(BOOK_GOOD);
    annotated_selection = true;
  } else if ((book_accept_mask & BOOK_EQUAL) && count_with(BOOK_EQUAL)) {
    select(BOOK_EQUAL);
  } else if (count_with(book_accept_mask)) {
    select(book_accept_mask);
  }
  if (n == 0) return 0;
  PrintMoves(tree, "               book moves {", c, n, wtm);

  // The width is raised to include every good move but never exceeds the list: six moves, width 2
  // and four good ones give 4.
  const int considered = std::min(n, std::max(std::min(n, book_width), count_with(BOOK_GOOD)));
  if (show_book && considered)
    PrintMoves(tree, "               moves considered {", c, considered, wtm);

  // Play percentages become weights on the scale of the other moves.
  double plain = 0;
  int percent_sum = 0;
  for (int i = 0; i < considered; i++) {
    if (c[i].percent == 0) plain += c[i].sortv;
    percent_sum += c[i].percent;
  }
  // With no unweighted moves to set the scale, 1000 stands in. Percentages 60 and 30 then become
  // about 6000 and 3000, which keeps their 2 to 1 ratio.
  if (std::fabs(plain) < 0.0001) plain = 1000;
  // The cap at 99 keeps the divisor below from reaching zero.
  percent_sum = std::min(percent_sum, 99);
  for (int i = 0; i < considered; i++)
    if (c[i].percent > 0)
      c[i].sortv = static_cast<float>(c[i].percent * (plain / (1 - percent_sum / 100.0)) / 100);
  if (show_book) PrintTable(tree, c, considered, wtm, total_played, false);

  // Nothing to choose from: the search decides.
  if (considered == 0 && !(tournament_mode == 1 && s.puzzling)) return 0;

  const bool non_book = s.puzzling && tournament_mode == 1;
  // The book moves are searched when random play is off, or in tournament mode when the last
  // considered move was played too rarely. With puzzling off, considered is at least 1 here, so
  // the index is valid.
  const bool search_book = !s.puzzling &&
                           (book_random == 0 ||
                            (tournament_mode == 1 && c[considered - 1].played < book_trigger));
  if (non_book) {
    // The opponent's likely move among those the book does not have.
    RootMoveList(wtm);
    int m = 0;
    for (int i = 0; i < s.n_root_moves; i++) {
      bool book = false;
      for (int j = 0; j < considered; j++) book |= c[j].move == s.root_moves[i].move;
      if (!book) s.root_moves[m++] = s.root_moves[i];
    }
    s.n_root_moves = m;
    Print(128, "               moves considered {only non-book moves}\n");
    // With at most one non-book move left there is nothing worth searching, so the best book move
    // is taken as the likely one.
    if (m <= 1 && considered) {
      PlayAtOnce(tree, c[0]);
      return 1;
    }
    if (m == 0) return 0;
    last_pv.path_depth = 0;
    s.searching_book_moves = 1;
    Iterate(wtm, SEARCH_NORMAL, 1);
    s.searching_book_moves = 0;
    tree0->pv[1] = tree0->pv[0];
    return 1;
  }
  if (search_book) {
    if (annotated_selection) {
      PlayAtOnce(tree, c[0]);
      return 1;
    }
    const int value = SearchMoves(c, considered, wtm);
    // An abort raised during the restricted search must not carry over into the next one.
    s.abort_search = 0;
    // If even the best book move scores more than half a pawn down, the book is abandoned and the
    // normal search decides.
    if (value < -50) {
      last_pv.path_depth = 0;
      return 0;
    }
    // The search reports only a move, so its key is looked up here; without it, LearnBook would
    // skip this position.
    for (int i = 0; i < considered; i++)
      if (c[i].move == tree->pv[1].path[1]) last_book_key = c[i].key;
    return 1;
  }

  // The random pick by weight.
  uint32_t r = Random32();
  // Discards up to 12 extra numbers depending on the clock: a reading of 2750 gives 27 % 13, so
  // one more draw.
  for (unsigned extra = (ReadClock() / 100) % 13; extra; extra--) r = Random32();
  float weights[MAX_CANDIDATES];
  // Percentages sort first, so c[0] tells whether they are in use. Those weights stay linear to
  // keep their ratios; otherwise squaring favours the better moves, turning 200 against 100 into 4
  // to 1.
  for (int i = 0; i < considered; i++)
    weights[i] = c[0].percent > 0 ? c[i].sortv : c[i].sortv * c[i].sortv;
  const int chosen = BookPickIndex(weights, considered, r, nullptr);
  const BookCandidate& pick = c[chosen];
  tree->pv[1].path[1] = pick.move;
  tree->pv[1].pathl = 1;
  tree->pv[1].path_depth = 0;
  Move reply = 0;
  if (tournament_mode != 1) {
    MakeMove(tree, 1, pick.move, wtm);
    // This reuses book_buffer, but pick refers to the candidate list and stays valid.
    reply = BookPonderMove(tree, 1 - wtm);
    UnmakeMove(tree, 1, pick.move, wtm);
    if (reply) {
      tree->pv[1].path[2] = reply;
      tree->pv[1].pathl = 2;
    }
  }
  last_book_key = pick.key;
  Print(128, "               book   0.0s    %3d%%   ", Percent(pick.played, total_played));
  Print(128, " %s", OutputMove(tree, pick.move, 1, wtm));
  const int marks = pick.status & book_accept_mask & ~0xE0;
  // Runs from the worst mark to the best and stops at the first match, so only one mark is
  // printed.
  for (const auto& [bit, text] : {std::pair{BOOK_BLUNDER, "??"}, std::pair{BOOK_BAD, "?"},
                                  std::pair{BOOK_EQUAL, "="}, std::pair{BOOK_GOOD, "!"},
                                  std::pair{BOOK_BRILLIANT, "!!"}})
    if (marks & bit) {
      Print(128, "%s", text);
      break;
    }
  // The reply belongs to the position after the pick, so the pick is made again while the reply's
  // text is produced.
  if (reply) {
    MakeMove(tree, 1, pick.move, wtm);
    Print(128, " %s", OutputMove(tree, reply, 2, 1 - wtm));
    UnmakeMove(tree, 1, pick.move, wtm);
  }
  Print(128, "\n");
  return 1;
}

// Staged move pickers: hash move, good captures, killers, the rest.
#include <cstdio>

#include "position/position.h"
#include "search/search.h"

namespace {

// A hash move already handed out sorts behind everything and is removed.
constexpr int kRemovedKey = -999999;

// Exchange key of a capture or evasion: the cheap victim-minus-attacker
// difference when the victim is worth more, else the exchange evaluator.
int ExchangeKey(const SearchTree* tree, Move move, int wtm) {
  const int victim = exchange_values[Captured(move)];
  const int attacker = exchange_values[Piece(move)];
  // An attacker worth less than its victim gains even if it is recaptured: with values 1 and 5 the
  // key is 4, and no exchange needs to be played out.
  if (attacker < victim) return victim - attacker;
  return Swap(tree, From(move), To(move), wtm);
}

// Stable insertion sort of moves by key, highest first: an entry moves left
// only past strictly smaller keys, so equal keys keep generation order.
void SortByKey(Move* moves, int* keys, int n) {
  for (int i = 1; i < n; i++) {
    const Move m = moves[i];
    const int k = keys[i];
    int j = i - 1;
    while (j >= 0 && keys[j] < k) {
      moves[j + 1] = moves[j];
      keys[j + 1] = keys[j];
      j--;
    }
    moves[j + 1] = m;
    keys[j + 1] = k;
  }
}

}  // namespace

// Each call puts one move in current_move[ply] and returns the phase it came from, or 0 when none
// is left. The phase must be PHASE_HASH_MOVE before the first call at a node. Each stage sets the
// phase to resume at before it tries its own moves, and falls through when it has none.
int NextMove(SearchTree* tree, int ply, int wtm) {
  NextStatus& ns = tree->next_status[ply];
  switch (ns.phase) {
    case PHASE_HASH_MOVE:
      ns.phase = PHASE_GENERATE_CAPTURES;
      if (tree->hash_move[ply]) {
        tree->current_move[ply] = tree->hash_move[ply];
        // A table move may come from another position with a matching entry, so it is checked
        // before use.
        if (ValidMove(tree, ply, wtm, tree->current_move[ply])) return PHASE_HASH_MOVE;
      }
      [[fallthrough]];
    case PHASE_GENERATE_CAPTURES: {
      ns.phase = PHASE_CAPTURES;
      Move* start = tree->last[ply - 1];
      tree->last[ply] = GenerateCaptures(tree, ply, wtm, start);
      const int n = static_cast<int>(tree->last[ply] - start);
      ns.remaining = 0;
      for (int i = 0; i < n; i++) {
        // The hash move was handed out already. Its entry is blanked and sorted last, and
        // hash_move is cleared as nothing further has to match it. A quiet hash move is not found
        // here and stays set for the killer tests.
        if (tree->hash_move[ply] && start[i] == tree->hash_move[ply]) {
          tree->sort_value[i] = kRemovedKey;
          start[i] = 0;
          tree->hash_move[ply] = 0;
          continue;
        }
        const int victim = exchange_values[Captured(start[i])];
        const int attacker = exchange_values[Piece(start[i])];
        if (attacker < victim) {
          tree->sort_value[i] = victim - attacker;
          // Only captures that do not lose material are counted. After sorting they are the first
          // entries: keys 4, 0 and -2 give 2, and the last capture waits for PHASE_REMAINING.
          ns.remaining++;
        } else {
          tree->sort_value[i] = Swap(tree, From(start[i]), To(start[i]), wtm);
          if (tree->sort_value[i] >= 0) ns.remaining++;
        }
      }
      SortByKey(start, tree->sort_value, n);
      ns.next = start;
    }
      [[fallthrough]];
    case PHASE_CAPTURES:
      if (ns.remaining > 0) {
        tree->current_move[ply] = *ns.next;
        *ns.next++ = 0;
        // The phase moves on with the last good capture, so the next call goes straight to the
        // killers.
        if (--ns.remaining == 0) ns.phase = PHASE_KILLER_1;
        return PHASE_CAPTURES;
      }
      ns.phase = PHASE_KILLER_1;
      [[fallthrough]];
    case PHASE_KILLER_1:
      ns.phase = PHASE_KILLER_2;
      if (tree->killers[ply][0] != tree->hash_move[ply] &&
          ValidMove(tree, ply, wtm, tree->killers[ply][0])) {
        tree->current_move[ply] = tree->killers[ply][0];
        return PHASE_KILLER_1;
      }
      [[fallthrough]];
    case PHASE_KILLER_2:
      ns.phase = PHASE_GENERATE_QUIET;
      if (tree->killers[ply][1] != tree->hash_move[ply] &&
          ValidMove(tree, ply, wtm, tree->killers[ply][1])) {
        tree->current_move[ply] = tree->killers[ply][1];
        return PHASE_KILLER_2;
      }
      [[fallthrough]];
    case PHASE_GENERATE_QUIET:
      // Quiet moves are appended behind the captures, so the list now holds both.
      tree->last[ply] = GenerateNonCaptures(tree, ply, wtm, tree->last[ply]);
      ns.phase = PHASE_REMAINING;
      // Going back to the start picks up the losing captures ahead of the quiet moves; captures
      // already handed out are zero and get skipped.
      ns.next = tree->last[ply - 1];
      [[fallthrough]];
    case PHASE_REMAINING:
      for (; ns.next < tree->last[ply]; ns.next++) {
        if (!*ns.next) continue;
        tree->current_move[ply] = *ns.next;
        *ns.next++ = 0;
        return PHASE_REMAINING;
      }
      return 0;
    default:
      // A bad phase is reported and then treated as having no moves left.
      Print(4095, "oops!  next_status.phase is bad! [normal %d]\n", ns.phase);
      return 0;
  }
}

// The counterpart of NextMove for a side in check, with the same return values. It has no killer
// or capture stages: after the hash move, all evasions come in one sorted run.
int NextEvasion(SearchTree* tree, int ply, int wtm) {
  NextStatus& ns = tree->next_status[ply];
  Move* start = tree->last[ply - 1];
  switch (ns.phase) {
    case PHASE_HASH_MOVE:
      // All legal replies first, so their number is known before any search.
      tree->last[ply] = GenerateCheckEvasions(tree, ply, wtm, start);
      if (tree->hash_move[ply]) {
        // Set before the search through the list: if the hash move is found, the next call starts
        // with sorting; if not, this call falls through to it.
        ns.phase = PHASE_EVASION_HASH;
        // A table move may belong to another position: hand it out only
        // when it is one of the evasions just generated.
        for (Move* m = start; m < tree->last[ply]; m++)
          if (*m == tree->hash_move[ply]) {
            tree->current_move[ply] = *m;
            return PHASE_HASH_MOVE;
          }
      }
      [[fallthrough]];
    case PHASE_EVASION_HASH: {
      ns.phase = PHASE_REMAINING;
      const int n = static_cast<int>(tree->last[ply] - start);
      for (int i = 0; i < n; i++) {
        if (tree->hash_move[ply] && start[i] == tree->hash_move[ply]) {
          tree->sort_value[i] = kRemovedKey;
          start[i] = 0;
        } else {
          tree->sort_value[i] = ExchangeKey(tree, start[i], wtm);
        }
      }
      SortByKey(start, tree->sort_value, n);
      ns.next = start;
    }
      [[fallthrough]];
    case PHASE_REMAINING:
      for (; ns.next < tree->last[ply]; ns.next++) {
        if (!*ns.next) continue;
        // Entries need no blanking here, since the list is walked only once.
        tree->current_move[ply] = *ns.next++;
        return PHASE_REMAINING;
      }
      return 0;
    default:
      std::printf("oops!  next_status.phase is bad! [evasion %d]\n", ns.phase);
      return 0;
  }
}

void Killer(SearchTree* tree, int ply, Move move) {
  // Captures have their own stage ahead of the killers and would only waste a slot.
  if (Captured(move) || Promote(move)) return;
  if (tree->killers[ply][0] == move) return;
  // The two slots stay different: with A and B stored, C gives C and A, while B again gives B and
  // A.
  tree->killers[ply][1] = tree->killers[ply][0];
  tree->killers[ply][0] = move;
}

// Command input: the raw buffer, line reading, the input check and the
// handling of lines that arrive during a search.
#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstring>

#include "interface/interface.h"
#include "platform/platform.h"
#include "position/position.h"

namespace {

constexpr size_t kInputBufferSize = 4352;
constexpr size_t kReadSize = 512;

// Raw input not yet handed out, always terminated; two bytes stay spare so a
// missing final line feed can be added.
struct InputBuffer {
  char text[kInputBufferSize];
  size_t length;
  int discarding;  // dropping the rest of a line too long for the buffer
  long discarded;  // bytes of it dropped so far
};
// Standard input and the command file each keep their own, so that lines of
// one are never handed out in the middle of (or glued onto) the other's.
InputBuffer stdin_buffer, file_buffer;
int input_ended;  // standard input is at its end, for good
// Whether the command file's lines may do what typed lines may: only when
// the line that opened it could. Kept for the lines still buffered after
// its end.
bool file_trusted;
bool line_trusted = true;  // of the last line handed out

// The command files read one after another since the input was last
// standard input: a chain that came back to one of them would never end.
FileIdentity input_chain[INPUT_FILE_DEPTH];
int chain_length;

void BackToStandardInput() {
  input_stream = stdin;
  chain_length = 0;
}

InputBuffer& Active() { return input_stream == stdin ? stdin_buffer : file_buffer; }

void ReportLongLine(size_t kept) {
  Print(4095, "ERROR!  input line too long, cut to %zu characters\n", kept);
}

// Hands out the first line of `b`, whose line feed is at `eol`.
void TakeLine(InputBuffer& b, char* eol, char* line, size_t size) {
  *eol = 0;
  if (char* cr = std::strchr(b.text, '\r')) *cr = ' ';
  const size_t length = static_cast<size_t>(eol - b.text);
  const size_t kept = std::min(length, size - 1);
  std::memcpy(line, b.text, kept);
  line[kept] = 0;
  const size_t rest = b.length - length - 1;
  std::memmove(b.text, eol + 1, rest + 1);
  b.length = rest;
  if (kept < length) ReportLongLine(kept);
}

// A full buffer without a line feed: hand out its start and drop the rest of
// the line as it arrives.
void TakeOverlongLine(InputBuffer& b, char* line, size_t size) {
  const size_t kept = std::min(b.length, size - 1);
  std::memcpy(line, b.text, kept);
  line[kept] = 0;
  b.text[0] = 0;
  b.length = 0;
  b.discarding = 1;
  b.discarded = 0;
  ReportLongLine(kept);
}

void Clear(InputBuffer& b) {
  b.text[0] = 0;
  b.length = 0;
  b.discarding = 0;
}

}  // namespace

int ReadInput() {
  InputBuffer& b = Active();
  const size_t room = kInputBufferSize - 2 - b.length;
  char* const at = b.text + b.length;
  long n = 0;
  if (!(input_stream == stdin && input_ended)) {
    n = PlatformRead(fileno(input_stream), at, std::min(room, kReadSize));
    if (n < 0 && input_stream != stdin) {
      // A command file that cannot be read (a directory, say) ends as if at
      // its end; standard input is still there.
      Print(4095, "ERROR!  command file is unreadable, back to standard input.\n");
      n = 0;
    }
    if (n < 0) {
      Print(4095, "ERROR!  input I/O stream is unreadable, exiting.\n");
      TavlinExit(1);
    }
  }
  if (n > 0) {
    size_t got = static_cast<size_t>(n);
    // A NUL would end the buffer's text early: binary bytes become blanks.
    std::replace(at, at + got, '\0', ' ');
    if (b.discarding) {
      char* eol = static_cast<char*>(std::memchr(at, '\n', got));
      b.discarded += static_cast<long>(got);
      // A command file's line that never ends is not followed to its end.
      if (!eol && input_stream != stdin && b.discarded > LINE_SKIP_LIMIT) {
        Print(4095, "ERROR!  command file line without an end, back to standard input.\n");
        Clear(b);
        std::fclose(input_stream);
        BackToStandardInput();
        return 0;
      }
      if (!eol) return 1;
      got -= static_cast<size_t>(eol + 1 - at);
      std::memmove(at, eol + 1, got);
      b.discarding = 0;
    }
    b.length += got;
    b.text[b.length] = 0;
    return 1;
  }
  // End of this stream: an unfinished last line is still its last line.
  if (b.discarding) {
    b.discarding = 0;
  } else if (b.length && b.text[b.length - 1] != '\n') {
    b.text[b.length++] = '\n';
    b.text[b.length] = 0;
  }
  if (input_stream != stdin) {
    std::fclose(input_stream);
    BackToStandardInput();
  } else {
    input_ended = 1;
  }
  return 0;
}

int Read(int wait, char* line, size_t size) {
  line[0] = 0;
  for (;;) {
    // What is left of a command file goes first, also after its end.
    if (char* eol = std::strchr(file_buffer.text, '\n')) {
      TakeLine(file_buffer, eol, line, size);
      line_trusted = file_trusted;
      return 1;
    }
    InputBuffer& b = Active();
    if (char* eol = std::strchr(b.text, '\n')) {
      TakeLine(b, eol, line, size);
      line_trusted = &b == &stdin_buffer || file_trusted;
      return 1;
    }
    if (b.length >= kInputBufferSize - 2) {
      TakeOverlongLine(b, line, size);
      line_trusted = &b == &stdin_buffer || file_trusted;
      return 1;
    }
    if (wait) {
      if (input_stream == stdin && input_ended) return -1;
      if (!ReadInput() && !std::strchr(file_buffer.text, '\n') &&
          !std::strchr(b.text, '\n'))
        return -1;
    } else {
      if (!CheckInput()) return 0;
      // The interface has gone: report it, so that the search stops.
      if (input_stream == stdin && input_ended) return -1;
      ReadInput();
      if (!std::strchr(file_buffer.text, '\n') && !std::strchr(b.text, '\n'))
        return input_stream == stdin && input_ended ? -1 : 0;
    }
  }
}

void SwitchInput(FILE* file, bool trusted) {
  if (input_stream != stdin) std::fclose(input_stream);
  Clear(file_buffer);
  if (file == stdin) {
    BackToStandardInput();
    return;
  }
  input_stream = file;
  file_trusted = trusted;
  if (chain_length < INPUT_FILE_DEPTH) input_chain[chain_length++] = PlatformFileIdentity(file);
}

bool LineTrusted() { return line_trusted; }

int InputChainLength() { return chain_length; }

bool InputChainHolds(FileIdentity file) {
  return FileIdentityListed(input_chain, chain_length, file);
}

void ReadClear() { Clear(file_buffer); }

int InputEnded() { return input_ended; }

int CheckInput() {
  // Piped input outside an interface is never polled: it cannot be meant to
  // interrupt a search.
  if (!xboard_mode && !ics_mode && !PlatformIsTerminal(0)) return 0;
  if (batch_mode) return 0;
  if (std::strchr(stdin_buffer.text, '\n') || std::strchr(file_buffer.text, '\n'))
    return 1;
  if (input_ended) return 1;
  return PlatformInputWaiting(0);
}

void WriteStatus(int time, uint64_t nodes, int unsearched) {
  std::printf("stat01: %d %" PRIu64 " %d %d %d\n", time, nodes, shared->iteration_depth,
              unsearched, shared->n_root_moves);
  std::fflush(stdout);
}

void Interrupt(int ply) {
  SharedState& s = *shared;
  if (s.puzzling) {
    // The short search that picks a ponder move just gives way.
    s.abort_search = 1;
  } else {
    for (;;) {
      const int got = Read(0, command_buffer, sizeof command_buffer);
      if (got == 0) break;
      if (got < 0) {
        // End of input: stop the search, the waiting read then reports it.
        command_buffer[0] = 0;
        s.abort_search = 1;
        input_status = INPUT_ABORT;
        break;
      }
      nargs = ReadParse(command_buffer, args, " \t;");
      if (nargs == 0) {
        Print(128, "ok.\n");
        break;
      }
      if (std::strcmp(args[0], ".")) {
        if (wtm)
          Print(128, "White(%d): %s\n", s.move_number, command_buffer);
        else
          Print(128, "Black(%d): %s\n", s.move_number - 1, command_buffer);
      }
      if (!std::strcmp(args[0], ".")) {
        s.elapsed_end = static_cast<int>(ReadClock());
        // Helpers merge their counts into tree0 and reorder the root list
        // under these locks.
        LockBlock(tree0);
        const uint64_t nodes = tree0->nodes_searched;
        UnlockBlock(tree0);
        int unsearched = 0;
        Lock(s.root_lock);
        for (int i = 0; i < s.n_root_moves; i++)
          if (!(s.root_moves[i].status & ROOT_SEARCHED)) unsearched++;
        Unlock(s.root_lock);
        if (xboard_mode) {
          WriteStatus(s.elapsed_end - s.elapsed_start, nodes, unsearched);
          break;
        }
        std::printf("time:%s ",
                    DisplayTime(static_cast<unsigned>(s.elapsed_end - s.elapsed_start)));
        std::printf("nodes:%" PRIu64 "\n", nodes);
        DisplayTreeState(tree0, 1, 0, ply);
        continue;
      }
      if (!std::strcmp(args[0], "mn")) {
        int number = 0;
        if (nargs == 2 && ReadNumber(args[1], "move number", 1, 10000, &number)) {
          s.move_number = number;
          Print(128, "move number set to %d\n", s.move_number);
        }
        continue;
      }
      if (!std::strcmp(args[0], "?")) {
        if (s.thinking) {
          s.time_abort = 1;
          s.abort_search = 1;
        }
        continue;
      }
      const int saved_move_number = s.move_number;
      if (!wtm && !analyze_mode) s.move_number--;
      option_trusted_line = LineTrusted();
      const int result = Option(tree0);
      s.move_number = saved_move_number;
      if (result == OPTION_BUSY || result == OPTION_ABORT) {
        if (s.thinking && result == OPTION_BUSY) {
          Print(128, "command not legal now.\n");
          continue;
        }
        s.abort_search = 1;
        input_status = INPUT_ABORT;
        break;
      }
      if (result == OPTION_HANDLED) continue;
      if (analyze_mode) {
        s.abort_search = 1;
        input_status = INPUT_ABORT;
        break;
      }
      if (result == OPTION_THINK) continue;
      if (s.pondering) {
        nargs = ReadParse(command_buffer, args, " \t;");
        const Move move = InputMove(tree0, args[0], 0, 1 - s.root_wtm, 1, 1);
        if (move && move == ponder_move) {
          predicted++;
          s.thinking = 1;
          SetPondering(0);
          input_status = INPUT_PREDICTED;
          s.opponent_end_time = static_cast<int>(ReadClock());
          s.start_time = s.opponent_end_time;
          Print(128, "predicted move made.\n");
          continue;
        }
        if (move) {
          input_status = INPUT_ABORT;
          s.abort_search = 1;
          break;
        }
        if (!std::strcmp(args[0], "SP")) {
          s.abort_search = 1;
          break;
        }
        Print(4095, "Illegal move: %s\n", args[0]);
        continue;
      }
      Print(4095, "unrecognized/illegal command: %s\n", args[0]);
    }
  }
  if (log_file) std::fflush(log_file);
}

namespace {

// One line of the progress display, bounded.
struct TreeText {
  char text[2048] = "";
  size_t length = 0;
  void operator()(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (length + 1 >= sizeof text) return;
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(text + length, sizeof text - length, format, ap);
    va_end(ap);
    if (n > 0) length = std::min(sizeof text - 1, length + static_cast<size_t>(n));
  }
};

}  // namespace

void DisplayTreeState(SearchTree* tree, int sply, int spos, int maxply) {
  const SharedState& s = *shared;
  TreeText text;
  auto& append = text;
  maxply = std::min(maxply, MAXPLY - 1);
  if (sply == 1) {
    int unsearched = 0;
    for (int i = 0; i < s.n_root_moves; i++)
      if (!(s.root_moves[i].status & ROOT_SEARCHED)) unsearched++;
    append("%d:%d/%d  ", 1, unsearched, s.n_root_moves);
  } else {
    for (int i = 6; i < spos && text.length < 200; i++) append(" ");
    append("[p%2d] ", tree->thread_id);
  }
  size_t remembered = text.length;
  for (int p = std::max(2, sply); p <= maxply; p++) {
    const Move* begin = tree->last[p - 1];
    const Move* end = tree->last[p];
    int moves = 0, size = 0;
    if (begin && end && end >= begin) {
      size = static_cast<int>(end - begin);
      moves = static_cast<int>(std::count_if(begin, end, [](Move m) { return m != 0; }));
    }
    append("%d:%d/%d  ", p, moves, size);
    if (p % 8 == 0) append("\n");
    if (tree->helper_count > 1 && p == tree->split_ply) {
      remembered = text.length;
      break;
    }
    if (sply > 1) break;
  }
  std::printf("%s\n", text.text);
  if (sply == 1 && tree->helper_count) {
    for (int t = 0; t < s.max_threads && t < MAX_THREADS; t++)
      if (tree->helpers[t])
        DisplayTreeState(tree->helpers[t], tree->split_ply + 1,
                         static_cast<int>(remembered), maxply);
  }
}

int StrCnt(const char* text, char c) {
  int count = 0;
  for (; *text; text++) count += *text == c;
  return count;
}

// Only a real console gets the sequences: pipes and files stay plain text.
const char* Reverse() {
  return ansi && PlatformIsTerminal(1) ? PlatformReverseVideo() : "";
}
const char* Normal() {
  return ansi && PlatformIsTerminal(1) ? PlatformNormalVideo() : "";
}

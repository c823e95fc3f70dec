#include "uci/go.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/board.h"
#include "core/output.h"
#include "core/search.h"
#include "core/textutil.h"
#include "core/timeman.h"
#include "play/openingvar.h"
#include "uci/adaptiveplay.h"
#include "uci/options.h"
#include "uci/silentsearch.h"
#include "uci/state.h"
#include "uci/tracker.h"

namespace {

using Clock = std::chrono::steady_clock;

// The started flag of the worker that runs (or ran last). Not on
// startGoWorker's stack: the worker wakes it after the store that lets it
// return.
std::atomic<bool> gWorkerStarted{false};

// The go words, read one at a time, with a word pushed back when a number
// word stops in the middle of it (as a stream extraction would).
class GoWords {
 public:
  explicit GoWords(std::istream& in) : in_(in) {}

  bool next(std::string& word) {
    if (!pending_.empty()) {
      word = std::move(pending_);
      pending_.clear();
      return true;
    }
    return static_cast<bool>(in_ >> word);
  }
  void pushBack(std::string word) { pending_ = std::move(word); }

  enum class Number { Missing, Invalid, Read };

  // A number like a stream extraction reads it: sign and digits at the
  // start of the next word; saturates instead of failing on overflow.
  Number number(std::int64_t& value) {
    std::string word;
    if (!next(word)) return Number::Missing;
    std::size_t i = (word[0] == '+' || word[0] == '-') ? 1 : 0;
    const std::size_t digitsStart = i;
    while (i < word.size() && std::isdigit(static_cast<unsigned char>(word[i]))) ++i;
    if (i == digitsStart) return Number::Invalid;
    value = parseInt64Saturating(std::string_view(word).substr(0, i));
    if (i < word.size()) pushBack(word.substr(i));
    return Number::Read;
  }

 private:
  std::istream& in_;
  std::string pending_;
};

bool isGoWord(const std::string& w) {
  static const char* const kWords[] = {"wtime", "btime",    "winc", "binc",     "movestogo", "depth",
                                       "nodes", "movetime", "mate", "infinite", "ponder",    "searchmoves"};
  for (const char* k : kWords)
    if (w == k) return true;
  return false;
}

std::int32_t toInt32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

std::int64_t ownClock(const SearchLimits& l, const Position& pos) {
  return pos.sideToMove == White ? l.wtime : l.btime;
}

// Takes the time spent before the search (the tracker's analysis) off the
// limits.
void deductElapsed(SearchLimits& l, Clock::time_point t0) {
  const std::int64_t elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  if (l.moveTimeMs > 0) l.moveTimeMs = std::max<std::int64_t>(1, l.moveTimeMs - elapsed);
  if (l.defaultTimeMs > 0) l.defaultTimeMs = toInt32(std::max<std::int64_t>(1, l.defaultTimeMs - elapsed));
  std::int64_t& clock = gCurrentPosition.sideToMove == White ? l.wtime : l.btime;
  if (clock >= 0) clock = std::max<std::int64_t>(0, clock - elapsed);
}

void replacePlayedLine(SearchResult& result, const PvLine& line) {
  result.bestMove = line.move;
  result.score = line.score;
  result.pv = line.pv;
}

// The opening variation outside Adaptive mode: perhaps a near-equal line,
// then the closing line for what is played.
std::string playOpeningVariation(SearchResult& result) {
  std::string text;
  const double x = uniformDraw(gRng);
  const std::size_t k = chooseOpeningVariation(gCurrentPosition, result, x);
  if (k > 0 && k < result.lines.size()) {
    const PvLine line = result.lines[k];
    text += "info string opening near-equal loss " + std::to_string(result.lines[0].score - line.score) +
            " cp selected " + moveToUci(line.move) + "\n";
    replacePlayedLine(result, line);
  }
  text += formatClosingLine(result);
  return text;
}

}  // namespace

GoTask parseGoRequest(std::istream& args) {
  GoTask task;
  SearchLimits& l = task.limits;
  l.stopFlag = &gUciStopFlag;
  // Words that end the search by themselves; the clocks count below, and only
  // the clock of the side to move does.
  bool bounded = false;
  std::int64_t mateMoves = 0;

  GoWords words(args);
  std::string word;
  bool reading = true;
  while (reading && words.next(word)) {
    // Number words: one without its number (at the end of the line) is
    // ignored; one followed by no number gives 0. Either ends the reading.
    // True when the row applies.
    auto readNumber = [&](std::int64_t& field) {
      const GoWords::Number r = words.number(field);
      if (r == GoWords::Number::Invalid) field = 0;
      if (r != GoWords::Number::Read) reading = false;
      return r != GoWords::Number::Missing;
    };
    std::int64_t v = 0;
    if (word == "wtime" || word == "btime") {
      std::int64_t& clock = word == "wtime" ? l.wtime : l.btime;
      if (readNumber(clock)) clock = std::max<std::int64_t>(clock, 0);
    } else if (word == "winc") {
      readNumber(l.winc);
    } else if (word == "binc") {
      readNumber(l.binc);
    } else if (word == "movestogo") {
      if (readNumber(v)) l.movesToGo = toInt32(v);
    } else if (word == "depth") {
      if (readNumber(v)) {
        l.depth = toInt32(v);
        bounded = true;
      }
    } else if (word == "nodes") {
      if (readNumber(v)) {
        l.nodes = v < 2 ? 1 : static_cast<std::uint64_t>(v);
        bounded = true;
      }
    } else if (word == "movetime") {
      if (readNumber(v)) {
        l.moveTimeMs = std::max<std::int64_t>(v, 1);
        bounded = true;
      }
    } else if (word == "mate") {
      // A mate in N moves lies within 2N - 1 plies; "mate 0" bounds nothing.
      if (readNumber(v)) mateMoves = std::max<std::int64_t>(v, 0);
    } else if (word == "infinite") {
      l.infinite = true;
    } else if (word == "ponder") {
      task.ponder = true;
      l.infinite = true;
    } else if (word == "searchmoves") {
      l.hasSearchMoves = true;
      std::string m;
      while (words.next(m)) {
        if (isGoWord(m)) {
          words.pushBack(m);
          break;
        }
        const Move move = gCurrentPosition.parseMove(m);
        if (move == 0) {
          writeLine("info string ignored illegal searchmove " + m);
        } else if (std::find(l.searchMoves.begin(), l.searchMoves.end(), move) == l.searchMoves.end()) {
          l.searchMoves.push_back(move);
        }
      }
    }
  }

  const UciOption* multiPv = findOption("MultiPV");
  l.multiPv = std::clamp(multiPv != nullptr ? parseIntSaturating(multiPv->value) : 1, 1, kMaxMultiPv);
  // The adaptive choice picks among every line the search can give.
  if (gAdaptiveEnabled) l.multiPv = kMaxMultiPv;
  if (mateMoves > 0) {
    l.depth = toInt32(std::min<std::int64_t>(l.depth, 2 * std::min<std::int64_t>(mateMoves, kMaxDepth) - 1));
    bounded = true;
  }
  if (ownClock(l, gCurrentPosition) >= 0) bounded = true;
  // Whatever the words, a search that is not infinite ends by itself.
  l.defaultTimeMs = (l.infinite || bounded) ? 0 : (gAdaptiveEnabled ? kAdaptiveDefaultThinkMs : kDefaultThinkMs);
  l.moveOverheadMs = gMoveOverheadMs;
  if (l.depth < 1) l.depth = 1;

  const bool hasTime = l.moveTimeMs > 0 || l.defaultTimeMs > 0 || ownClock(l, gCurrentPosition) >= 0;
  if (!l.infinite && !l.hasSearchMoves && hasTime) {
    const bool early = gCurrentPosition.fullmoveNumber <= 4;
    const UciOption* limit = findOption("UCI_LimitStrength");
    if (gAdaptiveEnabled) {
      l.openingChoice = early;
    } else if (early && l.multiPv == 1 && (limit == nullptr || limit->value != "true")) {
      l.openingChoice = true;
      l.multiPv = 3;
    }
  }
  return task;
}

GoTask takeGoRequest(std::istream& args) {
  // A running search of any kind gives its "bestmove" first.
  stopAndWaitForWorker();
  const bool prepare = gPreparePending;
  gPreparePending = false;
  gUciStopFlag.store(false, std::memory_order_release);
  GoTask task = parseGoRequest(args);
  task.prepare = prepare;
  return task;
}

void startGoWorker(GoTask task) {
  gWorkerStarted.store(false, std::memory_order_relaxed);
  task.started = &gWorkerStarted;
  const bool prepare = task.prepare;
  std::function<void()> ended = task.ended;
  try {
    gSearchThread = EngineThread(goWorker, std::move(task));
  } catch (const std::system_error&) {
    writeLine("info string cannot start the search thread");
    if (!prepare) writeLine("bestmove 0000");
    if (ended) ended();
    return;
  }
  gWorkerStarted.wait(false, std::memory_order_acquire);
}

void goWorker(GoTask task) {
  task.started->store(true, std::memory_order_release);
  task.started->notify_all();
  const Clock::time_point t0 = Clock::now();
  SearchLimits& limits = task.limits;
  // A position left half-built by a failed FEN is never searched.
  const bool searchable = gCurrentPosition.isConsistent();
  // The silent searches run on this thread alone; only a main search with
  // helpers starts more, and it tells the watch itself.
  if (task.threadsWatch && (task.prepare || !searchable || effectiveThreadCount() <= 1)) task.threadsWatch(true);

  // Seam: the live-performance tracker's analysis (only with Adaptive or
  // LivePerformance on; it checks that itself).
  runPerformanceAnalysis(limits, gCurrentPosition.sideToMove, task.ponder);
  deductElapsed(limits, t0);

  if (task.prepare) {
    // Seam: the silent preparation search of "performance prepare"; the
    // caller gets its answer also when nothing could be searched.
    const int depth = searchable ? runPerformancePrepare(limits) : 0;
    writeLines("info string performance prepared depth " + std::to_string(depth) + "\n", task.ended);
    return;
  }

  SearchResult result;
  if (searchable) {
    limits.threadsWatch = std::move(task.threadsWatch);
    result = searchPosition(gCurrentPosition, limits, gGameKeyHistory, *gOutputStream);
    storeSearchResultForPerformance(result);
  }

  // A search without an end of its own may still end early (a strength node
  // limit, no legal move); "bestmove" must wait for "stop" or "ponderhit".
  if (limits.infinite) gUciStopFlag.wait(false, std::memory_order_acquire);

  std::lock_guard<std::mutex> lock(gOutputMutex);
  std::string text;
  if (adaptivePathApplies(result)) {
    // Seam: the adaptive choice of the played line.
    text = playAdaptiveLine(gCurrentPosition, gGameKeyHistory, result, gRng);
  } else if (result.bestMove != 0 && limits.openingChoice) {
    text = playOpeningVariation(result);
  }
  text += "bestmove " + (result.bestMove != 0 ? moveToUci(result.bestMove) : std::string("0000")) + "\n";
  // Over before its answer is out: a command sent after it finds no search.
  if (task.ended) task.ended();
  *gOutputStream << text;
  gOutputStream->flush();
  noteWriteOutcome(*gOutputStream);
}

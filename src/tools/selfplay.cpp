/*
 * Plays one game between two bots in this process by searching the current position, writing the
 * move to the transcript and applying it, until the search returns no move or the ply limit is
 * reached. Both bots share the same engine settings, so the mover's style and Elo handicap are put
 * in force before every search. Transcript sends each line to the output and to the optional log;
 * log errors are checked after the header and again at the close.
 */
#include "tools/selfplay.h"

#include <ostream>
#include <vector>

#include "core/board.h"
#include "core/fileio.h"
#include "core/output.h"
#include "core/search.h"
#include "core/weights.h"
#include "play/strength.h"
#include "play/style.h"

namespace {

constexpr int kLogFailed = 3;

// Every line goes out at once, and into the log when there is one: a log
// that cannot be written shows before the first move.
class Transcript {
 public:
  // An empty path means no log. False when the log cannot be created.
  bool openLog(const std::string& path) {
    if (path.empty()) return true;
    // Set before the open, so that logFailed and closeLog consult the file from here on; without a
    // path both report success.
    logging_ = true;
    return log_.open(path, true);
  }
  void line(const std::string& text) {
    writeLine(text);
    if (logging_) log_.write(text + "\n");
  }
  bool logFailed() const { return logging_ && !log_.ok(); }
  // False when any line of the log could not be written.
  bool closeLog() { return !logging_ || log_.close(); }

 private:
  OutputFile log_;
  bool logging_ = false;
};

std::string botLine(const char* label, const std::string& id, const StyleProfile& style) {
  return std::string(label) + id + "  (" + style.name + ", level " + std::to_string(style.level) + ")";
}

}  // namespace

int runSelfPlay(const std::string& whiteBot, const std::string& blackBot, int maxPlies, int depth,
                const std::string& logPath) {
  Position start;
  start.setFromFen(kStartFen);
  return runSelfPlayFrom(start, whiteBot, blackBot, maxPlies, depth, logPath);
}

int runSelfPlayFrom(const Position& start, const std::string& whiteBot, const std::string& blackBot, int maxPlies,
                    int depth, const std::string& logPath) {
  // A null style means the id names none. Both are checked before the log is opened, so a wrong id
  // does not touch the log file.
  const StyleProfile* whiteStyle = styleFromBotId(whiteBot);
  const StyleProfile* blackStyle = styleFromBotId(blackBot);
  if (!whiteStyle || !blackStyle) {
    writeLine("unknown bot id: " + whiteBot + " / " + blackBot);
    return 2;
  }

  Position pos = start;

  Transcript t;
  const auto cannotWrite = [&] {
    writeLine("cannot write " + logPath);
    return kLogFailed;
  };
  if (!t.openLog(logPath)) return cannotWrite();
  t.line("mode       : built-in self play (in process)");
  t.line(botLine("Bot weiss  : ", whiteBot, *whiteStyle));
  t.line(botLine("Bot schwarz: ", blackBot, *blackStyle));
  t.line("Modus      : depth " + std::to_string(depth));
  t.line("");
  // Checked before the first search, so that a log already failing does not cost a whole game.
  if (t.logFailed()) return cannotWrite();

  // Stays in force when the loop runs out of plies; the loop's only early exit replaces it.
  std::string status = "move limit reached";
  std::int32_t lastScore = 0;
  std::string moves;
  // The search writes its own output into this buffer, which keeps it out of the transcript.
  NullBuffer discard;
  std::ostream searchOutput(&discard);
  const std::vector<std::uint64_t> noGameKeys;

  for (int ply = 0; ply < maxPlies; ++ply) {
    const bool whiteMoves = pos.sideToMove == White;
    const std::string& bot = whiteMoves ? whiteBot : blackBot;
    applyStyle((whiteMoves ? whiteStyle : blackStyle)->id);
    applyEloHandicap(eloFromBotId(bot, kMaxElo));

    SearchLimits limits;
    limits.depth = depth;
    limits.multiPv = 1;
    limits.moveOverheadMs = 50;
    const SearchResult result = searchPosition(pos, limits, noGameKeys, searchOutput);
    if (result.bestMove == 0) {
      status = "mate or stalemate";
      // ply counts the moves already applied, as the side to move found none: a mate found at ply
      // 7 means seven plies were played.
      t.line("game over after " + std::to_string(ply) + " plies (" + status + ")");
      break;
    }
    lastScore = result.score;
    const std::string move = moveToUci(result.bestMove);
    if (!moves.empty()) moves += ' ';
    moves += move;
    // Plies 0 and 1 are both move 1, ply 2 starts move 2. The count starts at the given position,
    // so with Black to move there the first line reads "1. b".
    t.line(std::to_string(ply / 2 + 1) + ". " + (whiteMoves ? "w" : "b") + " " + move + "   score " +
           std::to_string(result.score) + " cp   depth " + std::to_string(result.depth));
    pos.applyMove(result.bestMove);
  }

  t.line("");
  t.line("moves (UCI): " + moves);
  t.line("status: " + status);
  t.line("last score: " + std::to_string(lastScore) + " cp");

  int code = 0;
  // A write that failed during the game is reported here, after the full transcript has gone to
  // the output.
  if (!t.closeLog()) {
    code = cannotWrite();
  } else if (!logPath.empty()) {
    writeLine("");
    writeLine("log: " + logPath);
  }

  // Reached after a failed log as well; the earlier returns need no reset because no style has
  // been applied by then.
  resetWeights();
  return code;
}

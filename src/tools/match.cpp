/*
 * Plays the engine against an external UCI opponent over a series of levels and looks for the
 * strength at which the score is 50 %. runMatch sets up our weights, starts the opponent and opens
 * the log; then it alternates between playLevel, which plays the games, and stepWalk, which
 * records the result and picks the next Elo or time per move. The walk is a plain value that the
 * summary reads at the end. Early exits have their own codes, and once the opponent has been
 * started the ways out go through its stop.
 */
#include "tools/match.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "core/fileio.h"
#include "core/output.h"
#include "core/search.h"
#include "core/thread.h"
#include "core/weights.h"
#include "play/strength.h"
#include "play/style.h"
#include "tools/matchgame.h"
#include "tools/opponent.h"

namespace {

using Clock = std::chrono::steady_clock;

// The lowest Elo at which the usual opponent accepts a strength limit;
// below it only its time per move can go down.
constexpr std::int32_t kOpponentMinElo = 1320;
// The floor for halving the opponent's time. The mode line in runMatch spells out 30 ms as text,
// so a new value has to be entered there too.
constexpr std::int32_t kOpponentMinMs = 30;
// Exit codes of runMatch: 1 for lost standard output, 2 for an unknown bot, 3 when the opponent
// cannot start, 4 and 5 for no answer to "uci" and "isready", 6 for the log and 7 for an opponent
// that exited. A new failure needs a number of its own.
constexpr int kLogFailed = 6;
const std::string kRule(65, '=');

// Elo and time steps are computed in 64 bits and brought back here, since settings near the 32-bit
// limits would overflow a plain int addition, which is undefined behaviour.
std::int32_t clampToInt32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// snprintf cuts the result at 255 characters, so this is meant for short lines of numbers; paths
// and names are joined as strings or streamed instead. The format arrives as a plain pointer, so
// its placeholders have to be matched to the argument types by hand.
std::string formatted(const char* format, auto... values) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return buffer;
}

constexpr int kOpponentExited = 7;
const char* const kOpponentExitedLine = "match: opponent engine exited";

// "uci" until "uciok", echoing the opponent's name.
OpponentReply handshakeUci(OpponentEngine& engine, std::ostream& out) {
  engine.send("uci");
  std::string line;
  // The deadline is one point in time fixed before the wait, so a chatty opponent does not extend
  // it with each line.
  return engine.waitFor(line, Clock::now() + std::chrono::milliseconds(gOpponentTimeouts.uciOkMs),
                        [&out](const std::string& text) {
                          if (text.rfind("id name", 0) == 0) out << "   " << text << "\n";
                          return text == "uciok";
                        });
}

// Ends the match early: the line, the opponent killed, the exit code.
int abandon(OpponentEngine& engine, std::ostream& out, const std::string& line, int code) {
  // The line is flushed before the stop, so the reason is visible while the opponent is being
  // ended. The call also follows a failed start, so stop has to cope with an engine that never
  // ran.
  out << line << "\n" << std::flush;
  engine.stop();
  return code;
}

// A handshake wait that brought no answer: an opponent that exited is
// reported as such, a silent or flooding one with the wait's own line.
int unanswered(OpponentEngine& engine, std::ostream& out, OpponentReply reply, const char* silentLine, int silentCode) {
  if (reply == OpponentReply::Exited) return abandon(engine, out, kOpponentExitedLine, kOpponentExited);
  return abandon(engine, out, silentLine, silentCode);
}

// Standard output's reader has gone. The other tools die of SIGPIPE at
// their first write after that; the match ignores the signal for its
// opponent's pipe, so it dies of it here, once the opponent is ended and the
// log closed. Where the signal was ignored or blocked when the match began,
// the write is a failure like any other: exit 1 with the lost-output line.
int endForClosedConsole(const struct sigaction& inherited) {
  // The handler has to be put back to the default first, because the signal is ignored at this
  // point and raise would do nothing. If it is blocked, raise returns and the lines below give the
  // exit code.
  if (inherited.sa_handler == SIG_DFL) {
    ::signal(SIGPIPE, SIG_DFL);
    ::raise(SIGPIPE);
  }
  std::cerr << "cannot write standard output\n" << std::flush;
  return 1;
}

}  // namespace

MatchWalk startWalk(const MatchSettings& settings) {
  MatchWalk walk;
  walk.elo = settings.startElo;
  // A fixed opponent time wins over our own: with 200 ms for the opponent and 1000 ms for us the
  // walk starts at 200, without it at 1000.
  walk.opponentTime = settings.opponentMs > 0 ? settings.opponentMs : settings.msPerMove;
  return walk;
}

// Records the level just played, then moves one axis at a time: Elo first, and the opponent's time
// once Elo cannot go lower. False means the walk is over; the result is stored before that is
// decided, so the summary includes the last level.
bool stepWalk(MatchWalk& walk, const MatchSettings& s, bool won) {
  if (won) {
    walk.wonElo = walk.elo;
    walk.wonMs = walk.opponentTime;
    walk.anyWon = true;
  } else {
    walk.lostElo = walk.elo;
    walk.lostMs = walk.opponentTime;
    walk.anyLost = true;
  }
  ++walk.levels;
  if (walk.levels >= s.maxLevels) return false;

  // The ladder climbs after a loss as well as after a win and leaves the time alone. On the last
  // call elo may lie above maxElo, which does no harm because the summary reads the won and lost
  // fields.
  if (s.ascending) {
    walk.elo = clampToInt32(std::int64_t{walk.elo} + s.eloStep);
    return walk.elo <= s.maxElo;
  }

  // The 50 % point is bracketed at one Elo by two times within a factor 2.
  if (walk.anyWon && walk.anyLost && walk.wonElo == walk.lostElo &&
      std::int64_t{walk.lostMs} <= 2 * std::int64_t{walk.wonMs})
    return false;
  // With a fixed time the time axis is closed: a win moves to a higher Elo at once, and a loss at
  // the lowest Elo ends the walk.
  const bool fixedTime = s.opponentMs > 0;
  std::int32_t nextElo = walk.elo;
  std::int32_t nextMs = walk.opponentTime;
  // The bracket test above needs a win and a loss at the same Elo. With wins at 2250 and losses at
  // 2300, step 50 and full time, the walk goes back and forth between the two until maxLevels ends
  // it.
  if (won && (walk.opponentTime >= s.msPerMove || fixedTime)) {
    if (walk.elo >= s.maxElo) return false;
    nextElo = clampToInt32(std::min<std::int64_t>(std::int64_t{walk.elo} + s.eloStep, s.maxElo));
  } else if (won) {
    // The time had been cut: give half of it back.
    nextMs = clampToInt32(std::min<std::int64_t>(2 * std::int64_t{walk.opponentTime}, s.msPerMove));
  } else if (walk.elo > kOpponentMinElo) {
    // The last step down is shortened to land on the limit: 1340 with step 50 gives 1320, not
    // 1290. A start below the limit does not come here and goes straight to cutting the time.
    nextElo = clampToInt32(std::max<std::int64_t>(std::int64_t{walk.elo} - s.eloStep, kOpponentMinElo));
  } else {
    if (fixedTime || walk.opponentTime <= kOpponentMinMs) return false;
    // Times under 60 ms go to the floor directly, since half of 50 would be 25. From 60 upwards
    // the half is at least 30.
    nextMs = walk.opponentTime < 2 * kOpponentMinMs ? kOpponentMinMs : walk.opponentTime / 2;
  }
  // A step that changes nothing, such as an Elo step of 0, would repeat the same level until
  // maxLevels.
  if (nextElo == walk.elo && nextMs == walk.opponentTime) return false;
  walk.elo = nextElo;
  walk.opponentTime = nextMs;
  return true;
}

std::string matchLogName(const MatchSettings& s) {
  // Separators and colons in the bot id become underscores so that it stays one file name; logDir
  // is used as given. Bot v2800-ausgeglichen from 2300 to 2800 at 1000 ms gives
  // match-v2800-ausgeglichen-2300-2800-1000ms.pgn.
  std::string bot = s.ourBot;
  std::replace_if(
      bot.begin(), bot.end(), [](char c) { return c == '\\' || c == '/' || c == ':'; }, '_');
  return s.logDir + "/match-" + bot + "-" + std::to_string(s.startElo) + "-" + std::to_string(s.maxElo) + "-" +
         std::to_string(s.msPerMove) + "ms.pgn";
}

std::string matchSummary(const MatchSettings& s, const MatchWalk& walk, std::int32_t wins, std::int32_t draws,
                         std::int32_t losses, std::int32_t games, double minutes) {
  // Draws count half: +6 =3 -1 gives 7.5 / 10 = 0.75. The lower bound of 1 avoids a division by
  // zero when no game was finished.
  const double score = (wins + draws / 2.0) / std::max(games, 1);
  std::string text = "\n" + kRule + "\n";
  text += formatted(" overall: +%d =%d -%d   %d games   score %.1f %%\n", wins, draws, losses, games, 100.0 * score);
  if (games >= 1) {
    double elo = 0;
    double margin = 0;
    // At a score of 0 or 1 the logarithm and the margin have no finite value, so both stay 0.
    // Otherwise 0.75 gives about +191 Elo, and an even score over 100 games gives a margin of
    // about 68, which four times the games would halve.
    if (score > 0 && score < 1) {
      // + 0.0 turns the -0 of an even score into +0 for "%+.0f".
      elo = -400.0 * std::log10(1.0 / score - 1.0) + 0.0;
      margin = 340.48687381214944 * std::sqrt(score * (1 - score) / games) / (score * (1 - score));
    }
    const double perMinute = minutes > 0 ? games / minutes : 0.0;
    text += formatted(" verdict: %+.0f Elo vs 50 %% (95 %% confidence +/- %.0f)   in %.1f min   (%.1f games/min)\n",
                      elo, margin, minutes, perMinute);
  }
  // The order of the branches matters: the first needs a win and a loss at one Elo and reports a
  // range of times, the second covers two different Elos, and the rest have results on one side or
  // none.
  if (walk.anyWon && walk.anyLost && walk.wonElo == walk.lostElo) {
    text += formatted(" SPOT: 50 %% against SF Elo %d with %d .. %d ms/move (we play %d ms)\n", walk.wonElo, walk.wonMs,
                      walk.lostMs, s.msPerMove);
  } else if (walk.anyWon && walk.anyLost) {
    text += formatted(" SPOT: 50 %% lies between SF Elo %d and %d (we play %d ms/move)\n", walk.wonElo, walk.lostElo,
                      s.msPerMove);
  } else if (walk.anyWon) {
    text += formatted(" Tobrak beat every reference (up to SF Elo %d with %d ms/move)\n", walk.wonElo, walk.wonMs);
  } else if (walk.anyLost) {
    text += formatted(" Tobrak is weaker than the weakest reference: SF Elo %d with %d ms/move\n", walk.lostElo,
                      walk.lostMs);
    // The hint fits when the walk itself cut the time down to the floor; with a time fixed by the
    // user that axis was not searched.
    if (s.opponentMs == 0 && walk.lostMs <= kOpponentMinMs)
      text += formatted(
          "  (opponent time axis exhausted at %d ms - a weaker opponent engine would be\n"
          "  needed to measure further down)\n",
          kOpponentMinMs);
  } else {
    text += " no level was played\n";
  }
  text += formatted(" (%d levels, step %d, %d games per level, opponent Elo range %d..%d)\n", walk.levels, s.eloStep,
                    s.gamesPerLevel, s.startElo, s.maxElo);
  text += kRule + "\n";
  return text;
}

int runMatch(const MatchSettings& s) {
  std::ostream& out = std::cout;

  // Checked before anything is changed or started, since the style found here is needed for the
  // weights.
  const StyleProfile* style = styleFromBotId(s.ourBot);
  if (style == nullptr) {
    out << "match: unknown bot id '" << s.ourBot << "' (see --list-bots)\n" << std::flush;
    return 2;
  }
  const int ourElo = eloFromBotId(s.ourBot, kMaxElo);
  // The order sets the priority: the style first, then the Elo handicap, then the weights file,
  // whose values replace what was set before. A file that fails to load prints a line and the
  // match goes on.
  applyStyle(style->id);
  applyEloHandicap(ourElo);
  if (!s.weightsFile.empty()) {
    std::string message;
    if (loadWeightsFile(s.weightsFile, &message))
      out << "   weights : " << s.weightsFile << " (loaded over the style)\n";
    else
      out << "match: cannot load weights file " << s.weightsFile << " (" << message << ")\n";
  }

  out << kRule << "\n Tobrak match\n";
  out << "   us      : " << s.ourBot << "  (style '" << style->id << "', Elo profile " << ourElo << ")\n";
  out << "   opponent: " << s.opponentPath << "\n";
  out << "   levels  : start " << s.startElo << ", step " << s.eloStep << ", " << s.gamesPerLevel << " games/level, "
      << s.msPerMove << " ms/move";
  if (s.opponentMs > 0) out << " (opponent " << s.opponentMs << " ms)";
  out << "\n";
  if (s.ascending)
    out << "   mode    : ascending ladder up to Elo " << s.maxElo << "\n";
  else if (s.opponentMs < 1)
    out << "   mode    : spot search - Elo first, then opponent time down to 30 ms, at most " << s.maxLevels
        << " levels, hopeless levels aborted early\n";
  else
    out << "   mode    : single level (opponent time fixed at " << s.opponentMs << " ms), at most " << s.maxLevels
        << " levels\n";
  out << kRule << "\n" << std::flush;

  // Before the opponent's start ignores it.
  struct sigaction inherited {};
  ::sigaction(SIGPIPE, nullptr, &inherited);
  // A local object, so the returns below stop it through abandon or the call after the loop.
  OpponentEngine engine;
  if (!engine.start(s.opponentPath))
    return abandon(engine, out, "match: cannot start opponent engine '" + s.opponentPath + "'", 3);
  const OpponentReply uci = handshakeUci(engine, out);
  if (uci != OpponentReply::Received) return unanswered(engine, out, uci, "match: opponent did not answer 'uci'", 4);
  // Options go out after "uciok", as UCI requires, and before "isready", so that "readyok"
  // confirms they have been processed before the first game.
  engine.send("setoption name Threads value 1");
  engine.send("setoption name Hash value 64");
  engine.send("setoption name Move Overhead value 30");
  gThreadsSetting = std::clamp(s.ourThreads, 0, kMaxThreads);
  engine.send("isready");
  const OpponentReply ready = engine.waitReadyOk();
  if (ready != OpponentReply::Received)
    return unanswered(engine, out, ready, "match: opponent did not answer 'isready'", 5);

  // A log that cannot be written ends the match before its first game; a
  // missing log directory is made.
  const std::string logName = matchLogName(s);
  OutputFile pgn;
  pgn.open(logName, true);
  pgn.write(pgnTag("Event", "Tobrak vs opponent") + "\n" + pgnTag("Site", "local") + "\n" + pgnTag("Date", "local") +
            "\n" + pgnTag("TimeControl", std::to_string(s.msPerMove) + " ms/move") + "\n" + pgnTag("OurBot", s.ourBot) +
            "\n" + pgnTag("Opponent", s.opponentPath) + "\n\n");
  // One test covers the opening and the header write.
  if (!pgn.ok()) return abandon(engine, out, "match: cannot write " + logName, kLogFailed);

  const std::int64_t startNs = monotonicNs();
  MatchWalk walk = startWalk(s);
  std::int32_t wins = 0;
  std::int32_t draws = 0;
  std::int32_t losses = 0;
  std::int32_t games = 0;
  // Hands playLevel pointers to the locals above. The totals change through them and not in the
  // loop below, so these variables have to live until the last level has returned.
  const MatchContext context{&engine, &s, &startNs, &pgn, &wins, &draws, &losses, &games};
  MatchCut cut = MatchCut::None;
  if (walk.levels < s.maxLevels) {
    for (;;) {
      // Asked before each level, so that a match nobody can read does not begin another series of
      // games.
      if (standardOutputClosed()) {
        cut = MatchCut::ConsoleClosed;
        break;
      }
      const LevelResult level = playLevel(context, walk.elo, walk.opponentTime);
      // The cut level leaves the walk as it was; its finished games count.
      cut = level.cut;
      // An even score counts as won, so exactly 0.5 makes the walk look for a stronger opponent.
      // The cut is tested first, which keeps stepWalk from recording an unfinished level.
      if (cut != MatchCut::None || !stepWalk(walk, s, level.score >= 0.5)) break;
    }
  }

  // Taken before the shutdown, so the time the opponent needs to quit does not lower the games per
  // minute.
  const double minutes = static_cast<double>(monotonicNs() - startNs) / 1e9 / 60.0;
  if (cut == MatchCut::OpponentExited) {
    out << kOpponentExitedLine << "\n" << std::flush;
    pgn.write("; match cut: opponent engine exited\n");
  } else {
    // Sent just to an opponent that is still running; the stop below follows in both cases.
    engine.send("quit");
    if (cut == MatchCut::ConsoleClosed) pgn.write("; match cut: standard output closed\n");
  }
  engine.stop();
  // A semicolon starts a PGN comment that runs to the end of the line, so readers of the log skip
  // these result lines.
  pgn.write("; overall +" + std::to_string(wins) + " =" + std::to_string(draws) + " -" + std::to_string(losses) +
            ", winnable up to SF Elo " + std::to_string(walk.wonElo) + " with " + std::to_string(walk.wonMs) +
            " ms, lost from SF Elo " + std::to_string(walk.lostElo) + " with " + std::to_string(walk.lostMs) + " ms\n");
  // The result is kept for later, so that a failed log does not cost the user the summary on the
  // console.
  const bool logWritten = pgn.close();
  // Comes after the stop and the close because it may end the process by signal, and no cleanup
  // would run after that. The summary is skipped, as its reader is gone.
  if (cut == MatchCut::ConsoleClosed) return endForClosedConsole(inherited);

  out << matchSummary(s, walk, wins, draws, losses, games, minutes);
  // A cut match keeps its own code, even when its log failed too.
  if (!logWritten) {
    out << "match: cannot write " << logName << "\n" << std::flush;
    return cut == MatchCut::OpponentExited ? kOpponentExited : kLogFailed;
  }
  out << " match log: " << logName << "\n" << std::flush;
  return cut == MatchCut::OpponentExited ? kOpponentExited : 0;
}

/*
 * Tests the rules, the evaluation and the shipped data mostly by reaching one fact in two ways:
 * leaf counts against stored ones, a position against its mirror image, encoded moves against
 * their text, the bot file against the compiled-in tables. The helpers at the top build positions
 * and draw moves; each group then hands its checks to the report, which prints and counts. Detail
 * lines written inside a check appear above its result line. The data file group changes the
 * global weights for a moment and restores them.
 */
#include "selftest/rulechecks.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/attacks.h"
#include "core/board.h"
#include "core/eval.h"
#include "core/fileio.h"
#include "core/search.h"
#include "core/settingsscope.h"
#include "core/weights.h"
#include "play/botcatalog.h"
#include "play/botdata.h"
#include "play/strength.h"
#include "play/style.h"
#include "selftest/perftsuite.h"
#include "selftest/report.h"

namespace {

// With a fixed seed every run walks the same game, so a failure can be repeated.
constexpr std::uint32_t kSanitySeed = 20260101;
// The walk must get well past the opening to mean anything.
constexpr int kSanityMinPlies = 50;

Position clearedPosition() {
  Position pos;
  pos.clear();
  return pos;
}

// Uniform index below n by masking and rejection, so that the walk is the
// same wherever the library's distributions differ.
int drawIndex(std::mt19937& rng, int n) {
  // A single choice takes no number from the generator. Drawing one here would shift all later
  // moves of the seeded walk.
  if (n == 1) return 0;
  int bits = 0;
  while ((1 << bits) < n) ++bits;
  // For n = 20 bits is 5 and the mask 31, so draws of 20 to 31 are thrown away and the rest stay
  // equally likely. n must be at least 1, since with 0 no value would ever be accepted.
  const std::uint32_t mask = (std::uint32_t{1} << bits) - 1;
  std::uint32_t value;
  do value = static_cast<std::uint32_t>(rng()) & mask;
  while (value >= static_cast<std::uint32_t>(n));
  return static_cast<int>(value);
}

// Plays the text moves one by one; false at the first that is not legal.
bool replay(Position& pos, const char* moves) {
  std::istringstream in(moves);
  std::string text;
  while (in >> text) {
    const Move move = pos.parseMove(text);
    if (move == 0) return false;
    pos.applyMove(move);
  }
  return true;
}

Position startPosition() {
  Position pos = clearedPosition();
  pos.setFromFen(kStartFen);
  return pos;
}

// One bot for each pair of style and level; the 5 styles and 43 levels that the table checks
// demand make 215.
int botCatalogSize() { return static_cast<int>(kStyleProfiles.size() * eloLevels().size()); }

}  // namespace

// Generates first and filters with isLegal afterwards, because the generator may also return moves
// that are not legal. Whatever the caller's list held is overwritten.
void collectLegalMoves(const Position& pos, MoveList& legal) {
  MoveList all;
  pos.generateMoves(all);
  legal.count = 0;
  for (int i = 0; i < all.count; ++i)
    if (pos.isLegal(all.moves[i])) legal.moves[legal.count++] = all.moves[i];
}

std::string mirrorFen(const std::string& fen) {
  std::istringstream in(fen);
  std::string placement, side, castling, ep;
  if (!(in >> placement >> side >> castling >> ep)) return "";

  std::vector<std::string> ranks;
  std::string::size_type start = 0;
  for (;;) {
    // The last rank has no slash behind it; it is taken up to the end of the text and then the
    // loop stops.
    const std::string::size_type slash = placement.find('/', start);
    ranks.push_back(placement.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::reverse(ranks.begin(), ranks.end());
  std::string board;
  for (std::size_t i = 0; i < ranks.size(); ++i) board += (i ? "/" : "") + ranks[i];
  for (char& c : board) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }

  // Letters change case where they stand, so KQkq becomes kqKQ; unknown characters are dropped.
  std::string rights;
  for (const char c : castling) {
    switch (c) {
      case 'K':
        rights += 'k';
        break;
      case 'Q':
        rights += 'q';
        break;
      case 'k':
        rights += 'K';
        break;
      case 'q':
        rights += 'Q';
        break;
      case '-':
        rights += '-';
        break;
      default:
        break;
    }
  }
  if (rights.empty()) rights = "-";

  // 105 is '3' + '6' in ASCII, so rank 3 turns into 6 and 6 into 3, while the file stays. A lone
  // "-" is one character long and stays as it is.
  const std::string passant = ep.size() > 1 ? std::string{ep[0], static_cast<char>(105 - ep[1])} : "-";
  return board + (side == "w" ? " b " : " w ") + rights + " " + passant + " 0 1";
}

CatalogCount countCatalogBots(const std::string& path) {
  bool complete = false;
  const std::vector<BotEntry> bots = readBotCatalogFile(path, &complete);
  // Leaves entries at -1, so an unreadable file differs from one that holds no bots.
  if (!complete) return {};
  // As many entries as the tables have bots, each standing for another bot
  // of the tables: then every bot is there once and nothing else is. A
  // copied, misspelt, invented or torn-off line breaks one or the other.
  std::map<std::string, std::pair<int, std::string_view>> tableBots;
  for (const int elo : eloLevels())
    for (const StyleProfile& p : kStyleProfiles) tableBots.emplace(botId(elo, p.id), std::pair{elo, p.id});
  bool exact = bots.size() == tableBots.size();
  // The views point at keys of tableBots, which outlives this set.
  std::set<std::string_view> found;
  for (const BotEntry& bot : bots) {
    const auto it = tableBots.find(bot.id);
    if (it == tableBots.end() || bot.elo != it->second.first || bot.style != it->second.second ||
        !found.insert(it->first).second)
      exact = false;
  }
  return {static_cast<int>(bots.size()), exact};
}

void checkPerft(SelfTestReport& report) {
  for (const PerftCase& c : perftSuite()) {
    const std::string name = std::string("perft ") + c.name;
    report.guard(name, [&] {
      Position pos = clearedPosition();
      std::string error;
      if (!pos.setFromFen(c.fen, &error)) {
        report.record(false, name + ": bad fen (" + error + ")");
        return;
      }
      for (std::size_t d = 1; d <= c.expected.size(); ++d) {
        const std::uint64_t n = pos.perft(static_cast<int>(d), effectiveThreadCount());
        std::string text = name + " d" + std::to_string(d) + " = " + std::to_string(n);
        const bool passed = n == c.expected[d - 1];
        if (!passed) text += " (expected " + std::to_string(c.expected[d - 1]) + ")";
        report.record(passed, text);
        // Leaves only this position; once one depth is wrong, the deeper and costlier counts would
        // add nothing.
        if (!passed) return;
      }
    });
  }
}

void checkBoardSanity(SelfTestReport& report) {
  report.runWithText("board sanity + Zobrist key", [&] {
    Position pos = startPosition();
    std::mt19937 rng(kSanitySeed);
    int plies = 0;
    bool consistent = true;
    for (int i = 0; i < kSanityWalkPlies; ++i) {
      MoveList legal;
      collectLegalMoves(pos, legal);
      // Mate or stalemate ends the walk without a failure of its own, but fewer than 51 checked
      // plies fail the check below.
      if (legal.count == 0) break;
      pos.applyMove(legal.moves[drawIndex(rng, legal.count)]);
      std::string error;
      if (!pos.isConsistent(&error)) {
        report.detail("sanity: " + error);
        consistent = false;
        break;
      }
      ++plies;
    }
    // The board's slider tables come from compiled-in magics: they must be
    // what the seeded search finds.
    const std::string magics = magicTablesMismatch();
    if (!magics.empty()) report.detail("sanity: " + magics);
    return CheckOutcome{consistent && plies > kSanityMinPlies && magics.empty(),
                        "board sanity + Zobrist key over " + std::to_string(plies) + " plies"};
  });
}

void checkColourSymmetry(SelfTestReport& report) {
  report.run("evaluation is colour symmetric (eval(pos) == eval(mirror(pos)))", [&] {
    bool symmetric = true;
    for (const PerftCase& c : perftSuite()) {
      const std::string mirrored = mirrorFen(c.fen);
      Position pos = clearedPosition();
      Position mirror = clearedPosition();
      std::string error;
      const bool parsed = pos.setFromFen(c.fen, &error);
      if (!parsed || !mirror.setFromFen(mirrored, &error)) {
        report.detail(std::string("mirror fen failed for ") + c.fen);
        symmetric = false;
        continue;
      }
      // Mirroring swaps the side to move along with the colours, so a score seen from the mover
      // must come out equal, with no change of sign.
      const int a = evaluate(pos).total;
      const int b = evaluate(mirror).total;
      if (a != b) {
        report.detail(std::string(c.fen) + ": eval " + std::to_string(a) + " vs mirrored " + std::to_string(b));
        symmetric = false;
      }
    }
    return symmetric;
  });
}

void checkWeightRegistry(SelfTestReport& report) {
  report.run("weight names are unique (" + std::to_string(kWeightCount) + " parameters)", [] {
    for (int i = 0; i < kWeightCount; ++i)
      for (int j = i + 1; j < kWeightCount; ++j)
        if (std::string(kWeightDefs[i].name) == kWeightDefs[j].name) return false;
    return true;
  });
  report.run("every default lies inside min..max", [] {
    return std::all_of(std::begin(kWeightDefs), std::end(kWeightDefs),
                       [](const WeightDef& w) { return w.minValue <= w.defaultValue && w.defaultValue <= w.maxValue; });
  });
  report.run("weight_value(name) returns the registry default", [] {
    return std::all_of(std::begin(kWeightDefs), std::end(kWeightDefs),
                       [](const WeightDef& w) { return weightValueByInputName(w.name) == w.defaultValue; });
  });
}

void checkMoveEncoding(SelfTestReport& report) {
  report.run("move encoding round trip (all squares and promotions)", [] {
    for (int from = 0; from < 64; ++from) {
      for (int to = 0; to < 64; ++to) {
        if (from == to) continue;
        // The from square fills the low six bits and the to square the next six, so e1g1 is 4 + 64
        // * 6 = 388. The largest value stays below 0x1000, where the flags begin; the four
        // promotion codes lie 0x4000 apart.
        const int plain = from + 64 * to;
        for (const int flags : {0, 0x1000, 0x5000, 0x9000, 0xD000}) {
          const Move move = static_cast<Move>(plain + flags);
          bool ok = false;
          // The parser sets ok before it is read, since || evaluates its left side first.
          // Promotions are tried between any two squares: text and code must agree even where no
          // pawn could go.
          if (parseUciMoveText(moveToUci(move), &ok) != move || !ok) return false;
        }
      }
    }
    return true;
  });
  // Squares count from a1 = 0 by file and then by rank: d6 is 3 + 8 * 5 = 43.
  constexpr int kF1 = 5, kG1 = 6, kH1 = 7, kD5 = 35, kD6 = 43;
  report.run("move list replay: e1g1 castles (king g1, rook f1)", [] {
    Position pos = startPosition();
    // The text names only the king's move, so the rook on f1 shows that it was taken as castling.
    // The replay stands first in the condition because it makes the moves whose result the other
    // terms look at.
    return replay(pos, "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6 e1g1") && pos.board[kF1] == makePiece(White, Rook) &&
           pos.board[kG1] == makePiece(White, King) && pos.board[kH1] == NoPiece;
  });
  report.run("move list replay: e5d6 takes en passant (d5 empty)", [] {
    Position pos = startPosition();
    // The captured pawn stands beside the target square, not on it, so an ordinary capture would
    // leave it on d5.
    return replay(pos, "e2e4 a7a5 e4e5 d7d5 e5d6") && pos.board[kD6] == makePiece(White, Pawn) &&
           pos.board[kD5] == NoPiece;
  });
}

void checkStyleTables(SelfTestReport& report) { checkStyleTablesOf(report, kStyleProfiles, eloLevels()); }

void checkStyleTablesOf(SelfTestReport& report, std::span<const StyleProfile> profiles,
                        const std::vector<int>& levels) {
  // The counts are of the entries that hold up, so a table that lost, doubled
  // or misplaced one shows a smaller figure.
  const auto sameStyle = [](const StyleProfile* found, const StyleProfile& profile) {
    // Compares id and level rather than addresses, because the profiles passed in may be another
    // table than the one the lookup searches.
    return found != nullptr && std::string_view(found->id) == profile.id && found->level == profile.level;
  };
  int styles = 0;
  std::set<std::string_view> styleIds;
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    const StyleProfile& p = profiles[i];
    // Levels count from 1, so the first profile must have level 1. The id is inserted last: only
    // an otherwise valid entry claims it, and a duplicate is not counted.
    if (p.level == static_cast<int>(i) + 1 && sameStyle(findStyle(p.id), p) && styleIds.insert(p.id).second) ++styles;
  }
  int levelCount = 0;
  // With the limits named in the report text, entry 42 must be 700 + 50 * 42 = 2800, the last one
  // allowed.
  for (std::size_t i = 0; i < levels.size(); ++i)
    if (levels[i] == kMinElo + kEloStep * static_cast<int>(i) && levels[i] <= kMaxElo) ++levelCount;
  int bots = 0;
  std::set<std::string> ids;
  for (const int elo : levels)
    for (const StyleProfile& p : profiles) {
      const std::string id = botId(elo, p.id);
      // -1 is no Elo level, so an id that cannot be read does not match.
      if (eloFromBotId(id, -1) == elo && sameStyle(styleFromBotId(id), p) && ids.insert(id).second) ++bots;
    }
  // Both figures are tested: the count alone would let a sixth, faulty profile pass, the size
  // alone five faulty ones.
  report.record(styles == 5 && profiles.size() == 5, "five style profiles (" + std::to_string(styles) + ")");
  report.record(levelCount == 43 && levels.size() == 43,
                "43 Elo levels 700..2800 step 50 (" + std::to_string(levelCount) + ")");
  report.record(bots == styles * levelCount && static_cast<std::size_t>(bots) == profiles.size() * levels.size(),
                "bot catalog size = styles x levels (" + std::to_string(bots) + ")");
  report.run("bot ids resolve back to Elo level and style", [&] {
    for (const int elo : levels) {
      const EloLimits limits = eloLimitsFor(elo);
      if (limits.blunderPct < 0 || limits.maxDepth < 1 || limits.nodeLimit < 1 || limits.moveError < 0) return false;
      for (const StyleProfile& profile : profiles) {
        const std::string id = botId(elo, profile.id);
        const std::string::size_type dash = id.find('-');
        if (dash == std::string::npos || !sameStyle(findStyle(id.substr(dash + 1)), profile)) return false;
        if (eloFromBotId(id, -1) != elo || botDisplayName(elo, profile).empty()) return false;
      }
    }
    return true;
  });
  report.run("Elo handicap is monotone (stronger level never gets weaker limits)", [&] {
    // Writing i + 1 avoids the wrap-around of size() - 1 on an empty table. Neighbours are enough,
    // since the level check above wants the levels ascending and these comparisons carry over from
    // pair to pair; equal limits pass.
    for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
      const EloLimits weaker = eloLimitsFor(levels[i]);
      const EloLimits stronger = eloLimitsFor(levels[i + 1]);
      if (stronger.maxDepth < weaker.maxDepth || stronger.nodeLimit < weaker.nodeLimit ||
          stronger.moveError > weaker.moveError || stronger.moveNoise > weaker.moveNoise ||
          stronger.blunderPct > weaker.blunderPct)
        return false;
    }
    return true;
  });
}

void checkDataFiles(SelfTestReport& report, const std::string& dataDir) {
  const int expected = botCatalogSize();
  report.runWithText("data/bots.txt contains bots", [&] {
    const CatalogCount bots = countCatalogBots(dataDir + "/bots.txt");
    return CheckOutcome{
        bots.exact && bots.entries == expected,
        "data/bots.txt contains " + std::to_string(bots.entries) + " bots (expected " + std::to_string(expected) + ")"};
  });
  // Nothing reads these two but the people who look at the data.
  for (const char* name : {"styles.txt", "elo_profile.txt"})
    report.run(std::string("data/") + name + " is readable",
               [&] { return isReadableRegularFile(dataDir + "/" + name); });
  // Read as start-up reads it; the weights in force are put back after.
  report.run("data/weights_default.txt is readable", [&] {
    SettingsScope keep;
    keep.keepWeights();
    return loadWeightsFile(dataDir + "/weights_default.txt");
  });
}

/*
 * Checks the evaluation on small hand-built positions, either by looking at attack sets and single
 * terms or by comparing the totals of evaluate(). The helpers turn a FEN into a position, gather
 * its attack information and read raw terms for one side. Checks that need another weight go
 * through evalFenWithWeight, which sets it for a single evaluation. The public functions collect
 * texts and results in a fixed order and print nothing themselves.
 */
#include "selftest/evalchecks.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "core/attacks.h"
#include "core/board.h"
#include "core/settingsscope.h"
#include "core/weights.h"

// A const array at namespace scope is private to its source by default; the extern declaration in
// the header is what makes this one visible elsewhere.
const char* const kEvalReferenceFens[kEvalReferenceCount] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
};

namespace {

// Square numbers are 8 * rank + file, both counted from 0: h3 is 8 * 2 + 7 = 23 and d6 is 8 * 5 +
// 3 = 43.
constexpr int kSqA2 = 8, kSqA3 = 16, kSqF2 = 13, kSqE2 = 12, kSqE3 = 20, kSqH3 = 23, kSqC4 = 26, kSqE4 = 28, kSqD6 = 43;

Position positionFromFen(const char* fen) {
  Position pos;
  pos.clear();
  pos.setFromFen(fen);
  return pos;
}

EvalInfo infoFor(const Position& pos) {
  EvalInfo info;
  computeEvalInfo(info, pos);
  return info;
}

bool has(Bitboard b, int sq) { return (b & squareBB(sq)) != 0; }

// Raw terms of two positions for one side: the first must score lower.
struct TermComparison {
  const char* text;
  const char* fenLower;
  const char* fenHigher;
  Color side;
  EvalTerm term;
  bool middlegame;
  bool endgame;
};

// A phase whose flag is false is left out of the comparison. In a phase that counts, equal values
// fail, so the feature must really change the score.
bool lowerThan(const TermComparison& c) {
  EvalTerms a, b;
  evalSideForFen(a, c.fenLower, c.side);
  evalSideForFen(b, c.fenHigher, c.side);
  const int t = termIndex(c.term);
  return (!c.middlegame || a.mg[t] < b.mg[t]) && (!c.endgame || a.eg[t] < b.eg[t]);
}

// evalRegressionChecks picks these rows by index, so a new row must not shift the old ones. Within
// a pair little more than the tested feature changes. In the first, the g6 bishop can go only to
// h5 or take on f5; a knight on g3 covers both squares, while one on a3 covers neither.
constexpr TermComparison kTermComparisons[] = {
    {"a pawn-attacked bishop recognises exits covered by an enemy knight", "6k1/5p1p/6b1/5P2/8/6N1/8/6K1 b - - 0 1",
     "6k1/5p1p/6b1/5P2/8/N7/8/6K1 b - - 0 1", Black, EvalTerm::Mobility, true, false},
    {"a free promotion path is worth more than a blocked passed pawn", "8/3n4/3P4/8/8/8/8/K6k w - - 0 1",
     "n7/8/3P4/8/8/8/8/K6k w - - 0 1", White, EvalTerm::Pawns, true, true},
    {"an approaching enemy pawn storm increases king danger before contact", "3q2k1/5p2/8/8/6p1/8/5PPP/3Q2K1 w - - 0 1",
     "3q2k1/5pp1/8/8/8/8/5PPP/3Q2K1 w - - 0 1", White, EvalTerm::KingSafety, true, false},
    {"queen and rook attack retains king danger into the endgame phase", "6k1/8/8/8/8/3q4/8/3r2K1 w - - 0 1",
     "6k1/8/8/8/8/8/8/3r2K1 w - - 0 1", White, EvalTerm::KingSafety, false, true},
};

// The total of a position must lie in [low, high].
struct TotalRange {
  const char* text;
  const char* fen;
  int low;
  int high;
};

// Both bounds are inclusive, so "more than 500" is written as 501 to INT_MAX, and 0 to 0 demands
// an exact draw. In the first row Black has the extra bishop and is to move, and the total must be
// positive. In the last row the c1 bishop runs on dark squares and can never control the light
// corner a8.
constexpr TotalRange kTotalRanges[] = {
    {"RB versus R from calibration has modest winning chances, not a five-pawn bonus",
     "8/8/2k5/2b5/K7/3r4/R7/8 b - - 57 87", 1, 119},
    {"bishop and knight versus bare king retains winning material", "7k/8/5K2/8/8/8/8/1NB5 w - - 0 1", 501, INT_MAX},
    {"rook versus bare king is not scaled as drawish", "7k/8/5K2/8/8/8/8/1R6 w - - 0 1", 401, INT_MAX},
    {"wrong bishop rook pawn fortress on the promotion corner is recognised", "k7/P7/2K5/8/8/8/8/2B5 w - - 0 1", 0, 0},
};

// The bishop on b1 runs on light squares like a8, so the same pawn and kings must now count as a
// win. It stands apart from kTotalRanges because its result is reported after the material check
// of the fortress.
constexpr TotalRange kCorrectBishop = {"correct-colour bishop is not mistaken for a rook-pawn fortress",
                                       "k7/P7/2K5/8/8/8/8/1B6 w - - 0 1", 301, INT_MAX};

bool inRange(const TotalRange& c) {
  const int total = evalFenBreakdown(c.fen).total;
  return total >= c.low && total <= c.high;
}

// evaluate() of a FEN position with one weight moved for it alone; the
// weight is back when this returns, so later checks see the defaults.
EvalBreakdown evalFenWithWeight(const char* fen, WeightId id, std::int64_t value) {
  // The returned breakdown is computed before the scope is destroyed, so it still reflects the
  // changed weight.
  SettingsScope scope;
  scope.weight(id, value);
  return evalFenBreakdown(fen);
}

// The fortress must hold however far material alone runs ahead: five rook
// pawns and the wrong bishop, with the material group at its heaviest, are
// more than a queen up on material and still a draw, whichever side moves.
bool fortressOutweighsMaterial() {
  constexpr WeightId group("Group.Material");
  const std::int64_t heaviest = kWeightDefs[group.index].maxValue;
  const EvalBreakdown white = evalFenWithWeight("k7/P7/8/P1K5/P7/P7/P7/2B5 w - - 0 1", group, heaviest);
  const EvalBreakdown black = evalFenWithWeight("k7/P7/8/P1K5/P7/P7/P7/2B5 b - - 0 1", group, heaviest);
  // The first condition proves that the setup is as lopsided as intended; without it two zero
  // totals could come from a material lead too small to test anything. The queen weight is read
  // after the temporary weights are gone.
  return white.term(EvalTerm::Material) > weight_value(WeightId("Material.Queen.Eg")) && white.total == 0 &&
         black.total == 0;
}

}  // namespace

void evalSideForFen(EvalTerms& out, const char* fen, Color side) {
  const Position pos = positionFromFen(fen);
  const EvalInfo info = infoFor(pos);
  // Starts from empty terms, so a reused output object carries nothing over from an earlier call.
  out = EvalTerms{};
  const std::int32_t noDanger[2] = {0, 0};
  evaluateSide(pos, info, side, noDanger, out);
}

EvalBreakdown evalFenBreakdown(const char* fen) { return evaluate(positionFromFen(fen)); }

std::vector<EvalCheckResult> evalRegressionChecks() {
  std::vector<EvalCheckResult> r;
  {
    const Position pos = positionFromFen("6k1/8/6q1/8/8/7b/6P1/6K1 w - - 0 1");
    const EvalInfo info = infoFor(pos);
    // The g2 pawn is pinned on the g-file by the queen on g6. The king on g1 does not reach h3, so
    // nothing else could defend that square.
    const bool noDefence = !has(info.pawnAttacks[White], kSqH3) && !has(info.attacks[White], kSqH3);
    // Two views of the same pawn: attacks leaves out what the pin forbids, while attacksNoPins
    // keeps it, because even a pinned piece bars the enemy king from a square.
    r.push_back({"a pinned g2 pawn does not provide usable defence of h3", noDefence && pos.parseMove("g2h3") == 0});
    r.push_back({"pinned pawn retains geometric king exclusion attacks",
                 has(info.attacksNoPins[White], kSqH3) && pos.isSquareAttacked(kSqH3, White)});
  }
  {
    const EvalInfo info = infoFor(positionFromFen("4r1k1/8/8/8/8/8/4R3/4K3 w - - 0 1"));
    // The rook on e2 shields its king on e1 from the rook on e8, so it may move along the e-file
    // but not sideways.
    r.push_back({"pinned rook mobility stays on the pin line",
                 has(info.pieceAttacks[kSqE2], kSqE3) && !has(info.pieceAttacks[kSqE2], kSqF2)});
  }
  {
    const EvalInfo info = infoFor(positionFromFen("4r1k1/8/8/8/8/8/4N3/4K3 w - - 0 1"));
    // A knight move always leaves the line it stands on, so a knight pinned to its king has no
    // legal move at all.
    r.push_back({"absolutely pinned knight has no usable mobility", info.pieceAttacks[kSqE2] == 0});
  }
  {
    const Position pos = positionFromFen("7k/8/8/8/4b3/3P4/2K5/8 w - - 0 1");
    const EvalInfo info = infoFor(pos);
    // King c2, pawn d3 and bishop e4 share a diagonal. Capturing on e4 stays on it, capturing on
    // c4 would expose the king.
    const bool alongPin = has(info.pawnAttacks[White], kSqE4) && !has(info.pawnAttacks[White], kSqC4);
    r.push_back(
        {"a diagonally pinned pawn may capture its pinner along the pin line", alongPin && pos.parseMove("d3e4") != 0});
  }
  {
    // The trapped bishop on c1 must cost at least the no-exit penalty.
    EvalTerms a, b;
    evalSideForFen(a, "7k/8/8/8/8/8/1P1P2B1/K7 w - - 0 1", White);
    evalSideForFen(b, "7k/8/8/8/8/8/1P1P2B1/K1B5 w - - 0 1", White);
    const int mob = termIndex(EvalTerm::Mobility);
    // The positions differ only in the c1 bishop, shut in by b2 and d2. Adding it must lower
    // middlegame mobility by at least eight times the bishop's mobility weight: with a weight of
    // 5, by 40 or more.
    r.push_back({"an active bishop does not hide a second bishop trapped behind its pawns",
                 a.mg[mob] - 8 * gEvalWeights.mobility[Bishop - Knight] >= b.mg[mob]});
  }
  r.push_back({kTermComparisons[0].text, lowerThan(kTermComparisons[0])});
  r.push_back({kTermComparisons[1].text, lowerThan(kTermComparisons[1])});
  {
    const EvalInfo info = infoFor(positionFromFen("7k/8/3P4/8/3P4/8/8/K7 w - - 0 1"));
    // Comparing the whole set, not just testing d6, makes the check fail if the d4 pawn is counted
    // too.
    r.push_back({"a rear doubled pawn is not counted as a second passer", info.passedPawns[White] == squareBB(kSqD6)});
  }
  for (const TotalRange& c : kTotalRanges) r.push_back({c.text, inRange(c)});
  r.push_back({"lazy material cannot bypass a recognised fortress", fortressOutweighsMaterial()});
  r.push_back({kCorrectBishop.text, inRange(kCorrectBishop)});
  r.push_back({kTermComparisons[2].text, lowerThan(kTermComparisons[2])});
  r.push_back({kTermComparisons[3].text, lowerThan(kTermComparisons[3])});
  return r;
}

std::vector<EvalCheckResult> pinTermChecks() {
  std::vector<EvalCheckResult> r;
  // Nothing lies between a1 and a2; between a1 and a3 lies only a2, square 8, whose bit is 256.
  r.push_back({"between squares exclude both endpoints", gBetweenBB[0][kSqA2] == 0 && gBetweenBB[0][kSqA3] == 256});
  const char* fileFen = "k7/8/8/8/r7/8/8/B6K w - - 0 1";
  const char* rookPinFen = "k7/8/8/8/b7/8/8/R6K w - - 0 1";
  // Evaluates one position under a chosen pin weight. If the threats term is the same at 0 and
  // 100, no pin was counted.
  const auto threats = [](const char* fen, int pinned) {
    return evalFenWithWeight(fen, WeightId("Threats.Pinned"), pinned).term(EvalTerm::Threats);
  };
  r.push_back({"bishop cannot pin along a file", threats(fileFen, 0) == threats(fileFen, 100)});
  r.push_back(
      {"rook recognises a single blocker pinned to the king", threats(rookPinFen, 0) < threats(rookPinFen, 100)});
  return r;
}

std::vector<EvalCheckResult> deadPositionChecks() {
  std::vector<EvalCheckResult> r;
  // The total must be exactly 0, although White is a bishop up.
  r.push_back({"K+B v K is dead", evalFenBreakdown("4k3/8/8/8/8/8/8/2B1K3 w - - 0 1").total == 0});
  r.push_back({"same coloured bishops without pawns are dead",
               evalFenBreakdown("4kb2/8/8/8/8/8/8/2B1K3 w - - 0 1").total == 0});
  // Bishop against knight must not be treated as insufficient material, so changing that weight
  // has to leave the total untouched.
  const char* fen = "2n1k3/8/8/8/8/8/8/2B1K3 w - - 0 1";
  const int t1 = evalFenBreakdown(fen).total;
  const int t2 = evalFenWithWeight(fen, WeightId("Drawish.Insufficient"), 100).total;
  r.push_back({"B v N is not automatically a dead position", t1 == t2});
  return r;
}

std::vector<EvalCheckResult> evalTermChecks() {
  std::vector<EvalCheckResult> r;
  const auto num = [](int v) { return std::to_string(v); };
  {
    const int m = evalFenBreakdown("4k3/8/8/8/8/8/8/N3K3 w - - 0 1").material;
    // The value may lie anywhere between the knight's endgame and middlegame weights, with 25 to
    // spare at either end.
    const bool ok =
        weight_value(WeightId("Material.Knight.Eg")) - 25 < m && m < weight_value(WeightId("Material.Knight.Mg")) + 25;
    r.push_back({"eval material: extra knight = " + num(m) + " cp", ok});
  }
  {
    // Both positions have two white pawns, a2 and a3 against a2 and b2, so only the structure
    // differs.
    const int a = evalFenBreakdown("4k3/8/8/8/8/P7/P7/4K3 w - - 0 1").term(EvalTerm::Pawns);
    const int b = evalFenBreakdown("4k3/8/8/8/8/8/PP6/4K3 w - - 0 1").term(EvalTerm::Pawns);
    r.push_back({"eval pawns: doubled (" + num(a) + ") < connected (" + num(b) + ")", a < b});
  }
  {
    const EvalBreakdown rank6 = evalFenBreakdown("8/6k1/4P3/8/8/8/5PK1/8 w - - 0 1");
    // The measured values go into the report text, so a failed check shows the numbers it
    // compared.
    const int a = rank6.term(EvalTerm::Pawns);
    const int c = rank6.term(EvalTerm::Endgame);
    const int b = evalFenBreakdown("8/6k1/8/8/4P3/8/5PK1/8 w - - 0 1").term(EvalTerm::Pawns);
    r.push_back({"eval passed pawn: rank 6 (" + num(a) + ") > rank 4 (" + num(b) + "), endgame " + num(c),
                 a > 0 && a > b && c > 0});
  }
  {
    const int k = evalFenBreakdown("r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/2N2N2/PPPP1PPP/R1BQ1RK1 b kq - 0 1")
                      .term(EvalTerm::KingSafety);
    r.push_back({"eval king safety: uncastled black king = " + num(k), k < 0});
  }
  {
    // On these boards the knight on a1 reaches two squares, b3 and c2, and the one on g1 three:
    // e2, f3 and h3.
    const int a = evalFenBreakdown("4k3/8/8/8/8/8/8/N3K3 w - - 0 1").term(EvalTerm::Mobility);
    const int b = evalFenBreakdown("4k3/8/8/8/8/8/8/4K1N1 w - - 0 1").term(EvalTerm::Mobility);
    r.push_back({"eval mobility: corner knight (" + num(a) + ") < active knight (" + num(b) + ")", a < b});
  }
  {
    const int t = evalFenBreakdown("8/8/8/4k3/8/8/8/4K3 w - - 0 1").total;
    r.push_back({"eval drawish: KvK = " + num(t), t == 0});
  }
  {
    const char* fen = "2b1k3/7p/8/8/8/8/P7/2B1K3 w - - 0 1";
    const int a = evalFenBreakdown(fen).total;
    const int b = evalFenWithWeight(fen, WeightId("Drawish.OppositeBishops"), 100).total;
    // Absolute values make the check independent of which side is ahead. The comparison is strict,
    // so it fails if the weight has no effect on this position.
    r.push_back(
        {"eval drawish: opposite bishops scaled " + num(a) + " < unscaled " + num(b), std::abs(a) < std::abs(b)});
  }
  return r;
}

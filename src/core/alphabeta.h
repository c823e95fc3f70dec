// The interior node search: a fail-soft principal-variation alpha-beta with
// the table cut-off, forward pruning (reverse futility, razoring, null move,
// futility, late-move and exchange pruning), internal iterative reduction, a
// check extension and late-move reductions. Every depth limit and margin the
// node search uses is named here.
#pragma once

#include <cstdint>

#include "core/types.h"

struct Position;

// Reverse futility: eval - margin * depth >= beta at depth <= the limit.
constexpr int kReverseFutilityMaxDepth = 7;
constexpr int kReverseFutilityMargin = 75;
// Razoring: eval + margin * depth <= alpha at depth <= the limit.
constexpr int kRazorMaxDepth = 3;
constexpr int kRazorMargin = 220;
// Null move from this depth on, searched at depth - depth / divisor - base.
constexpr int kNullMoveMinDepth = 3;
constexpr int kNullMoveDepthDivisor = 4;
constexpr int kNullMoveBaseReduction = 4;
// Internal iterative reduction without a table move, from this depth on.
constexpr int kIirMinDepth = 5;
// Pruning is skipped when abs(beta) exceeds this (a mate is in the window).
constexpr int kPruneWindowLimit = 30000;
// Move pruning needs a searched move with a score of at least this.
constexpr int kPruneBestScoreFloor = -29999;
// Futility margin per depth and its base; late-move limit base (d * d + 4).
constexpr int kFutilityMarginPerDepth = 120;
constexpr int kFutilityMarginBase = 100;
constexpr int kLateMoveLimitBase = 4;
// Quiet-move and exchange pruning up to this depth.
constexpr int kMovePruneMaxDepth = 8;
// Exchange-pruning thresholds: -margin * d for captures, -margin * d * d else.
constexpr int kSeeCaptureMargin = 90;
constexpr int kSeeQuietMargin = 25;
// Late-move reductions start with the fourth move and at depth 3.
constexpr int kLmrMinMoveIndex = 3;
constexpr int kLmrMinDepth = 3;
// History above / below plus / minus this reduces one ply less / more.
constexpr int kLmrHistoryThreshold = 4096;
// Captures remembered per node for the capture-history malus.
constexpr int kMaxSearchedCaptures = 64;

constexpr int kReductionRows = 128;
constexpr int kReductionColumns = 64;

// Late-move reductions by depth (row) and move number (column):
// trunc(ln(depth) * ln(column) / 1.75 + 0.77), 0 in rows and columns 0 and 1.
extern std::int32_t gReductionTable[kReductionRows][kReductionColumns];

// Fills gReductionTable. The logarithm is computed here with plain double
// arithmetic, so the table does not depend on the C library.
void initReductionTable();

// Natural logarithm of an integer 1..2^30 without the C library.
double integerLog(std::int32_t x);

// Searches a node at distance ply from the root with depth plies left.
// Returns 0 when the stop flag is set; callers discard that score.
int alphaBeta(const Position& pos, int depth, int alpha, int beta, int ply, bool cutNode, bool allowNull);

// Position flags from the side to move's view.
// One of its knights, bishops, rooks or queens is attacked by an enemy pawn.
bool hasPawnThreat(const Position& pos);
// Queenless, at most 3 minor and major pieces and 6 pawns in all, and the
// side to move has at most one knight, bishop or rook.
bool hasZugzwangRisk(const Position& pos);
// No knight, bishop, rook or queen on the board.
bool isPawnEnding(const Position& pos);

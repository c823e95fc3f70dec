// The quiescence search at the leaves of the node search: captures and
// promotions, every evasion in check, and at its first level the safe quiet
// checks of a principal-variation node.
#pragma once

#include <cstdint>

struct Position;

// Nodes one quiescence search (from its entry at level 0) may visit below its
// entry node. Captures, promotions and evasions shrink the material, so only
// that and the ply limit end a quiescence search; with material weights that
// make pieces worthless or equal (a queen worth 0 takes everything for free
// by the exchange test, a bishop-for-bishop trade never moves the score) the
// tree of capture orders grows to millions of nodes. Past the budget a node
// is a leaf, as at the ply limit. Ordinary weights stay far below it (a few
// thousand nodes at most), so it changes no search that they make.
constexpr std::int32_t kQuiescenceNodeBudget = 32768;

// Resolves the position down to quiet nodes. qply is the quiescence level,
// 0 on entry from the node search. Returns 0 when the stop flag is set.
// A level-0 call starts a new budget of kQuiescenceNodeBudget nodes.
int quiescence(const Position& pos, int alpha, int beta, int ply, int qply);

// The quiescence search at the leaves of the node search: captures and
// promotions, every evasion in check, and at its first level the safe quiet
// checks of a principal-variation node.
#pragma once

struct Position;

// Resolves the position down to quiet nodes. qply is the quiescence level,
// 0 on entry from the node search. Returns 0 when the stop flag is set.
int quiescence(const Position& pos, int alpha, int beta, int ply, int qply);

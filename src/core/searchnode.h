// What the node search and the quiescence search both ask at a node: whether
// the position repeats, and the noise the strength limits add to a static
// evaluation. Both searches sit above this module, so neither includes the
// other for it.
#pragma once

struct Position;

// Whether the position, whose key is the last entry of the thread's key
// history, repeats: once inside the search (at or after the root), twice in
// the game before it; never looking past the last null move.
bool isRepetition(const Position& pos);

// A uniform integer in [-n, n] from the thread's generator, n the strength
// limits' evaluation noise; 0 without a draw when n <= 0.
int evalNoise();

// The two resets of the front end's state (uci/state.h).
#pragma once

// "ucinewgame": the worker stopped, the search tables and the game's key
// history cleared, the adaptive continuity and the tracker back to their
// start. Options, modes and the position stay.
void resetForNewGame();

// A new library session: a new game, then every part of the front end's
// state, the weights, the strength, the thread count and the tables back to
// what a freshly started library has, and the option table and the start
// position set up again (without data files).
void resetForNewSession();

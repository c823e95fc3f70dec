// The two resets of the front end's state (uci/state.h), and what a library
// session gives back when it ends.
#pragma once

// "ucinewgame": the worker stopped, the search tables and the game's key
// history cleared, the adaptive continuity and the tracker back to their
// start. Options, modes and the position stay.
void resetForNewGame();

// A new library session: a new game, then every part of the front end's
// state, the weights, the strength, the thread count and the tables back to
// what a freshly started library has, and the option table and the start
// position set up again (without data files). The tracker too equals that of
// a freshly started library, its revision included.
void resetForNewSession();

// The end of a library session: the memory of the transposition table and
// of the silent searches' table given back. No search may run.
void releaseSessionTables();

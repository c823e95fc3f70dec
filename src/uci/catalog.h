// The bot catalog (bots.txt): reading it, listing it and selecting a bot
// from it. The catalog itself is gBotCatalog (uci/state.h).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "uci/state.h"

// Reads a bot catalog in the format of bots.txt; unreadable lines are
// passed over.
std::vector<BotEntry> readBotCatalog(std::istream& in);

// The same from a file; what was read before a line or the file went beyond
// its bound is kept.
std::vector<BotEntry> readBotCatalogFile(const std::string& path);

// One "info string bot ..." line per entry and the count, or the line that
// says there is no catalog.
void listBots();

// Applies a bot of the catalog (style and Elo handicap), stores UCI_Elo,
// Style and UCI_LimitStrength and writes the reply lines; false when the id
// names no bot (nothing changed).
bool selectBot(const std::string& id);

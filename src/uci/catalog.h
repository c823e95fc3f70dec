// The bot catalog (bots.txt): listing it and selecting a bot from it; its
// reader is play/botcatalog.h. The catalog itself is gBotCatalog (uci/state.h).
#pragma once

#include <string>

#include "play/botcatalog.h"  // readBotCatalog, readBotCatalogFile
#include "uci/state.h"

// One "info string bot ..." line per entry and the count, or the line that
// says there is no catalog.
void listBots();

// Applies a bot of the catalog (style and Elo handicap), stores UCI_Elo,
// Style and UCI_LimitStrength and writes the reply lines; false when the id
// names no bot (nothing changed).
bool selectBot(const std::string& id);

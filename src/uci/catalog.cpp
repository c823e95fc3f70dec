/*
 * Lists the bot catalog for the GUI and applies a bot picked from it by id, keeping the stored
 * option values in line with the choice.
 */
#include "uci/catalog.h"

#include <ostream>

#include "core/output.h"
#include "play/style.h"
#include "uci/options.h"

void listBots() {
  // Held for the whole listing, so other output that takes this lock cannot land between its
  // lines.
  std::lock_guard<std::mutex> lock(gOutputMutex);
  std::ostream& out = *gOutputStream;
  if (gBotCatalog.empty()) {
    out << "info string no bot catalog found (expected data/bots.txt next to the binary)\n";
  } else {
    for (const BotEntry& b : gBotCatalog)
      out << "info string bot " << b.id << ' ' << b.elo << ' ' << b.style << " \"" << b.displayName << "\" " << b.tags
          << '\n';
    out << "info string bots " << gBotCatalog.size() << '\n';
  }
  out.flush();
}

bool selectBot(const std::string& id) {
  const BotSelection sel = applyBot(id, gBotCatalog.size(), [](const std::string& botIdText) -> const std::string* {
    for (const BotEntry& bot : gBotCatalog)
      if (bot.id == botIdText) return &bot.displayName;
    return nullptr;
  });
  // A null style means the id was not found: the options stay as they are, but the reply lines are
  // still written.
  if (sel.style != nullptr) {
    syncWeightOptions();
    if (UciOption* o = findOption("UCI_Elo")) o->value = std::to_string(sel.elo);
    if (UciOption* o = findOption("Style")) o->value = sel.style->name;
    if (UciOption* o = findOption("UCI_LimitStrength")) o->value = "true";
  }
  for (const std::string& line : sel.lines) writeLine(line);
  return sel.style != nullptr;
}

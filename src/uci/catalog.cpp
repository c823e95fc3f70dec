#include "uci/catalog.h"

#include <cctype>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>

#include "core/fileio.h"
#include "core/output.h"
#include "core/textutil.h"
#include "play/style.h"
#include "uci/options.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One catalog line; nothing for a comment, a blank or an unreadable line.
std::optional<BotEntry> parseBotLine(std::string line) {
  const std::size_t hash = line.find('#');
  if (hash != std::string::npos) line.erase(hash);
  std::size_t b = 0, e = line.size();
  while (b < e && isBlank(line[b])) ++b;
  while (e > b && isBlank(line[e - 1])) --e;
  if (b == e) return std::nullopt;
  std::istringstream words(line.substr(b, e - b));
  BotEntry bot;
  if (!(words >> bot.id)) return std::nullopt;
  // The Elo is read like a stream integer: a sign and digits, the word
  // going on after them (saturating instead of failing on overflow).
  std::string number;
  words >> std::ws;
  if (words.peek() == '+' || words.peek() == '-') number += static_cast<char>(words.get());
  while (std::isdigit(words.peek())) number += static_cast<char>(words.get());
  if (number.empty() || !std::isdigit(static_cast<unsigned char>(number.back()))) return std::nullopt;
  bot.elo = parseIntSaturating(number);
  if (!(words >> bot.style)) return std::nullopt;
  words >> std::ws;
  if (words.peek() == '"') {
    words.get();
    std::getline(words, bot.displayName, '"');
  }
  words >> bot.tags;
  if (bot.displayName.empty()) bot.displayName = bot.id;
  return bot;
}

}  // namespace

std::vector<BotEntry> readBotCatalog(std::istream& in) {
  std::vector<BotEntry> bots;
  std::string line;
  while (std::getline(in, line))
    if (std::optional<BotEntry> bot = parseBotLine(std::move(line))) bots.push_back(std::move(*bot));
  return bots;
}

std::vector<BotEntry> readBotCatalogFile(const std::string& path) {
  std::vector<BotEntry> bots;
  TextFileReader in(path);
  std::string line;
  while (in.nextLine(line))
    if (std::optional<BotEntry> bot = parseBotLine(std::move(line))) bots.push_back(std::move(*bot));
  return bots;
}

void listBots() {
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
  if (sel.style != nullptr) {
    syncWeightOptions();
    if (UciOption* o = findOption("UCI_Elo")) o->value = std::to_string(sel.elo);
    if (UciOption* o = findOption("Style")) o->value = sel.style->name;
    if (UciOption* o = findOption("UCI_LimitStrength")) o->value = "true";
  }
  for (const std::string& line : sel.lines) writeLine(line);
  return sel.style != nullptr;
}

/*
 * Turns catalog text into BotEntry records, one line at a time. Both readers hand their lines to
 * parseBotLine, which expects an id, an Elo and a style, then an optional quoted name and an
 * optional word of tags. They differ in the source, and the file reader can also report whether it
 * got through the whole file.
 */
#include "play/botcatalog.h"

#include <cctype>
#include <istream>
#include <optional>
#include <sstream>

#include "core/fileio.h"
#include "core/textutil.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One catalog line; nothing for a comment, a blank or an unreadable line.
std::optional<BotEntry> parseBotLine(std::string line) {
  // The cut comes before quotes are looked at, so a # inside a quoted name ends the line too.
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
  // Refuses a missing number and a lone sign. From "1500abc" the Elo is 1500 and "abc" is read as
  // the style.
  if (number.empty() || !std::isdigit(static_cast<unsigned char>(number.back()))) return std::nullopt;
  bot.elo = parseIntSaturating(number);
  if (!(words >> bot.style)) return std::nullopt;
  words >> std::ws;
  if (words.peek() == '"') {
    words.get();
    std::getline(words, bot.displayName, '"');
  }
  // Without a quoted name, the word after the style lands here and the id serves as the name.
  words >> bot.tags;
  if (bot.displayName.empty()) bot.displayName = bot.id;
  return bot;
}

}  // namespace

std::vector<BotEntry> readBotCatalog(std::istream& in) {
  std::vector<BotEntry> bots;
  std::string line;
  // getline clears the moved-from string before it fills it again.
  while (std::getline(in, line))
    if (std::optional<BotEntry> bot = parseBotLine(std::move(line))) bots.push_back(std::move(*bot));
  return bots;
}

std::vector<BotEntry> readBotCatalogFile(const std::string& path, bool* complete) {
  std::vector<BotEntry> bots;
  TextFileReader in(path);
  std::string line;
  while (in.nextLine(line))
    if (std::optional<BotEntry> bot = parseBotLine(std::move(line))) bots.push_back(std::move(*bot));
  if (complete != nullptr) *complete = in.isOpen() && in.error().empty();
  return bots;
}

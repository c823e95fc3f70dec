// The bot catalog file (bots.txt) read into its entries. The front end keeps
// what it reads as its catalog; the self-test counts the same entries, so
// both accept exactly the same lines.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

struct BotEntry {
  std::string id;
  std::string style;
  std::string displayName;
  std::string tags;
  std::int32_t elo = 0;

  bool operator==(const BotEntry&) const = default;
};

// Reads a bot catalog in the format of bots.txt; unreadable lines are
// passed over.
std::vector<BotEntry> readBotCatalog(std::istream& in);

// The same from a file; what was read before a line or the file went beyond
// its bound is kept. `complete`, when given, is set false when the file did
// not open or its reading stopped on such a fault.
std::vector<BotEntry> readBotCatalogFile(const std::string& path, bool* complete = nullptr);

// What the dispatcher reads off the command line for the match runner and
// the Texel tuner.
#pragma once

#include <cstdint>
#include <string>

struct MatchSettings {
  std::string opponentPath;
  std::string ourBot = "v2800-ausgeglichen";
  std::int32_t startElo = 2300;
  std::int32_t eloStep = 50;
  std::int32_t maxElo = 2800;
  std::int32_t gamesPerLevel = 4;
  std::int32_t msPerMove = 1000;
  std::int32_t opponentMs = 0;  // 0: the opponent gets msPerMove
  std::int32_t maxPlies = 220;
  std::string logDir = "reports";
  std::int32_t maxLevels = 12;
  bool ascending = false;
  std::string weightsFile;      // empty: none
  std::int32_t ourThreads = 0;  // 0: automatic
};

struct TuneSettings {
  std::int32_t games = 60;
  std::int32_t depth = 6;
  std::int32_t passes = 5;
  std::int32_t maxPositions = 60000;
  std::int32_t rangePercent = 20;
  std::int32_t validationPercent = 20;
  std::string outFile = "data/weights_tuned.txt";
};

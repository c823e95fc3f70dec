/*
 * Hands out one fixed table of openings by reference, valid until static objects are destroyed at
 * exit. Match games pick lines by index, so reordering them changes which games are played.
 */
#include "tools/openings.h"

const std::vector<std::vector<std::string>>& toolOpenings() {
  static const std::vector<std::vector<std::string>> kToolOpenings = {
      {"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6"}, {"e2e4", "c7c5", "g1f3", "d7d6", "d2d4", "c5d4"},
      {"d2d4", "d7d5", "c2c4", "e7e6", "b1c3", "g8f6"}, {"d2d4", "g8f6", "c2c4", "g7g6", "b1c3", "f8g7"},
      {"e2e4", "e7e6", "d2d4", "d7d5", "b1c3", "g8f6"}, {"e2e4", "c7c6", "d2d4", "d7d5", "b1c3", "d5e4"},
      {"g1f3", "d7d5", "d2d4", "g8f6", "c2c4", "e7e6"}, {"e2e4", "d7d5", "e4d5", "d8d5", "b1c3", "d5a5"},
  };
  return kToolOpenings;
}

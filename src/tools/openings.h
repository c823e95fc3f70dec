// The eight opening lines that match games and tuning games start from.
#pragma once

#include <string>
#include <vector>

// Eight lines of six UCI move texts each, built on first use.
const std::vector<std::vector<std::string>>& toolOpenings();

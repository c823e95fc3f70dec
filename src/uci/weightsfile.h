// Loading a weights file on request, reported as "info string" lines.
#pragma once

#include <string>

// Loads the file; on success remembers its path (gWeightsFilePath) and
// brings the weight options in line.
void loadWeightsFileAndReport(const std::string& path);

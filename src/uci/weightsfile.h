// Loading a weights file on request, reported as "info string" lines.
#pragma once

#include <string>

// Loads the file; on success remembers its path (gWeightsFilePath) and
// brings the weight options in line.
void loadWeightsFileAndReport(const std::string& path);

// The default weights file (data/weights_default.txt) when there is one,
// loaded without a word; on success as loadWeightsFileAndReport. A faulty
// file leaves the lines before its fault applied.
void loadDefaultWeightsFile();

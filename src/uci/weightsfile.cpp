/*
 * Loads weights files; only a successful load records the path and then syncs the options, with
 * one entry point reporting the outcome and the other silent.
 */
#include "uci/weightsfile.h"

#include "core/output.h"
#include "core/weights.h"
#include "uci/datafiles.h"
#include "uci/options.h"
#include "uci/state.h"

void loadWeightsFileAndReport(const std::string& path) {
  std::string message;
  if (loadWeightsFile(path, &message)) {
    gWeightsFilePath = path;
    syncWeightOptions();
    writeLine("info string weights loaded from " + path);
    if (!message.empty()) writeLine("info string " + message);
  } else {
    writeLine("info string weights error: " + message);
  }
}

void loadDefaultWeightsFile() {
  const std::string path = findDataFile("weights_default.txt");
  // A missing file and a failed load both leave the path unchanged.
  if (path.empty() || !loadWeightsFile(path)) return;
  gWeightsFilePath = path;
  syncWeightOptions();
}

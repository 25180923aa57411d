#ifndef ARLIMAT_TOOL_EXIT_CODES_H_
#define ARLIMAT_TOOL_EXIT_CODES_H_

namespace tool {

enum class ExitCode : int {
  kOk = 0,
  kNoConfig = 1,       // "Squish configuration file not found"
  kLayerStartup = 2,   // "Error initialising the message base layer"
  kAreaOpen = 3,       // "Error opening the message area", and
                       // "Not enough system resources" in every mode
  kAreaClose = 4,      // "Error closing the message area"
  kLayerShutdown = 5,  // "Error closing the message base layer"
  kStrict = 6,         // under --strict, a run that said anything on
                       // standard error and would have ended with 0
  kCommandLine = 64,   // an unknown option or two that do not combine
  kSignalBase = 128,   // plus the number of the signal that stopped the run
};

}  // namespace tool

#endif  // ARLIMAT_TOOL_EXIT_CODES_H_

#ifndef ARLIMAT_TOOL_EXIT_CODES_H_
#define ARLIMAT_TOOL_EXIT_CODES_H_

namespace tool {

enum class ExitCode : int {
  kOk = 0,
  kNoConfig = 1,        // "Squish configuration file not found"
  kLayerStartup = 2,    // "Error initialising the message base layer"
  kAreaOpen = 3,        // "Error opening the message area"
  kAreaClose = 4,       // "Error closing the message area"
  kLayerShutdown = 5,   // "Error closing the message base layer"
  kUnknownOption = 64,  // "arlimat: unknown option 'ARG'", on standard error
  kSignalBase = 128,    // plus the number of the signal that stopped the run
};

}  // namespace tool

#endif  // ARLIMAT_TOOL_EXIT_CODES_H_

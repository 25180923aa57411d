#ifndef ARLIMAT_TOOL_RUN_H_
#define ARLIMAT_TOOL_RUN_H_

namespace tool {

// One whole run from the command line to the exit code, which main returns:
// every end of a run, the usage text and a refused command line included,
// comes back here; nothing ends the process from inside.
int Run(int argc, char** argv);

}  // namespace tool

#endif  // ARLIMAT_TOOL_RUN_H_

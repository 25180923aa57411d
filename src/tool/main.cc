/*
 * Passes the arguments to tool::Run, whose result becomes the exit status.
 */
#include "tool/run.h"

int main(int argc, char** argv) { return tool::Run(argc, argv); }

/*
 * Passes the command line to D88CutMain and returns its exit status.
 */
#include "tool/cutter.h"

int main(int argc, char* argv[]) { return D88CutMain(argc, argv); }

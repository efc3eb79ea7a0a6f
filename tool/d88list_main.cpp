/*
 * Passes the arguments to D88ListMain, whose result becomes the exit status.
 */
#include "tool/lister.h"

int main(int argc, char* argv[]) { return D88ListMain(argc, argv); }

/*
 * Passes the command line unchanged to D88PutMain, whose result becomes the exit status.
 */
#include "tool/putter.h"

int main(int argc, char* argv[]) { return D88PutMain(argc, argv); }

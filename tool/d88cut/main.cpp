/*
 * Starts D88CutMain from the platform's entry point; on Windows, wide arguments go through
 * RunWithUtf8Arguments.
 */
#include "tool/common/console.h"
#include "tool/d88cut/cutter.h"

#ifdef _WIN32
int wmain(int argc, wchar_t* argv[]) { return RunWithUtf8Arguments(argc, argv, D88CutMain); }
#else
int main(int argc, char* argv[]) { return D88CutMain(argc, argv); }
#endif

/*
 * Runs D88ListMain, on Windows through RunWithUtf8Arguments because wmain receives wide-character
 * arguments.
 */
#include "tool/common/console.h"
#include "tool/d88list/lister.h"

#ifdef _WIN32
int wmain(int argc, wchar_t* argv[]) { return RunWithUtf8Arguments(argc, argv, D88ListMain); }
#else
int main(int argc, char* argv[]) { return D88ListMain(argc, argv); }
#endif

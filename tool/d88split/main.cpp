/*
 * Enters D88SplitMain directly, or on Windows through RunWithUtf8Arguments, since wmain receives
 * wide-character arguments.
 */
#include "tool/common/console.h"
#include "tool/d88split/splitter.h"

#ifdef _WIN32
int wmain(int argc, wchar_t* argv[]) { return RunWithUtf8Arguments(argc, argv, D88SplitMain); }
#else
int main(int argc, char* argv[]) { return D88SplitMain(argc, argv); }
#endif

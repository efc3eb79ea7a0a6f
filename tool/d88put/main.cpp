/*
 * Runs D88PutMain; on Windows the wide arguments go through RunWithUtf8Arguments first.
 */
#include "tool/common/console.h"
#include "tool/d88put/putter.h"

#ifdef _WIN32
int wmain(int argc, wchar_t* argv[]) { return RunWithUtf8Arguments(argc, argv, D88PutMain); }
#else
int main(int argc, char* argv[]) { return D88PutMain(argc, argv); }
#endif

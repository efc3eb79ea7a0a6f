#include "fileio/process_signals.h"

// Windows has no file size limit, and a console's Ctrl+C is left as it is.
void FailWritesPastSizeLimit() {}

void FailWritesToAGoneReader() {}

void HoldEndingSignals(bool) {}

void RemoveTemporaryOnSignals() {}

void MarkTemporary(const char*) {}

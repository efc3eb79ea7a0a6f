// What a program asks of the process's signals for the files it writes.
// Signal handling is the program's: nothing of the write side changes it,
// and a program says with one call each what it wants.
#pragma once

// Makes a write past the file size limit (ulimit -f) fail with EFBIG, for the
// program to report, instead of ending the process with SIGXFSZ, which leaves
// a file cut short without a word. Windows has no such limit.
void FailWritesPastSizeLimit();

// Makes a write to a pipe whose reader went away fail with EPIPE, for the
// program to report or finish past, instead of ending the process with
// SIGPIPE half-way through a file it writes. Windows has no such signal.
void FailWritesToAGoneReader();

// Makes the signals that end a run (SIGINT, SIGTERM and SIGHUP, those not
// ignored already) remove the new file of a Replacement between its Begin and
// its Commit or Abandon, and then end the process as they would have; at any
// other time they end it as before. A program that replaces files calls it
// once, before the first Begin, and FailWritesPastSizeLimit too, so that a
// write past the limit fails and the new file goes with the failure. Windows
// has no such signals.
void RemoveTemporaryOnSignals();

// Holds SIGINT, SIGTERM and SIGHUP back (`hold`) while a new file is
// written, or lets them through again, so that they end the run only once
// the file is whole or removed. Holds nest: each hold is let go by one call
// with false, and the signals go through once the first is. Windows has no
// such signals.
void HoldEndingSignals(bool hold);

// The new file that the signals of RemoveTemporaryOnSignals remove from now
// on, or none (null). Replacement's own: it is the only caller.
void MarkTemporary(const char* path);

// d88put --json: the run's outcome as one JSON document on standard output,
// in place of the report's lines: each file's cut, what it does and what it
// changes, the run's outcome and every problem as a kind with its values.
// Its fields are described in d88put(1); `format` is raised when one changes
// meaning.
#pragma once

#include "tool/common/cut_plan.h"
#include "tool/d88put/put_files.h"
#include "tool/d88put/put_log.h"

// How a run ended, as the document says it.
enum class PutOutcome { kReplaced, kNothingWritten, kDryRun };

// What the document tells of a run besides its files and its problems.
struct PutSummary {
  const char* image;  // IMAGE, as the command line gives it
  PutOutcome outcome;
  int wantedCount;  // the files asked for, in `wanted`, read at `paths`
  const PlannedCut* const* wanted;
  const char* const* paths;
};

// Writes the document of the run `summary` tells of, whose loaded files are
// `files` and whose problems `log` keeps.
void WritePutJson(const PutSummary& summary, const PutFiles& files, const PutLog& log);

/*
 * Writes the result of a run as one JSON object and a newline. Each wanted file is matched to its
 * loaded entry by its cut; one that has none is explained by the first problem kept for it, or
 * left out if there is none. The kept problems follow in an array of their own, so a file's reason
 * appears there again. A problem's values become fields under the names its kind gave them.
 */
#include "tool/d88put/put_json.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "tool/common/json_writer.h"

namespace {

constexpr int kFormat = 1;

const char* OutcomeName(PutOutcome outcome) {
  switch (outcome) {
    case PutOutcome::kReplaced:
      return "replaced";
    case PutOutcome::kDryRun:
      return "dry_run";
    case PutOutcome::kNothingWritten:
      break;
  }
  return "nothing_written";
}

// A field's name: the field's text up to its ',' and without a closing "[]".
void FieldName(const ProblemValue& value, char* name, std::size_t size, bool& inArray) {
  std::size_t length = value.fieldLength;
  // "files[]" with a length of 7 gives the name "files" and sets `inArray`. The text goes on after
  // the field, so only `fieldLength` tells where it ends.
  inArray = length > 2 && value.field[length - 2] == '[' && value.field[length - 1] == ']';
  if (inArray) length -= 2;
  // A longer name is cut to leave room for the terminator: 31 characters in a buffer of 32.
  if (length >= size) length = size - 1;
  std::memcpy(name, value.field, length);
  name[length] = '\0';
}

// A problem as an object: its kind, its values and its line.
void WriteProblem(JsonOut& json, const KeptProblem& problem) {
  json.Begin('{');
  json.Field("kind", problem.kind->name);
  char open[32] = "";  // the array being written, if any
  for (int i = 0; i < problem.valueCount; ++i) {
    const ProblemValue& value = problem.values[i];
    char name[32];
    bool inArray = false;
    FieldName(value, name, sizeof name, inArray);
    // Neighbouring values of one array field share an array, which another name or a plain field
    // closes. Values 1 and 2 of "a[]" and then 3 of "b" give "a":[1,2],"b":3.
    if (open[0] != '\0' && (!inArray || std::strcmp(open, name) != 0)) {
      json.End(']');
      open[0] = '\0';
    }
    if (inArray && open[0] == '\0') {
      json.Key(name);
      json.Begin('[');
      std::memcpy(open, name, sizeof open);
    } else if (!inArray) {
      json.Key(name);
    }
    if (value.isText) {
      json.String(value.text);
    } else {
      json.Number(value.number);
    }
  }
  if (open[0] != '\0') json.End(']');
  json.Field("text", problem.text);
  json.End('}');
}

// The first problem said while wanted file `wanted` was loaded, or null.
const KeptProblem* ReasonOf(const PutLog& log, int wanted) {
  // `file` in the log counts the wanted files as summary.wanted does, not the loaded ones in
  // PutFiles.
  for (int i = 0; i < log.Kept(); ++i) {
    if (log.KeptAt(i).file == wanted) return &log.KeptAt(i);
  }
  return nullptr;
}

void WriteCut(JsonOut& json, const PlannedCut& cut) {
  json.Key("cut");
  json.Begin('{');
  json.Field("track", cut.track);
  json.Key("from");
  json.SectorId(cut.c, cut.h, cut.r, cut.n);
  json.Field("length", cut.length);
  json.End('}');
}

// The sectors file `index` of `files` changes, in the image's order.
void WriteChangedSectors(JsonOut& json, const PutFiles& files, int index) {
  const PlannedCut& cut = *files.files[index].cut;
  json.Key("changed_sectors");
  json.Begin('[');
  // Follows the order of the patches, which is that of the image only once PutFiles::Agree has
  // sorted them.
  for (int i = 0; i < files.patchCount; ++i) {
    const PutPatch& patch = files.patches[i];
    if (patch.file != index || patch.changedBytes == 0) continue;
    json.Begin('{');
    json.Field("track", patch.track);
    json.Key("sector");
    // A patch does not carry the sector's N, so the cut's is used.
    json.SectorId(patch.c, patch.h, patch.r, cut.n);
    json.Field("offset", static_cast<long long>(patch.offset));
    json.Field("changed_bytes", patch.changedBytes);
    json.End('}');
  }
  json.End(']');
}

// The object of wanted file `wanted`; false, with nothing written, for one
// that was passed over (not there, and not named).
bool WriteFile(JsonOut& json, const PutSummary& summary, const PutFiles& files, const PutLog& log,
               int wanted) {
  const PlannedCut& cut = *summary.wanted[wanted];
  // Cuts are matched by address, so the files must have been loaded with the very objects `wanted`
  // points to.
  int index = 0;
  while (index < files.fileCount && files.files[index].cut != &cut) ++index;
  const KeptProblem* reason = index < files.fileCount ? nullptr : ReasonOf(log, wanted);
  if (index == files.fileCount && reason == nullptr) return false;
  json.Begin('{');
  json.Field("name", cut.name);
  json.Field("path", summary.paths[wanted]);
  WriteCut(json, cut);
  if (reason != nullptr) {
    json.Field("action", "refused");
    // Nulls stand in for the values, so a refused file has the same keys as a loaded one.
    for (const char* key : {"size", "placed", "changed_bytes", "changed_sectors"}) {
      json.Key(key);
      json.Null();
    }
    json.Key("reason");
    WriteProblem(json, *reason);
  } else {
    const PutFile& file = files.files[index];
    // Tells what the file calls for, not what was done: "put" appears after a dry run as well, and
    // `outcome` says whether the image was replaced.
    json.Field("action", file.placed == 0 ? "skipped" : file.changed ? "put" : "unchanged");
    json.Field("size", file.size);
    json.Field("placed", file.placed);
    json.Field("changed_bytes", file.changedBytes);
    WriteChangedSectors(json, files, index);
    json.Key("reason");
    json.Null();
  }
  json.End('}');
  return true;
}

}  // namespace

void WritePutJson(const PutSummary& summary, const PutFiles& files, const PutLog& log) {
  JsonPlace place;
  JsonOut json(place);
  json.Begin('{');
  json.Field("format", kFormat);
  json.Field("image", summary.image);
  json.Field("image_index", files.imageIndex);
  json.Field("outcome", OutcomeName(summary.outcome));
  json.Key("files");
  json.Begin('[');
  // The result is not needed: a file that was passed over adds nothing to the array.
  for (int i = 0; i < summary.wantedCount; ++i) WriteFile(json, summary, files, log, i);
  json.End(']');
  json.Key("problems");
  json.Begin('[');
  for (int i = 0; i < log.Kept(); ++i) WriteProblem(json, log.KeptAt(i));
  json.End(']');
  json.Field("problems_left_off", log.LeftOff());
  json.End('}');
  std::putchar('\n');
}

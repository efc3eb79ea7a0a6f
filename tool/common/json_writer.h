// The JSON that d88list --json and d88put --json write: values one after
// another on standard output, with the commas between them and every string
// escaped. The documents' shapes are the programs' own.
#pragma once

#include <cstddef>

// The deepest values of either document are d88list's, nine levels down: a
// record's (document, files, file, images, image, tracks, track, records,
// record) and the sector of a cut's note as data (document, files, file,
// plan, cuts, cut, notes_data, note, sector).
constexpr int kMaxJsonDepth = 9;

// Where the writer stands in the document: it puts the commas between the
// values of an object or an array; a key's value follows it without one.
// What is written waits here until a few KiB of it have come, or the
// document's last value is closed: a listing is mostly small keys and
// numbers, and handed to the C library one by one they took longer to write
// than to find.
struct JsonPlace {
  bool firstValue[kMaxJsonDepth] = {};
  int depth = 0;
  bool afterKey = false;
  char pending[4096];
  std::size_t pendingLength = 0;
};

// Writes at `place`, which outlives the writer: a document can be written by
// several writers in turn.
class JsonOut {
 public:
  explicit JsonOut(JsonPlace& at) : place(at) {}

  // The document is handed to standard output whole once its outermost
  // value is written.
  void Begin(char bracket);
  void End(char bracket);
  // A string from bytes that may be anything: well-formed UTF-8 passes as it
  // is, and every byte that is no part of it is written as U+FFFD.
  void String(const char* text, std::size_t length);
  void String(const char* text);
  void Number(long long value);
  void Null();
  void Bool(bool value);
  void Key(const char* name);
  void Field(const char* name, long long value);
  void Field(const char* name, const char* text);
  // A sector's ID as both documents give it: [C, H, R, N].
  void SectorId(long long c, long long h, long long r, long long n);

 private:
  void Separate();
  void Put(char byte);
  void Put(const char* bytes, std::size_t length);
  void Flush();
  void Written();

  JsonPlace& place;
};

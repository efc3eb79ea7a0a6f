// Reading d88list's JSON listing with a real parser, and checking it against
// the text the same program writes: the report of --plan and the listing.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/plan_table.h"
#include "tests/test_support.h"
#include "tool/common/stop_reason.h"

using Json = nlohmann::json;

// A kind of reason_data or notes_data and its fields, in order, by name.
using KindFields = std::map<std::string, std::vector<std::string>>;

// The kinds the code can write, with their fields.
inline KindFields CodeKinds() {
  KindFields kinds;
  for (int i = 0; i < kFindingKindCount; ++i) {
    std::vector<std::string>& fields = kinds[kFindingKinds[i].name];
    for (const FindingField field : kFindingKinds[i].fields) {
      if (field == FindingField::kEnd) break;
      fields.push_back(FindingFieldName(field));
    }
  }
  return kinds;
}

// The lines of a text file, without their line ends.
inline std::vector<std::string> FileLines(const std::string& path) {
  std::vector<std::string> lines;
  const std::string text = ReadFileText(path);
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// The words of a roff request line after the request: "a" "b c" as quoted.
inline std::vector<std::string> RoffArguments(const std::string& line) {
  std::vector<std::string> words;
  std::size_t i = line.find(' ');
  while (i != std::string::npos && i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    std::string word;
    if (line[i] == '"') {
      const std::size_t end = line.find('"', i + 1);
      word = line.substr(i + 1, end - i - 1);
      i = end == std::string::npos ? end : end + 1;
    } else {
      const std::size_t end = line.find(' ', i);
      word = line.substr(i, end - i);
      i = end;
    }
    words.push_back(word);
  }
  return words;
}

// The kinds d88list(1) lists: after the comment that says the tests read
// them, up to the end of the list (".RE" twice), each ".TP" is followed by
// ".B KIND" or ".BR KIND ": " FIELD ", " FIELD ..., the bold words the
// kind and its fields.
inline KindFields ManPageKinds() {
  KindFields kinds;
  const std::vector<std::string> lines = FileLines(D88_SOURCE_DIR "/man/d88list.1");
  std::size_t i = 0;
  while (i < lines.size() && lines[i].find("the tests read them") == std::string::npos) ++i;
  EXPECT_LT(i, lines.size()) << "d88list(1) has no list of kinds";
  for (++i; i + 1 < lines.size(); ++i) {
    if (lines[i] == ".RE" && lines[i + 1] == ".RE") break;
    if (lines[i] != ".TP") continue;
    const std::string& line = lines[++i];
    const std::vector<std::string> words = RoffArguments(line);
    EXPECT_TRUE(!words.empty() && (line.rfind(".B ", 0) == 0 || line.rfind(".BR ", 0) == 0))
        << line;
    if (words.empty()) continue;
    std::vector<std::string>& fields = kinds[words[0]];
    for (std::size_t w = 2; w < words.size(); w += 2) fields.push_back(words[w]);
  }
  return kinds;
}

// The kinds the README's table of them lists, under its head "| `kind` |":
// a row "| `KIND` | `FIELD`, ... | words |".
inline KindFields ReadmeKinds() {
  KindFields kinds;
  bool inTable = false;
  for (const std::string& line : FileLines(D88_SOURCE_DIR "/README.md")) {
    if (line.rfind("| `kind` |", 0) == 0) {
      inTable = true;
      continue;
    }
    if (line.rfind("|", 0) != 0) inTable = false;
    if (!inTable || line.rfind("| `", 0) != 0) continue;
    const std::size_t nameEnd = line.find('`', 3);
    const std::size_t cellEnd = line.find('|', nameEnd);
    const std::size_t fieldsEnd = line.find('|', cellEnd + 1);
    std::vector<std::string>& fields = kinds[line.substr(3, nameEnd - 3)];
    const std::string cell = line.substr(cellEnd + 1, fieldsEnd - cellEnd - 1);
    for (std::size_t at = cell.find('`'); at != std::string::npos;) {
      const std::size_t end = cell.find('`', at + 1);
      fields.push_back(cell.substr(at + 1, end - at - 1));
      at = cell.find('`', end + 1);
    }
  }
  return kinds;
}

// The words each kind is said in, in part: what tells it from the others.
inline const std::map<std::string, std::vector<std::string>>& KindPhrases() {
  static const std::map<std::string, std::vector<std::string>> phrases = {
      {"no_disk_image", {"the file holds no disk image"}},
      {"sector_short", {" holds only "}},
      {"ends_in_data", {": the file ends inside its data, after "}},
      {"outside_track_table", {" is outside the track table"}},
      {"track_absent", {" is absent"}},
      {"disk_size_out_of_reach", {": the disk size ", " is out of reach"}},
      {"past_disk_size", {" starts at ", ", past the disk size "}},
      {"track_out_of_reach", {" starts at ", ", out of reach"}},
      {"not_on_track", {" is not on track "}},
      {"first_count_zero", {"'s first record claims 0 sectors"}},
      {"count_zero", {"'s record ", " claims 0 sectors, before "}},
      {"track_past_file_end", {" starts at ", ", past the end of the file"}},
      {"ends_in_record_header", {"the file ends inside a record header of track "}},
      {"runs_out_of_reach", {" runs out of reach, past 2 GiB, before "}},
      {"size_code_refused", {" is refused"}},
      {"no_image_selected", {"no disk image is selected"}},
      {"track_unreadable", {" cannot be read: "}},
      {"too_short_for_header", {"not a D88 disk image: the file's "}},
      {"not_a_disk", {"not a D88 disk image, by its header"}},
      {"sizes_differ", {"the disk sizes add up to ", "; the file holds "}},
      {"track_in_header", {" starts at ", ", inside the 688-byte header"}},
      {"unknown_media", {"media type ", " is none of "}},
      {"write_protected", {"the disk is write-protected ("}},
      {"one_value", {"every byte is "}},
      {"suspect_record", {": "}},
      {"past_image", {" on, li", ", past the end of image "}},
      {"more_records", {" records; the plan reads 16"}},
      {"other_size_code", {" holds sectors of size code ", "; the plan reads 256-byte sectors"}},
  };
  return phrases;
}

// Whether `text` holds `number` in decimal as a number of its own, with no
// digit on either side, right after `lead` when one is given.
inline bool HoldsNumber(const std::string& text, long long number, const std::string& lead = "") {
  const std::string digits = lead + std::to_string(number);
  for (std::size_t at = text.find(digits); at != std::string::npos;
       at = text.find(digits, at + 1)) {
    const bool before =
        lead.empty() && at > 0 && std::isdigit(static_cast<unsigned char>(text[at - 1]));
    const std::size_t end = at + digits.size();
    const bool after = end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]));
    if (!before && !after) return true;
  }
  return false;
}

inline std::string HexOf(long long value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, value);
  return text;
}

// Checks that `data`, the data beside the words `text`, is of a kind the
// manual page lists, with that kind's fields and no other, said in the
// kind's words, and that each field is in the words as its value: a sector
// as C/H/R/N, an offset or a disk size in hexadecimal, a byte as 0xHH, a
// count in decimal, the cut's name before the rest.
inline void ExpectDataAgrees(const Json& data, const std::string& text) {
  static const KindFields documented = ManPageKinds();
  SCOPED_TRACE(text + " / " + data.dump());
  ASSERT_TRUE(data.is_object());
  ASSERT_TRUE(data.contains("kind") && data["kind"].is_string());
  const auto kind = documented.find(data["kind"].get<std::string>());
  ASSERT_NE(kind, documented.end()) << "a kind d88list(1) does not list";
  std::set<std::string> keys = {"kind"}, want = {"kind"};
  for (const auto& item : data.items()) keys.insert(item.key());
  want.insert(kind->second.begin(), kind->second.end());
  EXPECT_EQ(keys, want);
  const auto phrases = KindPhrases().find(kind->first);
  ASSERT_NE(phrases, KindPhrases().end());
  for (const std::string& phrase : phrases->second) EXPECT_NE(text.find(phrase), std::string::npos);
  for (const std::string& field : kind->second) {
    SCOPED_TRACE(field);
    const Json& value = data[field];
    if (field == "sector") {
      ASSERT_TRUE(value.is_array() && value.size() == 4u);
      const std::string id =
          std::to_string(value[0].get<int>()) + "/" + std::to_string(value[1].get<int>()) + "/" +
          std::to_string(value[2].get<int>()) + "/" + std::to_string(value[3].get<int>());
      EXPECT_NE(text.find(id), std::string::npos);
    } else if (field == "cut") {
      EXPECT_EQ(text.rfind(value.get<std::string>() + ": ", 0), 0u);
    } else if (field == "into") {
      const std::string where = value.is_null()       ? "in no image"
                                : value == kMaxImages ? "in an image past the first 64"
                                                      : "in image " + value.dump() + ", past";
      EXPECT_NE(text.find(where), std::string::npos);
    } else {
      ASSERT_TRUE(value.is_number_integer());
      const long long number = value.get<long long>();
      if (field == "track") {
        EXPECT_TRUE(HoldsNumber(text, number, "track "));
      } else if (field == "offset" || field == "disk_size") {
        EXPECT_NE(text.find(HexOf(number, 1)), std::string::npos);
      } else if (field == "media" || field == "write_protect" || field == "value") {
        EXPECT_NE(text.find(HexOf(number, 2)), std::string::npos);
      } else if (field == "status") {
        EXPECT_EQ(text.find("(status " + HexOf(number, 2) + ")") != std::string::npos, number != 0);
      } else if (field == "deleted") {
        EXPECT_EQ(text.find("has a deleted mark") != std::string::npos, number != 0);
      } else if (field == "errno") {
        EXPECT_NE(text.find(std::string(": ") + std::strerror(static_cast<int>(number))),
                  std::string::npos);
      } else if (field == "record") {
        EXPECT_TRUE(HoldsNumber(text, number, "'s record "));
      } else if (field == "size_code") {
        EXPECT_TRUE(HoldsNumber(text, number, "size code "));
      } else if (field == "image") {
        EXPECT_TRUE(HoldsNumber(text, number, "past the end of image "));
      } else {
        EXPECT_TRUE(HoldsNumber(text, number));
      }
    }
  }
}

// Checks the words of `object` under `key` against the data beside them:
// under `dataKey`, one entry for each, in order.
inline void ExpectNotesAgree(const Json& object, const char* key, const char* dataKey) {
  const Json& notes = object[key];
  const Json& data = object[dataKey];
  ASSERT_TRUE(notes.is_array() && data.is_array()) << object.dump().substr(0, 400);
  ASSERT_EQ(data.size(), notes.size()) << object.dump().substr(0, 400);
  for (std::size_t i = 0; i < notes.size(); ++i) ExpectDataAgrees(data[i], notes[i]);
}

// The document, or a failed test and a discarded value when it is no JSON.
inline Json ParseListing(const std::string& text) {
  Json json = Json::parse(text, nullptr, false);
  EXPECT_FALSE(json.is_discarded()) << "not JSON: " << text.substr(0, 400);
  return json;
}

// The lines of a program's output, without their line ends.
inline std::vector<std::string> OutputLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(kNewline, start)) != std::string::npos;
       start = end + kNewline.size()) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// The text report of --plan: the header's notes, then each cut's line and
// its notes, each without its "note: ".
struct ReportedCut {
  std::string line;
  std::vector<std::string> notes;
};
struct TextReport {
  std::vector<std::string> notes;
  std::vector<ReportedCut> cuts;
};

inline TextReport ReadReport(const std::string& text) {
  TextReport report;
  for (const std::string& line : OutputLines(text)) {
    if (line.rfind("note: ", 0) == 0) {
      report.notes.push_back(line.substr(6));
    } else if (line.rfind("  note: ", 0) == 0) {
      if (!report.cuts.empty()) report.cuts.back().notes.push_back(line.substr(8));
    } else {
      report.cuts.push_back({line, {}});
    }
  }
  return report;
}

// The report's line of a cut, made from its JSON object; the zeros at the
// end of a short file are what `taken` leaves of the file.
inline std::string LineOf(const Json& cut) {
  long long taken = 0;
  for (const Json& piece : cut["taken"]) taken += piece["length"].get<long long>();
  char line[160];
  const Json& from = cut["from"];
  std::snprintf(line, sizeof line, "%-8s%-6s %2d/%-2d  track %d from %d/%d/%d/%d",
                cut["name"].get<std::string>().c_str(), cut["state"].get<std::string>().c_str(),
                cut["sectors"].get<int>(), cut["of"].get<int>(), cut["track"].get<int>(),
                from[0].get<int>(), from[1].get<int>(), from[2].get<int>(), from[3].get<int>());
  std::string out = line;
  if (!cut["reason"].is_null()) {
    out += ": " + cut["reason"].get<std::string>();
    if (taken > 0) {
      out += "; the last " + std::to_string(cut["of"].get<long long>() * 256 - taken) +
             " bytes are zeros";
    }
  }
  return out;
}

// The record of `image` (a JSON image object with tracks) on `track` whose
// data lies at `dataOffset`, or nullptr.
inline const Json* RecordAt(const Json& image, int track, long long dataOffset) {
  for (const Json& t : image["tracks"]) {
    if (t["track"] != track) continue;
    for (const Json& record : t["records"]) {
      if (record["data_offset"] == dataOffset) return &record;
    }
  }
  return nullptr;
}

// Whether the listing of `track` of `image` stopped before the record whose
// data lies at `dataOffset`.
inline bool ListedBefore(const Json& image, int track, long long dataOffset) {
  for (const Json& t : image["tracks"]) {
    if (t["track"] != track || !t.value("listing_stopped", false)) continue;
    return !t["records"].empty() && t["records"].back()["data_offset"] < dataOffset;
  }
  return false;
}

// Checks the JSON object of a file listed with --plan against the text
// report of the same run's arguments: the notes, each cut's line and notes,
// and that every piece a cut takes is a record of the image (or lies past
// where the listing of its track stopped), in the order of the cut's run,
// taking no more than the record holds.
inline void ExpectPlanAgrees(const Json& file, const std::string& reportText) {
  const TextReport report = ReadReport(reportText);
  EXPECT_EQ(file["notes"], Json(report.notes));
  ExpectNotesAgree(file, "notes", "notes_data");
  const Json& plan = file["plan"];
  ASSERT_TRUE(plan.is_object()) << file.dump().substr(0, 400);
  const Json& cuts = plan["cuts"];
  ASSERT_EQ(cuts.size(), static_cast<std::size_t>(kPlanRowCount));
  ASSERT_EQ(report.cuts.size(), static_cast<std::size_t>(kPlanRowCount)) << reportText;
  const Json* image = nullptr;
  for (const Json& i : file["images"]) {
    if (i["index"] == plan["image"]) image = &i;
  }
  for (int k = 0; k < kPlanRowCount; ++k) {
    const PlanRow& row = kPlanRows[k];
    const Json& cut = cuts[static_cast<std::size_t>(k)];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(cut["name"], row.name);
    EXPECT_EQ(cut["track"], row.track);
    EXPECT_EQ(cut["from"], Json({row.c, row.h, row.r, 1}));
    EXPECT_EQ(cut["of"], row.sectors);
    EXPECT_EQ(LineOf(cut), report.cuts[static_cast<std::size_t>(k)].line);
    EXPECT_EQ(cut["notes"], Json(report.cuts[static_cast<std::size_t>(k)].notes));
    ExpectNotesAgree(cut, "notes", "notes_data");
    ASSERT_TRUE(cut.contains("reason_data"));
    EXPECT_EQ(cut["reason_data"].is_null(), cut["reason"].is_null());
    if (!cut["reason"].is_null()) ExpectDataAgrees(cut["reason_data"], cut["reason"]);
    long long taken = 0;
    const std::vector<PlanSector> run = PlanSectors(row);
    for (std::size_t p = 0; p < cut["taken"].size(); ++p) {
      const Json& piece = cut["taken"][p];
      ASSERT_LT(p, run.size());
      EXPECT_EQ(piece["track"], run[p].track);
      EXPECT_EQ(piece["c"], run[p].c);
      EXPECT_EQ(piece["h"], run[p].h);
      EXPECT_EQ(piece["r"], run[p].r);
      taken += piece["length"].get<long long>();
      ASSERT_NE(image, nullptr) << "a cut takes bytes from an image the file has not";
      const Json* record =
          RecordAt(*image, piece["track"].get<int>(), piece["data_offset"].get<long long>());
      if (record == nullptr &&
          ListedBefore(*image, piece["track"].get<int>(), piece["data_offset"].get<long long>()))
        continue;
      ASSERT_NE(record, nullptr) << piece.dump();
      EXPECT_EQ((*record)["r"], piece["r"]);
      EXPECT_LE(piece["length"], (*record)["data_size"]);
    }
    if (cut["state"] == "whole") {
      EXPECT_EQ(taken, static_cast<long long>(PlanLength(row)));
    } else if (cut["state"] == "none") {
      EXPECT_EQ(taken, 0);
    }
  }
}

const char kListingStopped[] = "listing stopped after 65535 records";

// The characters d88list --map --color=never draws for each track's records,
// by track; a track the map calls unreadable has none. The tracks whose
// listing stopped go into `stopped`.
inline std::map<int, std::string> MapRows(const std::string& text,
                                          std::set<int>* stopped = nullptr) {
  std::map<int, std::string> rows;
  int track = -1;
  for (const std::string& line : OutputLines(text)) {
    if (line.empty()) break;
    if (line.rfind("track ", 0) == 0 && line.size() >= 10) {
      track = std::stoi(line.substr(6, 3));
      if (line.substr(10) != "unreadable") rows[track] = line.substr(10);
    } else if (line == std::string(10, ' ') + kListingStopped) {
      if (stopped != nullptr) stopped->insert(track);
    } else if (line.rfind(std::string(10, ' '), 0) == 0) {
      rows[track] += line.substr(10);
    } else {
      ADD_FAILURE() << "not a line of the map: " << line;
    }
  }
  return rows;
}

// The line of the map's legend that tells the marks of records no cut
// takes: the second line after the tracks.
inline std::string MarksLegend(const std::string& text) {
  const std::vector<std::string> lines = OutputLines(text);
  for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
    if (lines[i].empty()) return lines[i + 2];
  }
  return "";
}

// The letter the test-side table gives the cut in row `row`.
inline char LetterOfRow(int row) {
  return row < 3 ? kPlanRows[row].name[0] : static_cast<char>('0' + row - 3);
}

// Checks what the JSON object of a file listed with --plan says of how the
// map draws each record against `mapText`, the map the same run's arguments
// draw (--map --color=never): each record of the image planned has the
// map's character as `map`; as `cut` the first cut in plan order that takes
// bytes inside its data on its track (null for none), whose `letter` is
// then the character; else x, - or . by the first rule that applies, a mark
// the plan's `marks` tell of that kind, with the map's legend for it. No
// record of another image has them.
inline void ExpectMapAgrees(const Json& file, const std::string& mapText) {
  const Json& plan = file["plan"];
  ASSERT_TRUE(plan.is_object()) << file.dump().substr(0, 400);
  const Json& cuts = plan["cuts"];
  ASSERT_EQ(cuts.size(), static_cast<std::size_t>(kPlanRowCount));
  for (int k = 0; k < kPlanRowCount; ++k)
    EXPECT_EQ(cuts[static_cast<std::size_t>(k)]["letter"], std::string(1, LetterOfRow(k)));
  std::map<std::string, std::string> kinds;  // of each mark the plan tells of
  std::string legend;
  for (const Json& mark : plan.value("marks", Json::array())) {
    kinds[mark["mark"].get<std::string>()] = mark["kind"];
    legend += (legend.empty() ? "" : "  ") + mark["mark"].get<std::string>() + " " +
              mark["words"].get<std::string>();
  }
  EXPECT_EQ(legend, MarksLegend(mapText));
  const long long sectorSize = plan.value("sector_size", 0LL);
  std::set<int> stopped;
  const std::map<int, std::string> rows = MapRows(mapText, &stopped);
  // Each track's pieces, in plan order: the offset and the cut's place.
  std::map<int, std::vector<std::pair<long long, std::size_t>>> pieces;
  for (std::size_t k = 0; k < cuts.size(); ++k) {
    for (const Json& piece : cuts[k]["taken"])
      pieces[piece["track"].get<int>()].push_back({piece["data_offset"].get<long long>(), k});
  }
  bool planned = false;
  for (const Json& image : file["images"]) {
    if (!image.contains("tracks")) continue;
    const bool marked = image["index"] == plan["image"];
    planned = planned || marked;
    std::map<int, std::string> shown;
    std::set<int> listingStopped;
    for (const Json& track : image["tracks"]) {
      if (!track.contains("records")) continue;
      const int number = track["track"];
      SCOPED_TRACE("track " + std::to_string(number));
      if (track.value("listing_stopped", false)) {
        listingStopped.insert(number);
        EXPECT_EQ(track["records_listed"], track["records"].size());
      } else {
        EXPECT_FALSE(track.contains("records_listed") || track.contains("listing_stopped"));
      }
      for (const Json& record : track["records"]) {
        if (!marked) {
          EXPECT_FALSE(record.contains("map") || record.contains("cut")) << record.dump();
          continue;
        }
        ASSERT_TRUE(record["map"].is_string()) << record.dump();
        const std::string mark = record["map"];
        ASSERT_EQ(mark.size(), 1u);
        shown[number] += mark;
        const long long start = record["data_offset"], size = record["data_size"];
        const Json* taker = nullptr;
        for (const auto& [at, k] : pieces[number]) {
          if (taker == nullptr && at >= start && at < start + size) taker = &cuts[k];
        }
        const bool suspect = record["deleted"] != 0 || record["status"] != 0;
        EXPECT_EQ(record["suspect"], suspect) << record.dump();
        if (taker != nullptr) {
          EXPECT_EQ(record["cut"], (*taker)["name"]) << record.dump();
          EXPECT_EQ(mark, (*taker)["letter"]) << record.dump();
        } else {
          EXPECT_TRUE(record["cut"].is_null()) << record.dump();
          EXPECT_EQ(mark, suspect ? "x" : size != 256 ? "-" : ".") << record.dump();
          EXPECT_EQ(kinds[mark], suspect              ? "suspect"
                                 : size != sectorSize ? "other_size"
                                                      : "other")
              << record.dump();
        }
      }
    }
    if (marked) {
      EXPECT_EQ(shown, rows) << mapText;
      EXPECT_EQ(listingStopped, stopped);
    }
  }
  EXPECT_TRUE(planned || rows.empty()) << "the map draws an image the listing has no tracks of";
  // Under the map, each record a cut takes that is suspect, as the report's
  // notes name it: drawn or not.
  std::vector<std::string> named, noted;
  for (const std::string& line : OutputLines(mapText)) {
    for (const Json& cut : cuts) {
      if (line.rfind(cut["name"].get<std::string>() + ": ", 0) == 0) named.push_back(line);
    }
  }
  for (const Json& cut : cuts) {
    for (const Json& note : cut["notes"]) {
      const std::string text = note;
      if (text.rfind(cut["name"].get<std::string>() + ": ", 0) == 0) noted.push_back(text);
    }
  }
  EXPECT_EQ(named, noted);
}

// The listing's text of one image, as d88list writes it, made from the
// image's JSON object: its name as listed, which is what the stored bytes
// show, its tracks' IDs.
inline std::string ListingOf(const Json& image) {
  char text[64];
  std::string shown;
  const std::string hex = image["name_bytes"];
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    const unsigned value = static_cast<unsigned>(std::stoul(hex.substr(i, 2), nullptr, 16));
    if (value >= 0x20 && value <= 0x7E && value != '"' && value != '\\') {
      shown += static_cast<char>(value);
    } else {
      std::snprintf(text, sizeof text, "\\x%02X", value);
      shown += text;
    }
  }
  const std::string listed = image.value("name_listed", "(none)");
  EXPECT_EQ(listed, shown) << "the name as its bytes show it";
  std::string out = "image " + std::to_string(image["index"].get<int>()) + ": \"" + listed + "\"";
  std::snprintf(text, sizeof text, " media 0x%02X\n", image["media"].get<unsigned>());
  out += text;
  for (const Json& track : image["tracks"]) {
    if (track["records"].empty()) continue;
    out += "  track " + std::to_string(track["track"].get<int>()) + ":";
    for (const Json& r : track["records"]) {
      out += " " + std::to_string(r["c"].get<int>()) + "/" + std::to_string(r["h"].get<int>()) +
             "/" + std::to_string(r["r"].get<int>()) + "/" + std::to_string(r["n"].get<int>());
    }
    if (track.value("listing_stopped", false)) out += std::string(" (") + kListingStopped + ")";
    out += "\n";
  }
  return out;
}

// The part of a plain listing that shows image `index`.
inline std::string ListingPart(const std::string& listing, int index) {
  const std::string head = Lines("image " + std::to_string(index) + ": ");
  const std::size_t start = listing.find(head);
  if (start == std::string::npos) return "";
  const std::size_t end = listing.find(Lines("\nimage "), start);
  return listing.substr(
      start, end == std::string::npos ? std::string::npos : end + kNewline.size() - start);
}

// The environments the programs are run in to speak Japanese, or English
// though LANGUAGE asks for Japanese: a locale of "C" asks for none.
inline ScopedEnvironment::Variables SpeakingJapanese() {
  return {{"LC_ALL", nullptr},
          {"LC_MESSAGES", nullptr},
          {"LANG", "ja_JP.UTF-8"},
          {"LANGUAGE", nullptr}};
}
inline ScopedEnvironment::Variables SpeakingEnglish() {
  return {{"LC_ALL", nullptr}, {"LC_MESSAGES", nullptr}, {"LANG", "C"}, {"LANGUAGE", "ja"}};
}

// The English words left in `text` once what stays as it is in every
// language is taken out: the files' names, the options and --color's
// values, the programs' names, hexadecimal numbers, a map's rows of marks.
// Empty when no English sentence is left.
inline std::string EnglishWordsIn(std::string text) {
  static const std::regex kept(
      "0x[0-9A-Fa-f]+|--?[a-z][a-z=-]*|\\b(PROG|DRIVER|SUBMUS|MUS[0-9]+|d88cut|d88list|D88|"
      "IMAGE|WHEN|JSON|FIFO|NO_COLOR|GiB|auto|always|never)\\b|\\b[PDSx]+\\b");
  static const std::regex word("[A-Za-z]{3,}");
  text = std::regex_replace(text, kept, " ");
  std::string words;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator();
       ++it) {
    words += it->str() + " ";
  }
  return words;
}

// The worded fields of a listing, `reason`, `notes` and `text`, taken out
// of `json` (what never changes with the language stays), and their texts,
// a line each.
inline std::string TakeWords(Json& json) {
  std::string words;
  if (json.is_object()) {
    for (const char* key : {"reason", "notes", "text"}) {
      if (!json.contains(key)) continue;
      const Json& field = json[key];
      if (field.is_string()) words += field.get<std::string>() + "\n";
      for (const Json& note : field.is_array() ? field : Json::array()) {
        words += note.get<std::string>() + "\n";
      }
      json.erase(key);
    }
  }
  if (json.is_structured()) {
    for (Json& inner : json) words += TakeWords(inner);
  }
  return words;
}

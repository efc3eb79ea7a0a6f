// Reading d88list's JSON listing with a real parser, and checking it against
// the text the same program writes: the report of --plan and the listing.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/plan_table.h"
#include "tests/test_support.h"

using Json = nlohmann::json;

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

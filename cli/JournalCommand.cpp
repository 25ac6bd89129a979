/*
 * Turns the journal, a file with one JSON object per line, into text for standard output.
 * ListJournal reads it line by line, drops what the filter excludes, and either passes entries on
 * as JSON at once or gathers them as table rows, since column widths are known only after the last
 * entry. Remarks go into the outcome's messages, apart from the listing. JournalMoment brings a
 * typed date into a form that compares as plain text.
 */
#include "JournalCommand.h"

#include <algorithm>
#include <fstream>
#include <regex>

#include "Journal.h"
#include "Json.h"
#include "Utf8Path.h"

namespace {

// Folds ASCII letters only; bytes of multi-byte UTF-8 characters pass unchanged, so accented
// letters match only in the same case.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c); });
  return text;
}

// The width of a UTF-8 text in characters.
size_t Width(const std::string& utf8) {
  // Skips UTF-8 continuation bytes (10xxxxxx): "é" is two bytes but counts as 1.
  return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// A missing or non-string member gives "", so an odd entry cannot throw here.
std::string Text(const Json& entry, const char* key) {
  const auto member = entry.find(key);
  return member != entry.end() && member->is_string() ? member->get<std::string>() : "";
}

// "ok", "write error", "verify error (line 3)".
std::string ResultColumn(const Json& entry) {
  std::string result = Text(entry, "result");
  if (const auto line = entry.find("line"); line != entry.end() && line->is_number_integer())
    result += " (line " + std::to_string(line->get<int>()) + ")";
  return result;
}

std::string FirstLine(const Json& entry) {
  const auto after = entry.find("after");
  if (after == entry.end() || !after->is_array() || after->empty() || !(*after)[0].is_string()) return "";
  return (*after)[0].get<std::string>();
}

}  // namespace

std::optional<std::string> JournalMoment(const std::string& date) {
  static const std::regex form(R"((\d{4}-\d{2}-\d{2})(?:[T ](\d{2}(?::\d{2}(?::\d{2}(?:\.\d{1,3})?)?)?))?Z?)");
  std::smatch parts;
  if (!std::regex_match(date, parts, form)) return std::nullopt;
  // A blank separator becomes T and a final Z is dropped; a day without a time stays a bare day.
  return parts[2].matched ? parts[1].str() + "T" + parts[2].str() : parts[1].str();
}

CommandOutcome ListJournal(const JournalFilter& filter, bool json) {
  CommandOutcome o;
  const std::string path = JournalPath();
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  // A missing journal is no failure: the status stays ExitDone.
  if (!in) {
    o.messages.push_back("no write has been journalled yet (" + path + " is not there)");
    return o;
  }
  const std::string ident = Lower(filter.ident);
  std::vector<std::vector<std::string>> rows{{"time", "identification", "result", "line 1"}};
  std::string line;
  int number = 0, skipped = 0;
  while (std::getline(in, line)) {
    // Blank lines count too, so the reported number is the line's place in the file.
    ++number;
    if (line.empty()) continue;
    // With exceptions off, broken JSON yields a discarded value, which fails the object test
    // below.
    const Json entry = Json::parse(line, nullptr, false);
    if (!entry.is_object() || !entry.contains("time")) {
      // A line of another program, or one cut short when the disk ran full.
      if (++skipped <= 3) o.messages.push_back(path + ":" + std::to_string(number) + ": not a journal entry; left out");
      continue;
    }
    const std::string time = Text(entry, "time");
    // Text order serves as time order. A bare day sorts before its own times, so that whole day is
    // kept.
    if (!filter.since.empty() && time < filter.since) continue;
    const std::string id = Text(entry, "identification");
    if (!ident.empty() && Lower(id).find(ident) == std::string::npos) continue;
    if (json) {
      o.text += JsonText(entry) + "\n";
    } else {
      rows.push_back({time, id, ResultColumn(entry), FirstLine(entry)});
    }
  }
  // Five bad lines give three messages, then "2 more lines left out".
  if (skipped > 3) o.messages.push_back(std::to_string(skipped - 3) + " more lines left out");
  // The heading is always row one, so a size of 1 means no entry was added.
  if (json || rows.size() == 1) {
    if (rows.size() == 1 && !json) o.messages.push_back("no journal entry matches");
    return o;
  }
  // Columns as wide as their widest text; the last one is not padded.
  std::vector<size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows)
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], Width(row[c]));
  for (const auto& row : rows) {
    std::string text;
    for (size_t c = 0; c < row.size(); ++c) {
      text += row[c];
      // Padding counts characters, not bytes: "ok" in a column 11 wide gets 9 + 2 blanks.
      if (c + 1 < row.size()) text += std::string(widths[c] - Width(row[c]) + 2, ' ');
    }
    o.text += text + "\n";
  }
  return o;
}

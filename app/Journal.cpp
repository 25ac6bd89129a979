/*
 * Turns what is known after a write into one line of JSON and hands it to the platform's
 * AppendLine. AppendToJournal drives this: JournalPath derives the file from the backup folder,
 * JournalLine builds the text, and the outcome is both returned and kept in JournalWarning.
 * JournalLines and JournalIdentification prepare texts for an entry's fields. JournalProgram and
 * JournalWarning are plain globals without a lock, so calls from several threads must be ordered
 * outside.
 */
#include "Journal.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

#include "Backup.h"
#include "Windows1252.h"

std::string JournalProgram = "linewright";
std::string JournalWarning;

void ResetJournal() {
  JournalProgram = "linewright";
  JournalWarning.clear();
}

std::string DataFolder() {
  // The folder that holds the backups, in whichever form the platform gives it.
  std::string folder = BackupFolder();
  // Either separator counts: "/a/linewright/backups" gives "/a/linewright".
  const size_t cut = folder.find_last_of("/\\");
  return cut == std::string::npos ? "." : folder.substr(0, cut);
}

std::string JournalPath() {
  const std::string folder = DataFolder();
  const char separator = folder.find('\\') != std::string::npos ? '\\' : '/';
  return folder + separator + JournalFileName;
}

std::string JournalTime(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Unlike a cast, floor also rounds down before 1970, so the time of day is never negative: 1 ms
  // before the epoch is 23:59:59.999 of the day before.
  const auto ms = floor<milliseconds>(time);
  const auto day = floor<days>(ms);
  const year_month_day date(day);
  const hh_mm_ss clock(ms - day);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return text;
}

std::vector<std::string> JournalLines(const LineBuffer& lines, uint16_t areaLength, uint16_t stride,
                                      uint8_t instrumentType) {
  std::vector<std::string> texts;
  if (stride == 0) return texts;
  // The division drops a partial line at the end: 70 bytes at stride 20 give 3 lines.
  const int32_t count = std::min<int32_t>(areaLength / stride, LineCount);
  for (int32_t k = 0; k < count; ++k)
    texts.push_back(Cp1252ToUtf8(ToDisplayForm(SlotText(lines, k, stride), instrumentType)));
  return texts;
}

std::string JournalIdentification(const std::string& idString) {
  std::string id = Cp1252ToUtf8(idString);
  while (!id.empty() && (id.back() == '\r' || id.back() == '\n')) id.pop_back();
  return id;
}

std::string JournalLine(const JournalEntry& e) {
  // The ordered type keeps the members as inserted; plain json would sort them by name.
  nlohmann::ordered_json j;
  j["time"] = JournalTime(e.time);
  j["program"] = e.program.empty() ? JournalProgram : e.program;
  j["user"] = e.user.empty() ? LoginName() : e.user;
  j["port"] = e.port;
  j["type"] = e.type;
  j["identification"] = e.identification;
  j["before"] = e.before;
  j["after"] = e.after;
  // Both branches are made JSON values because the conditional needs one common type.
  j["backup"] = e.backup ? nlohmann::ordered_json(*e.backup) : nlohmann::ordered_json(nullptr);
  j["result"] = e.result;
  if (e.line > 0) j["line"] = e.line;
  if (!e.error.empty()) j["error"] = e.error;
  // Bytes that are no UTF-8 (a path in another code page) become U+FFFD
  // rather than losing the entry.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string AppendToJournal(const JournalEntry& entry) {
  const std::string path = JournalPath();
  const std::string error = AppendLine(path, JournalLine(entry));
  JournalWarning = error.empty() ? "" : "the journal " + path + " was not written: " + error;
  return JournalWarning;
}

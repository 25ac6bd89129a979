// The journal of writes: one line of JSON for every write to an instrument,
// from the window and from the command-line tool alike, appended to
// journal.jsonl in the data folder ($XDG_DATA_HOME/linewright/, by default
// ~/.local/share/linewright/; on Windows %LOCALAPPDATA%\linewright\), the
// folder that holds backups/. No Qt.
//
//   JournalEntry e;                 // what the worker knows after the write
//   e.port = 2; e.type = 6; ...
//   if (std::string warning = AppendToJournal(e); !warning.empty()) ... say it; the write stands ...
//
// Each entry goes to the file in one write in append mode, so two programs
// writing at once never split or interleave a line. Its members, in order:
//   {"time":"2026-12-21T04:15:40.123Z","program":"linewright-cli","user":"anna",
//    "port":2,"type":6,"identification":"...","before":[...],"after":[...],
//    "backup":"/.../backups/x.txt" or null,"result":"ok"|"write error"|"verify error",
//    "line":3 (verify error: the first line that differs),"error":"..." (when known)}
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "AddressLines.h"

inline constexpr const char* JournalFileName = "journal.jsonl";
inline constexpr const char* ResultOk = "ok";
inline constexpr const char* ResultWriteError = "write error";
inline constexpr const char* ResultVerifyError = "verify error";

struct JournalEntry {
  std::chrono::system_clock::time_point time = std::chrono::system_clock::now();
  std::string program;                // empty: JournalProgram
  std::string user;                   // empty: LoginName()
  int port = 0;                       // as --port takes it
  int type = 0;
  std::string identification;         // UTF-8
  std::vector<std::string> before;    // display form, UTF-8
  std::vector<std::string> after;
  std::optional<std::string> backup;  // the backup file, none when there was none
  std::string result = ResultOk;
  int line = 0;                       // verify error: the first line that differs (1 to 8); 0 unknown
  std::string error;                  // the cause; empty when none is known
};

// The program that journals: "linewright" unless the command-line tool says
// "linewright-cli" at its start.
extern std::string JournalProgram;
// What the last AppendToJournal could not do; empty after one that wrote.
extern std::string JournalWarning;
// The values at start, for tests.
void ResetJournal();

// The data folder (without a trailing separator) and the journal in it.
std::string DataFolder();
std::string JournalPath();
// The user's login name (UTF-8); "" when the system does not say.
std::string LoginName();

// "2026-12-21T04:15:40.123Z".
std::string JournalTime(std::chrono::system_clock::time_point time);
// The lines of the buffer as the window shows them, UTF-8: as many as the
// area holds (eight, three, or none without an area).
std::vector<std::string> JournalLines(const LineBuffer& lines, uint16_t areaLength, uint16_t stride,
                                      uint8_t instrumentType);
// The identification as text: UTF-8, the CR and LF at its end removed.
std::string JournalIdentification(const std::string& idString);

// The entry as one line of JSON, its line end included.
std::string JournalLine(const JournalEntry& entry);
// Appends the entry to JournalPath, creating the folder; "" when written,
// else the warning (naming the file and the cause), also kept in JournalWarning.
std::string AppendToJournal(const JournalEntry& entry);
// The platform's part: the text appended to the file in one write, in
// append mode. "" when done, else why not.
std::string AppendLine(const std::string& path, const std::string& text);

// The backup kept before every write to an instrument: the lines that it
// holds (as read from it, or as last written to it), as an address file that
// "Load from FILE" and `linewright-cli write --from` take back. No Qt: the
// window and the command-line tool both keep it. The worker keeps typed lines
// that it is about to throw away in the same folder, as "unsaved_..." files.
//
//   BackupResult kept = KeepBackup(OldLines, IdString);
//   if (!kept.error.empty()) ... do not write; say kept.error ...
//   else ... say where: kept.path ...
//
// The folder is $XDG_DATA_HOME/linewright/backups, by default
// ~/.local/share/linewright/backups (BackupFolder.cpp); on Windows
// %LOCALAPPDATA%\linewright\backups (BackupFolder_win.cpp). The name is the instrument's
// identification, made safe as a file name, and the local time:
// "Kalmitron_V4.10_2024-05-17_14-03-22.txt" (with "-2", "-3" ... before
// ".txt" when that name is taken already, so no backup replaces another).
//
// What is guaranteed (WholeFile.h): each file is written whole or not at
// all, flushed to the disk before it takes its name, and takes a name that
// no other file holds, also when two programs keep one in the same second.
// A backup that fails leaves no file behind.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "AddressLines.h"

struct BackupResult {
  std::string path;   // the file written; empty on failure
  std::string error;  // empty when done, else what went wrong, naming the file or folder
  // Unsaved lines kept in the temporary folder: why the backups folder
  // would not take them. Empty otherwise.
  std::string fallbackFrom;
};

// The folder of the backups (not created here).
std::string BackupFolder();
// The system's temporary folder: $TMPDIR when it is an absolute path, else
// /tmp; on Windows the folder GetTempPathW names.
std::string TemporaryFolder();
// The identification as a part of a file name: letters, digits, '.', '-' and
// '_' kept, every run of other bytes one '_', no '_' or '.' at either end, at
// most 48 bytes; "instrument" when nothing is left.
std::string SafeFileNamePart(std::string_view idString);
// Writes the lines to a new file in BackupFolder, creating the folder.
BackupResult KeepBackup(const LineBuffer& lines, std::string_view idString);
// The same at a given time, for tests.
BackupResult KeepBackup(const LineBuffer& lines, std::string_view idString, std::time_t when);

// The name of a file of typed lines that were never written begins with this.
inline constexpr const char* UnsavedPrefix = "unsaved_";
// Writes typed lines that were never written to a new file in BackupFolder,
// named as a backup with UnsavedPrefix before it:
// "unsaved_Kalmitron_V4.10_2024-05-17_14-03-22.txt". When the backups folder
// takes no file (a full disk, no access), the file goes to TemporaryFolder()
// and fallbackFrom says why; the error names both causes when neither takes it.
BackupResult KeepUnsaved(const LineBuffer& lines, std::string_view idString);
// The same with another folder in place of BackupFolder, for tests.
BackupResult KeepUnsaved(const LineBuffer& lines, std::string_view idString, const std::string& folder);

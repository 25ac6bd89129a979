// The backups folder on Windows: %LOCALAPPDATA%\linewright\backups; the
// temporary folder of last resort for unsaved lines.
#include <windows.h>

#include "Backup.h"
#include "UserFolder_win.h"
#include "Utf16_win.h"

std::string BackupFolder() { return UserFolder("LOCALAPPDATA", FOLDERID_LocalAppData) + "\\linewright\\backups"; }

std::string TemporaryFolder() {
  wchar_t wide[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, wide);
  if (n == 0 || n > MAX_PATH) return ".";
  std::wstring folder(wide, n);
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return Utf8FromWide(folder);
}

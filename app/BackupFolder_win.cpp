// The backups folder on Windows: %LOCALAPPDATA%\linewright\backups.
#include "Backup.h"
#include "UserFolder_win.h"

std::string BackupFolder() { return UserFolder("LOCALAPPDATA", FOLDERID_LocalAppData) + "\\linewright\\backups"; }

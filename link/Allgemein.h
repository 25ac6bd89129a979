// General routines.
#pragma once

// The function exported by a loaded module whose name contains the key; when
// several names contain it, the last in the module's symbol table wins.
// nullptr when the module is null or no name contains the key.
void* FindExport(void* module, const char* key);

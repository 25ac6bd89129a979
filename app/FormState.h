// Program-wide values of the main window's unit that the worker and the
// command-line tool read as well; no Qt here, so both can use them.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

// Keys of the message texts in the language file, and what they report.
inline constexpr int32_t NoLinkMessage = 100;          // no link to any instrument could be opened
inline constexpr int32_t NoInstrumentMessage = 102;    // a link opened, but no instrument identified itself
inline constexpr int32_t WriteErrorMessage = 103;      // writing the lines to the instrument failed
inline constexpr int32_t NoAddressMemoryMessage = 104; // the address memory was not found or not readable

// The localisable message texts by key, UTF-8. Only these four keys exist.
extern std::map<int32_t, std::string> MessageTexts;

// The worker's state number after a read or a write; 3 from start-up on.
extern int32_t IdleState;

// Stage of the close protocol: 0 running, 1 close requested, 2 worker told to
// stop, 3 worker ended. The main thread sets it from 0 to 1 and increments it
// once more; the worker increments it once when it ends. Both increments are
// atomic, so stage 3 follows both in either order.
extern std::atomic<int32_t> CloseStage;

// The values of a fresh start, for tests: default texts, IdleState 3,
// CloseStage 0.
void ResetFormState();

// linewright-cli write --each: the write of `write` into one instrument
// after another, as a workshop programs a row of them with the same lines.
//
// It waits for an instrument on the usual scan (on a terminal with a live
// status line), writes and verifies it, prints one line for it (its number,
// identification, result and seconds, or with --json one object), rings the
// terminal's bell and waits until that instrument is gone (its presence
// check fails; a HID instrument's device has left the bridge's table) before
// it waits for the next. A failure is counted, shown and journalled, and the
// batch goes on. --count N ends it after N instruments, Ctrl+C at once
// (after the write under way). At the end a summary: written, failed.
#pragma once

#include <functional>
#include <string>

#include "Options.h"

// Runs the batch; says its messages through `say` (standard error) and
// returns the exit status: 0 when none failed, else ExitWriteError; a
// command line the write cannot follow before any traffic ends it at once
// with ExitUsage.
int RunBatch(const CliOptions& options, const std::function<void(const std::string&)>& say);

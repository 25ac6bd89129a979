// linewright-cli journal: the journal of writes (Journal.h) listed as a
// table of time, identification, result and line 1, or as its JSON lines;
// newest last, as they were appended.
#pragma once

#include <optional>
#include <string>

#include "Commands.h"

// The entries whose identification holds the text (letter case aside) and
// whose time is not before the moment (a UTC date or time as the journal
// writes it, cut anywhere after the day: "2026-12-21", "2026-12-21T04:15").
struct JournalFilter {
  std::string ident;
  std::string since;
};

// "2026-12-21", "2026-12-21T04:15", "2026-12-21 04:15:40Z" in the journal's
// own form, without the Z; nullopt when it is none of them.
std::optional<std::string> JournalMoment(const std::string& date);

CommandOutcome ListJournal(const JournalFilter& filter, bool json);

// A device's journal for the command line: its records as a text table, or as JSON for scripts.
#pragma once

#include <cstdint>
#include <string>

#include "journal/Journal.h"

// The records newest first, one line each (local time as recorded, action, port, user, the tool's
// version, and the failure of a write that failed), each followed by its changes indented, one a
// line: row, hose, before -> written, what became of it. Then the lines that were skipped, with
// their reasons. Windows-1251; device texts escaped.
std::string JournalToTable(const ParamDescriptors& params, std::uint32_t id,
                           const JournalLoad& load);

// {"id": N, "records": [each record as the journal's line holds it, with "line" (its line in the
// file) and "changes": [{"row", "hose", "code" (null for the address and the mode), "before" (null
// when unknown), "text", "check", "held"}]], "skipped": [{"line", "reason"}]}, newest first. UTF-8.
std::string JournalToJson(const ParamDescriptors& params, std::uint32_t id,
                          const JournalLoad& load);

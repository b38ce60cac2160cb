#pragma once
// The rollback ledger: the readable record of an editing session's kept writes and
// automatic reverts, `.tolvar/rollback_ledger.json` under the project root, a JSON object
// whose `steps` list is oldest first. It holds metadata only (the texts live on the
// snapshot stack). A ledger that cannot be read is never overwritten: the next append or
// mark moves it aside (a numbered ".unreadable" suffix) and starts a fresh one.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/value.h"
#include "editor/host.h"

namespace editor {

inline constexpr std::string_view LEDGER_NAME = "rollback_ledger.json";

// <root>/.tolvar/rollback_ledger.json, computed without creating anything.
std::string ledger_path(std::string_view root);

// The list of steps; an empty list when there is no usable ledger.
core::Value ledger_load(std::string_view root);

// Appends {**entry, n, ts} (the entry itself is not changed) and returns n. The directory
// comes from host.ensure_tolvar_dir; failures to make it or to write throw.
int64_t ledger_append(const Host& host, std::string_view root, const core::Value& entry);

// Marks the newest `count` steps that are neither rolled back yet nor automatic reverts
// (a revert step records a write that was already undone) as rolled back.
void ledger_mark_rolled_back(const Host& host, std::string_view root, int64_t count);

}  // namespace editor

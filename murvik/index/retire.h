#pragma once
// An index's teardown frees millions of small objects (about a second on a large project);
// an index made here is ended on a thread of its own when its last owner lets it go, so
// that neither a write nor the first query after it waits for the old index. The host
// module turns this on at load and off once the interpreter starts to exit (after waiting
// for the teardowns under way); while it is off an index ends on the thread that drops it.
#include <memory>
#include <optional>
#include <string_view>

#include "murvik/index/code_index.h"

namespace murvik {

// CodeIndex(data, source_root), owned by a pointer that retires it as above.
std::shared_ptr<CodeIndex> make_code_index(Value data,
                                           std::optional<std::string_view> source_root,
                                           const EnrichedHook& on_enriched = {});

// Drops `v` on a thread of its own, as a retired index is ended: for a large map whose
// last owner may be the caller (while retiring is off, here).
void retire_value(Value v);

// Whether a dropped index is ended on a thread of its own.
void retire_on_worker(bool on);
// Until every teardown under way has finished.
void wait_for_retired_indexes();

}  // namespace murvik

// Forward data flow: the consumers of a function's return at every proven call site, and
// the sinks of every value caught there.
#include "murvik/index/flow_walk.h"
#include "murvik/index/queries.h"
#include "murvik/index/sinks.h"
#include "murvik/index/tables.h"
#include "selvane/value_text.h"

namespace murvik {

using tables::get;

namespace {

// Limits the distinct sinks in one answer; the consumers are not capped.
constexpr size_t kSinksShown = 10;

}  // namespace

Value forwardflow(const CodeIndex& ix, std::string_view name_or_id) {
  Target target = resolve_target(ix, name_or_id);
  if (!target.resolved()) return target.answer;
  const std::string& id = target.id();
  const core::List& callers = CodeIndex::list_under(ix.callers_of, id);
  Value out = Value::new_dict({{"target", target.brief}});
  // Answers with the target and a note alone, without "consumers" or "sinks".
  if (callers.empty()) {
    out.as_dict().set("note", Value("no proven callers -- the return goes nowhere the static "
                                    "graph sees (an entry point, or only dynamic/untraced "
                                    "callers)"));
    return out;
  }
  std::string label = selvane::value_text(*target.brief.get("label"));
  DistinctRecords sinks(kSinksShown);
  // Links the cap to the walk: when `sinks` is full its false return stops `sink`, and the walk's
  // later steps end early.
  RecordSink sink([&](Value r) { return sinks.add(std::move(r)); });
  SinkWalk walk(ix, sink);
  Value consumers = Value::new_list();
  bool caught = false;
  for (const Value& caller_v : callers) {
    const std::string& caller = caller_v.as_str();
    Value in = caller_label(ix, caller);
    const Value* meta = ix.node(caller);
    const Value* path = meta ? get(*meta, "path") : nullptr;
    const Value* sites = ix.edge_sites.find(StrPairView{caller, id});
    // A caller with no recorded call sites adds no consumer.
    if (!sites || !sites->is_sequence()) continue;
    for (const Value& site : sites->as_list()) {
      const Value* line_v = get(site, "line");
      Value line = line_v ? *line_v : Value();
      // A receiver is the name that catches the return at this site; without one the call is
      // marked inline and there is nothing to follow.
      auto receiver = receiver_at(ix, caller, id, line);
      Value record = Value::new_dict({{"in", in}, {"at", Value(site_at(path, site))}});
      if (receiver) {
        record.as_dict().set("into", Value(*receiver));
        caught = true;
      } else {
        record.as_dict().set("inline", Value(true));
      }
      consumers.as_list().push_back(std::move(record));
      // Checked after the consumer is stored, so once the sinks are full the remaining call sites
      // are still listed but no longer walked.
      if (!receiver || sink.stopped()) continue;
      // First step of the trail, for example "x = load(...) @ main:12". It stays on the stack for
      // the whole walk below.
      Via start{Value(std::string(*receiver) + " = " + label + "(...) @ " +
                      selvane::value_text(in) + ":" + selvane::value_text(line)),
                nullptr};
      walk.sinks_of_name(*receiver, caller, line_or(line_v, 0), FLOW_DEPTH, nullptr, &start);
    }
  }
  out.as_dict().set("consumers", std::move(consumers));
  if (!sinks.kept.empty()) out.as_dict().set("sinks", Value::new_list(std::move(sinks.kept)));
  if (!caught)
    out.as_dict().set(
        "note", Value("return is only used inline at every caller (never caught in a variable)"));
  return out;
}

}  // namespace murvik

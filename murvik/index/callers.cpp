// Callers: the proven callers of a symbol, widened by what dispatch makes possible.
#include <set>

#include "murvik/index/queries.h"
#include "murvik/index/tables.h"

namespace murvik {

namespace {

// Bounds the possible callers and the overrides; the proven callers are listed in full.
constexpr size_t kShown = 20;

// The cap counts positions in the list, not rows made: with 25 ids, a cap of 20 and 3 of the first
// 20 without a node, nodes_only gives 17 rows. Entries must be strings, as they are read
// unchecked.
Value briefs_of(const CodeIndex& ix, const core::List& ids, size_t cap, bool nodes_only) {
  Value out = Value::new_list();
  for (size_t i = 0; i < ids.size() && i < cap; ++i) {
    const std::string& id = ids[i].as_str();
    if (nodes_only && !ix.node(id)) continue;
    out.as_list().push_back(ix.brief(id));
  }
  return out;
}

std::string joined(const std::vector<std::string_view>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += names[i];
  }
  return out;
}

}  // namespace

Value get_callers(const CodeIndex& ix, std::string_view name_or_id) {
  Target target = resolve_target(ix, name_or_id);
  if (!target.resolved()) return target.answer;
  const std::string& id = target.id();
  Value out = Value::new_dict(
      {{"target", target.brief},
       {"callers", briefs_of(ix, CodeIndex::list_under(ix.callers_of, id), SIZE_MAX, false)}});
  // Refers into out, so what is set below lands in the answer.
  core::Dict& d = out.as_dict();

  const core::List& bases = CodeIndex::list_under(ix.dispatch_bases_of, id);
  std::vector<std::string_view> hub_names;
  for (const Value& b : bases)
    if (ix.dispatch_hubs.contains(b.as_str())) hub_names.push_back(tail_of(b.as_str()));
  const core::List& dispatch_callers = CodeIndex::list_under(ix.dispatch_callers_of, id);
  if (!dispatch_callers.empty()) {
    // The set sorts the names and drops repeats, so two bases whose names share a tail are
    // mentioned once in the note.
    std::set<std::string_view> names;
    for (const Value& b : bases) names.insert(tail_of(b.as_str()));
    d.set("possible_callers_via_dispatch", briefs_of(ix, dispatch_callers, kShown, false));
    d.set("dispatch_note",
          Value("these call " + joined({names.begin(), names.end()}) +
                " on a base type -- at runtime that can dispatch to this override, so treat them "
                "as callers for blast radius (possible, not proven)"));
  }
  // Independent of the list above: a hub base is reported even with no dispatch callers, so that a
  // missing list is not read as "none". When a dispatch note exists the hub text is appended to
  // it, otherwise it becomes the note.
  if (!hub_names.empty()) {
    std::string hub = "NOT computed for " + joined(hub_names) +
                      " -- too many callers/overrides to be individually meaningful (a "
                      "framework-wide lifecycle method); check its callers by hand if this "
                      "specific override matters.";
    if (Value* note = d.find("dispatch_note"))
      *note = Value(note->as_str() + " " + hub);
    else
      d.set("dispatch_note", Value(hub));
  }
  const core::List& overrides = CodeIndex::list_under(ix.overridden_by, id);
  if (!overrides.empty()) {
    // Overrides without a node are dropped here, while both caller lists keep such ids. The test
    // above looks at the raw list, so the key can be present with no rows.
    d.set("overridden_by", briefs_of(ix, overrides, kShown, true));
    d.set("override_note", Value("subclasses override this -- the callers above may dispatch to "
                                 "those overrides at runtime instead of this body"));
  }
  return out;
}

}  // namespace murvik

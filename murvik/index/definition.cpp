// Definition cards: what a symbol is and what touches it, or a binding's card.
#include "core/text.h"
#include "murvik/index/holders.h"
#include "murvik/index/queries.h"
#include "murvik/index/tables.h"
#include "selvane/enriched.h"

namespace murvik {

using tables::get;
using tables::require;

namespace {

constexpr size_t kCallLines = 5;
// Counts distinct callers that are nodes, not entries read from the table.
constexpr size_t kMightBeCalledBy = 8;

// None when no binding matches.
Value binding_answer(const CodeIndex& ix, std::string_view text) {
  std::vector<std::string> hits;
  // The table's keys are lower-cased, so the text is lowered first and matches in any case. The
  // looser resolve_binding runs only when no whole name matches.
  for (const Value& id : CodeIndex::list_under(ix.binding_names, core::text::lower(text)))
    hits.push_back(id.as_str());
  if (hits.empty()) hits = ix.resolve_binding(text);
  if (hits.size() == 1) return ix.binding_card(hits[0]);
  if (hits.empty()) return Value();
  Value briefs = Value::new_list();
  // Hits past the cap are dropped without a marker: 25 hits give 20 briefs.
  for (size_t i = 0; i < hits.size() && i < AMBIGUITY_MAX; ++i)
    briefs.as_list().push_back(ix.binding_brief(hits[i]));
  return Value::new_dict({{"ambiguous", briefs}});
}

// A record must have "source", or require throws; a missing "is_wildcard" reads as false and a
// missing "resolved" as an empty list. Metadata without a text path gives no rows.
Value import_rows(const CodeIndex& ix, const Value& meta) {
  Value rows = Value::new_list();
  const Value* path = get(meta, "path");
  if (!path || !path->is_str()) return rows;
  for (const Value& record : CodeIndex::list_under(ix.imports_by_file, path->as_str())) {
    const Value* wildcard = get(record, "is_wildcard");
    const Value* resolved = get(record, "resolved");
    rows.as_list().push_back(
        Value::new_dict({{"source", require(record, "source")},
                         {"is_wildcard", wildcard ? *wildcard : Value(false)},
                         {"resolved", resolved ? *resolved : Value::new_list()}}));
  }
  return rows;
}

// The last assignment of a name wins: a name set to red and then to blue is shown as blue. Names
// with no assignments are left out, and one whose last assignment has no "rhs" gets empty text.
Value declarations(const CodeIndex& ix, std::string_view id) {
  Value out = Value::new_dict();
  const Value* names = get(ix.defs, id);
  if (!names || !names->is_dict()) return out;
  for (const auto& [name, seq] : names->as_dict()) {
    if (!seq.is_sequence() || seq.as_list().empty()) continue;
    const Value* rhs = get(seq.as_list().back(), "rhs");
    out.as_dict().set(name, rhs ? *rhs : Value(""));
  }
  return out;
}

}  // namespace

// Tries the cheapest and most exact reading first: an exact binding id, the ladder without module
// paths, bindings by name, then the whole ladder. The result is a card, an ambiguity map or an
// error value, so callers must tell them apart.
Value get_definition(const CodeIndex& ix, std::string_view name_or_id) {
  if (ix.bindings.find(name_or_id)) return ix.binding_card(name_or_id);
  // A binding answers before the ladder's last rung (a dotted name through the modules).
  Value found = ix.resolve_one(name_or_id, /*module_paths=*/false);
  if (found.is_none()) {
    Value binding = binding_answer(ix, name_or_id);
    // An ambiguity map among bindings also counts as an answer and ends the search here.
    if (!binding.is_none()) return binding;
    // The earlier rungs have already missed, so only the module path rung can add a hit now.
    found = ix.resolve_one(name_or_id);
    if (found.is_none()) return no_symbol_error(name_or_id);
  }
  // Must come before the card is built: an ambiguity map has no "id" to read.
  if (CodeIndex::is_ambiguous(found)) return found;

  Value card = found;  // a fresh brief: the card starts from it
  core::Dict& d = card.as_dict();
  // Copied rather than viewed, because d is written to many times below while id is still in use.
  const std::string id = d.find("id")->as_str();
  const Value& meta = *ix.node(id);
  const Value* group = get(meta, "group");
  d.set("parent", group ? *group : Value());
  Value children = Value::new_list();
  for (const Value& child : CodeIndex::list_under(ix.children_of, id))
    children.as_list().push_back(ix.brief(child.as_str()));
  d.set("children", std::move(children));
  // Fields the node lacks are left off the card, whereas "parent" and "children" are set even when
  // empty.
  for (std::string_view field : selvane::ENRICHMENT_FIELDS)
    if (const Value* v = get(meta, field)) d.set(field, *v);
  const Value* category = get(meta, "UI_category");
  std::string_view cat = category && category->is_str() ? std::string_view(category->as_str()) : "";
  if (cat == "module") d.set("imports", import_rows(ix, meta));
  if (cat == "style") d.set("declarations", declarations(ix, id));

  add_holder_rows(ix, id, d);

  const core::List& outgoing = CodeIndex::list_under(ix.candidates_by_caller, id);
  if (!outgoing.empty()) {
    Value might_call = Value::new_list();
    for (const Value& edge : outgoing) {
      Value candidates = Value::new_list();
      if (const Value* ids = get(edge, "candidates"); ids && ids->is_sequence())
        for (const Value& c : ids->as_list())
          if (c.is_str() && ix.node(c.as_str()))
            candidates.as_list().push_back(ix.brief(c.as_str()));
      Value lines = Value::new_list();
      if (const Value* sites = get(edge, "sites"); sites && sites->is_sequence()) {
        for (const Value& site : sites->as_list()) {
          // The cap counts lines collected, so a site without a "line" does not use up a place.
          if (lines.as_list().size() == kCallLines) break;
          if (const Value* line = get(site, "line")) lines.as_list().push_back(*line);
        }
      }
      const Value* name = get(edge, "callee_name");
      might_call.as_list().push_back(Value::new_dict(
          {{"name", name ? *name : Value()}, {"candidates", candidates}, {"lines", lines}}));
    }
    d.set("might_call", std::move(might_call));
  }

  Value callers = Value::new_list();
  // The views point into texts held by the index's table, which outlives this call. A linear scan
  // is enough, as the list never exceeds eight entries.
  std::vector<std::string_view> seen;
  for (const Value& caller : CodeIndex::list_under(ix.candidate_callers_of, id)) {
    // Tested against accepted callers, so repeats and ids without a node cost nothing: a, a, b
    // gives a and b.
    if (callers.as_list().size() == kMightBeCalledBy) break;
    if (!caller.is_str()) continue;
    std::string_view c = caller.as_str();
    bool dup = false;
    for (std::string_view s : seen) dup = dup || s == c;
    if (dup || !ix.node(c)) continue;
    seen.push_back(c);
    callers.as_list().push_back(ix.brief(c));
  }
  // The key is absent, not empty, when there are no such callers, as with "might_call".
  if (!callers.as_list().empty()) d.set("might_be_called_by", std::move(callers));
  return card;
}

}  // namespace murvik

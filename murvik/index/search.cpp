// Symbol search: exact matches before substring matches, symbols before bindings.
#include "core/text.h"
#include "murvik/index/code_index.h"
#include "murvik/index/tables.h"
#include "selvane/errors.h"

namespace murvik {

// A list of queries gives a map from each name to its own result rows, while a single text gives
// the rows directly. A name that appears twice in the list is searched once.
Value CodeIndex::search_symbols(const Value& query) const {
  if (!query.is_list()) return search_one(tables::text(query, "query"));
  Value out = Value::new_dict();
  for (const Value& q : query.as_list()) {
    const std::string& name = tables::text(q, "a query name");
    if (!out.as_dict().contains(name)) out.as_dict().set(name, search_one(name));
  }
  return out;
}

Value CodeIndex::search_one(std::string_view q) const {
  // A scoped id, a path or a line locator goes to position lookup and skips the label and binding
  // passes below.
  if (q.find("::") != std::string_view::npos || q.find('/') != std::string_view::npos ||
      q.find('\\') != std::string_view::npos || resolve_line_locator(q))
    return briefs_of(resolve_positions(q, SEARCH_MAX), SEARCH_MAX);

  std::string needle = core::text::lower(q);
  Value rows = Value::new_list();
  core::List& out = rows.as_list();
  auto room = [&] { return out.size() < SEARCH_MAX; };
  // This callback returns nothing, so a full list is handled by dropping further rows rather than
  // by ending the visit.
  label_pos_.for_each(needle, [&](uint32_t i) {
    if (room()) out.push_back(brief(node_ids_[i].as_str()));
  });
  for (const Value& bid : list_under(binding_names, needle)) {
    if (!room()) break;
    out.push_back(binding_brief(bid.as_str()));
  }
  if (room()) {
    labels_.containing(needle, [&](size_t i) {
      // Exact labels were already added above. The push needs no guard of its own: room was
      // checked before the scan, and the return value reports whether any is left.
      if (labels_.at(i) != needle) out.push_back(brief(node_ids_[i].as_str()));
      return room();
    });
  }
  if (room()) {
    binding_keys_.containing(needle, [&](size_t k) {
      if (binding_keys_.at(k) == needle) return true;
      for (const Value& bid : binding_lists_[k].as_list()) {
        if (!room()) break;
        out.push_back(binding_brief(bid.as_str()));
      }
      return room();
    });
  }
  return rows;
}

}  // namespace murvik

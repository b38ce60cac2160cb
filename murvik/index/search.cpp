// Symbol search: exact matches before substring matches, symbols before bindings.
#include "core/text.h"
#include "murvik/index/code_index.h"
#include "murvik/index/tables.h"
#include "selvane/errors.h"

namespace murvik {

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
  if (q.find("::") != std::string_view::npos || q.find('/') != std::string_view::npos ||
      q.find('\\') != std::string_view::npos || resolve_line_locator(q))
    return briefs_of(resolve_positions(q), SEARCH_MAX);

  std::string needle = core::text::lower(q);
  Value rows = Value::new_list();
  core::List& out = rows.as_list();
  for (uint32_t i = 0; i < node_ids_.size() && out.size() < SEARCH_MAX; ++i)
    if (label_lower_[i] == needle) out.push_back(brief(node_ids_[i].as_str()));
  for (const Value& bid : list_under(binding_names, needle)) {
    if (out.size() >= SEARCH_MAX) break;
    out.push_back(binding_brief(bid.as_str()));
  }
  for (uint32_t i = 0; i < node_ids_.size() && out.size() < SEARCH_MAX; ++i) {
    const std::string& label = label_lower_[i];
    if (label != needle && label.find(needle) != std::string::npos)
      out.push_back(brief(node_ids_[i].as_str()));
  }
  if (out.size() < SEARCH_MAX) {
    for (const auto& [name, bids] : binding_names.as_dict()) {
      if (name == needle || name.find(needle) == std::string::npos) continue;
      for (const Value& bid : bids.as_list()) {
        if (out.size() >= SEARCH_MAX) break;
        out.push_back(binding_brief(bid.as_str()));
      }
      if (out.size() >= SEARCH_MAX) break;
    }
  }
  return rows;
}

}  // namespace murvik

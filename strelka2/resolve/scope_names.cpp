#include "strelka2/resolve/scope_names.h"

#include <vector>

#include "strelka2/resolve/record_access.h"

namespace strelka2 {

ScopeParameters scope_parameters(const core::Value& record) {
  ScopeParameters out;
  std::vector<const core::List*> stack{&list_or_empty(record, "structure")};
  while (!stack.empty()) {
    const core::List* items = stack.back();
    stack.pop_back();
    for (const core::Value& item : *items) {
      if (!item.is_dict()) continue;
      const core::Value* params = item.get("parameters");
      const core::Value* qualified = item.get("qualified_name");
      if (params && params->is_sequence() && qualified && qualified->is_str())
        out.set(qualified->as_str(), &params->as_list());
      const core::Value* children = item.get("children");
      if (children && children->is_sequence()) stack.push_back(&children->as_list());
    }
  }
  return out;
}

bool names_parameter(const core::List* params, std::string_view name) {
  if (!params) return false;
  for (const core::Value& p : *params)
    if (p.is_str() && p.as_str() == name) return true;
  return false;
}

}  // namespace strelka2

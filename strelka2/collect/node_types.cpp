/*
 * Looks up a field's tree-sitter id, answering 0 for a null grammar or empty name.
 */
#include "strelka2/collect/node_types.h"

namespace strelka2 {

TSFieldId field_id(const TSLanguage* grammar, std::string_view name) {
  if (!grammar || name.empty()) return 0;
  return ts_language_field_id_for_name(grammar, name.data(), static_cast<uint32_t>(name.size()));
}

}  // namespace strelka2

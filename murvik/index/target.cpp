// The front door every query shares.
#include "core/text.h"
#include "murvik/index/queries.h"

namespace murvik {

Value no_symbol_error(std::string_view text) {
  return Value::new_dict({{"error", Value("no symbol matching " + core::text::repr(text))}});
}

// One of the two fields is filled and the other stays none: a found symbol goes first, an error
// dict or the ambiguous result goes second.
Target resolve_target(const CodeIndex& ix, std::string_view name_or_id) {
  Value found = ix.resolve_one(name_or_id);
  if (found.is_none()) return {Value(), no_symbol_error(name_or_id)};
  if (CodeIndex::is_ambiguous(found)) return {Value(), std::move(found)};
  return {std::move(found), Value()};
}

// "a.py::B::c" gives "c", and an id without "::" comes back whole. The view points into the
// caller's text.
std::string_view tail_of(std::string_view id) {
  size_t at = id.rfind("::");
  return at == std::string_view::npos ? id : id.substr(at + 2);
}

}  // namespace murvik

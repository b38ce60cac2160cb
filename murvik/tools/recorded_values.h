#pragma once
// Reading the maps the tracer and the model hand over: a key that may be absent, a key
// that must be there (selvane::KeyError otherwise), and str() of a value as the host
// writes it into a sentence.
#include <cmath>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/value.h"
#include "selvane/errors.h"

namespace murvik::tools {

inline const core::Value& field_or_none(const core::Value& map, std::string_view key) {
  static const core::Value none;
  const core::Value* v = map.is_dict() ? map.get(key) : nullptr;
  return v ? *v : none;
}

inline const core::Value& required_field(const core::Value& map, std::string_view key) {
  const core::Value* v = map.is_dict() ? map.get(key) : nullptr;
  if (!v) throw selvane::KeyError(std::string(key));
  return *v;
}

inline std::string plain_text(const core::Value& v) {
  if (v.is_str()) return v.as_str();
  if (v.is_none()) return "None";
  if (v.is_bool()) return v.as_bool() ? "True" : "False";
  if (v.is_float()) {
    double d = v.as_float();
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  }
  return core::json_dumps(v);
}

}  // namespace murvik::tools

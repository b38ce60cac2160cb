// Name resolution (the ladder of matching rules, the line locator, the front door),
// line spans and briefs.
#include <limits>

#include "core/text.h"
#include "murvik/index/code_index.h"
#include "murvik/index/tables.h"
#include "selvane/errors.h"
#include "selvane/value_text.h"

namespace murvik {

using tables::get;
using tables::require;

namespace {

bool is_number(const Value& v) { return v.is_int() || v.is_float() || v.is_bool(); }

bool ends_at_boundary(std::string_view form, std::string_view needle, char boundary) {
  if (form == needle) return true;
  return form.size() > needle.size() && form.ends_with(needle) &&
         form[form.size() - needle.size() - 1] == boundary;
}

// The decimal line number of a locator's tail; nullopt when it is not one.
std::optional<double> locator_line(std::string_view tail) {
  if (tail.empty()) return std::nullopt;
  double n = 0;
  for (char c : tail) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

std::string CodeIndex::span(std::string_view node_id) const {
  const Value* meta = node(node_id);
  if (!meta) throw selvane::KeyError(std::string(node_id));
  const Value& start_v = require(*meta, "start_line");
  Value start = start_v.truthy() ? start_v : Value(1);
  const Value* end = get(*meta, "end_line");
  std::string out = selvane::value_text(start);
  if (end && end->truthy() && is_number(*end) && is_number(start) &&
      end->as_float() > start.as_float()) {
    out += '-';
    selvane::value_text_to(out, *end);
    return out;
  }
  const Value* kind = get(*meta, "symbolKind");
  if (kind && kind->is_str() && kind->as_str() == "Module") {
    const Value* path = get(*meta, "path");
    const Value* lines = path && path->is_str() ? get(file_lines, path->as_str()) : nullptr;
    if (lines && lines->truthy()) {
      std::string module_span = "1-";
      selvane::value_text_to(module_span, *lines);
      return module_span;
    }
  }
  out += '-';
  return out;
}

Value CodeIndex::brief(std::string_view node_id) const {
  const Value* meta = node(node_id);
  if (!meta) throw selvane::KeyError(std::string(node_id));
  auto pos = node_pos_.find(node_id);
  Value out = Value::new_dict();
  core::Dict& d = out.as_dict();
  d.set("id", node_ids_[pos->second]);
  d.set("label", require(*meta, "label"));
  const Value* kind = get(*meta, "symbolKind");
  d.set("symbolKind", kind ? *kind : Value());
  d.set("path", require(*meta, "path"));
  d.set("line_span", Value(span(node_id)));
  d.set("called_by", Value(static_cast<int64_t>(list_under(callers_of, node_id).size())));
  d.set("refs", Value(static_cast<int64_t>(list_under(referenced_by, node_id).size())));
  if (const Value* observed = get(*meta, "observed")) d.set("observed", *observed);
  return out;
}

Value CodeIndex::briefs_of(const std::vector<uint32_t>& positions, size_t cap) const {
  Value out = Value::new_list();
  for (size_t i = 0; i < positions.size() && i < cap; ++i)
    out.as_list().push_back(brief(node_ids_[positions[i]].as_str()));
  return out;
}

std::vector<uint32_t> CodeIndex::resolve_positions(std::string_view text) const {
  std::vector<uint32_t> hits;
  auto single = [&](std::string_view id) {
    auto it = node_pos_.find(id);
    if (it != node_pos_.end()) hits.push_back(it->second);
    return hits;
  };
  auto scan = [&](auto&& matches) {
    for (uint32_t i = 0; i < node_ids_.size(); ++i)
      if (matches(i)) hits.push_back(i);
    return !hits.empty();
  };

  if (node_pos_.count(text)) return single(text);

  if (text.find("::") != std::string_view::npos) {
    std::string needle = core::text::lower(core::text::replace(text, "\\", "/"));
    if (scan([&](uint32_t i) {
          return ends_at_boundary(id_norm_[i], needle, '/') ||
                 ends_at_boundary(id_norm_bare_[i], needle, '/');
        }))
      return hits;
  }

  std::string needle = core::text::lower(text);
  if (scan([&](uint32_t i) { return label_lower_[i] == needle; })) return hits;

  if (text.find('.') != std::string_view::npos && scan([&](uint32_t i) {
        return ends_at_boundary(qual_lower_[i], needle, '.') ||
               ends_at_boundary(qual_bare_[i], needle, '.');
      }))
    return hits;

  if (scan([&](uint32_t i) { return label_lower_[i].find(needle) != std::string::npos; }))
    return hits;

  if (const Value* module = get(module_id_by_path, text); module && module->is_str())
    return single(module->as_str());

  if (auto id = resolve_line_locator(text)) return single(*id);
  return hits;
}

std::vector<std::string> CodeIndex::resolve(std::string_view name_or_id) const {
  std::vector<std::string> out;
  for (uint32_t i : resolve_positions(name_or_id)) out.push_back(node_ids_[i].as_str());
  return out;
}

std::optional<std::string> CodeIndex::resolve_line_locator(std::string_view text) const {
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::optional<double> line = locator_line(text.substr(colon + 1));
  if (!line) return std::nullopt;
  const Value* module = get(module_id_by_path, text.substr(0, colon));
  if (!module || !module->is_str()) return std::nullopt;
  const Value* module_meta = node(module->as_str());
  const Value* path = module_meta ? get(*module_meta, "path") : nullptr;
  std::string best = module->as_str();
  if (!path || !path->is_str()) return best;
  const std::vector<uint32_t>* members = nodes_by_path_.find(path->as_str());
  if (!members) return best;
  double best_span = std::numeric_limits<double>::infinity();
  bool found = false;
  for (uint32_t i : *members) {
    const Value& meta = node_meta_[i];
    const Value* start = get(meta, "start_line");
    if (!start || !is_number(*start)) continue;
    const Value* end = get(meta, "end_line");
    double s = start->as_float();
    double e = end && is_number(*end) ? end->as_float() : s;
    if (s <= *line && *line <= e && (!found || e - s < best_span)) {
      best = node_ids_[i].as_str();
      best_span = e - s;
      found = true;
    }
  }
  return best;
}

Value CodeIndex::resolve_one(std::string_view name_or_id) const {
  std::vector<uint32_t> hits = resolve_positions(name_or_id);
  if (hits.empty()) return Value();
  if (hits.size() == 1) return brief(node_ids_[hits[0]].as_str());
  return Value::new_dict({{"ambiguous", briefs_of(hits, AMBIGUITY_MAX)}});
}

bool CodeIndex::is_ambiguous(const Value& result) {
  return result.is_dict() && result.as_dict().contains("ambiguous");
}

}  // namespace murvik

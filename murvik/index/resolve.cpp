// Name resolution (the ladder of matching rules, the line locator, the front door),
// line spans and briefs.
#include <algorithm>
#include <limits>

#include "core/text.h"
#include "core/uid_tags.h"
#include "murvik/index/code_index.h"
#include "murvik/index/tables.h"
#include "selvane/errors.h"
#include "selvane/value_text.h"

namespace murvik {

using tables::get;
using tables::require;

namespace {

// A bool counts as a number, as it does in Python.
bool is_number(const Value& v) { return v.is_int() || v.is_float() || v.is_bool(); }

// Matches a whole form or a tail that begins right after the boundary. With '/', "a.py::f" matches
// "src/a.py::f" but not "data.py::f", where the character before the tail is 't'.
bool ends_at_boundary(std::string_view form, std::string_view needle, char boundary) {
  if (form == needle) return true;
  return form.size() > needle.size() && form.ends_with(needle) &&
         form[form.size() - needle.size() - 1] == boundary;
}

// The decimal line number of a locator's tail; nullopt when it is not one.
std::optional<double> locator_line(std::string_view tail) {
  if (tail.empty()) return std::nullopt;
  // Summed as a double, so a very long run of digits loses precision instead of overflowing an
  // integer. Signs, spaces and letters are refused.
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
  // A start of 0 or none is shown as 1.
  Value start = start_v.truthy() ? start_v : Value(1);
  const Value* end = get(*meta, "end_line");
  std::string out = selvane::value_text(start);
  // Only an end greater than the start gives a closed span such as "12-30". An end equal to the
  // start, or none, falls through to the module case and then to the open form "12-".
  if (end && end->truthy() && is_number(*end) && is_number(start) &&
      end->as_float() > start.as_float()) {
    out += '-';
    selvane::value_text_to(out, *end);
    return out;
  }
  // A module without a usable end of its own takes the file's line count, so 200 recorded lines
  // give "1-200".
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
  const uint32_t* pos = node_pos_.find(node_id);
  Value out = Value::new_dict();
  core::Dict& d = out.as_dict();
  d.reserve(8);
  d.set("id", node_ids_[*pos]);
  d.set("label", require(*meta, "label"));
  // symbolKind is present even when the node has none, with a none value, whereas observed is left
  // out when the node lacks it.
  const Value* kind = get(*meta, "symbolKind");
  d.set("symbolKind", kind ? *kind : Value());
  d.set("path", require(*meta, "path"));
  d.set("line_span", Value(span(node_id)));
  // Callers and references are given as counts, which keeps a brief small even for a symbol used
  // all over the tree.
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

// Rule 2 through the qualified-part postings: with no "::" in a file path, a needle
// "P::Q" matches exactly the ids whose qualified part (a form of it) is Q and whose path
// (the same form) is P or ends with "/P". Qualified parts holding a path separator could
// match otherwise, so those few ids are tested whole.
std::vector<uint32_t> CodeIndex::id_shaped(std::string_view text) const {
  std::string needle = core::text::lower(core::text::replace(text, "\\", "/"));
  // The text must hold "::", which resolve_positions checks before calling. The split is at the
  // first one: "a.py::C::m" gives path "a.py" and qualified part "C::m". Both parts are views into
  // needle, which must therefore stay unchanged.
  size_t at = needle.find("::");
  std::string_view np = std::string_view(needle).substr(0, at);
  std::string_view nq = std::string_view(needle).substr(at + 2);
  std::vector<uint32_t> hits;
  auto path_form = [&](uint32_t i, bool bare) {
    std::string_view id = node_ids_[i].as_str();
    std::string_view path = id.substr(0, id.find("::"));
    std::string p = bare ? core::strip_uid_tags(path) : std::string(path);
    return core::text::lower(core::text::replace(p, "\\", "/"));
  };
  // The qualified part and the path have to match in the same form, both with UID tags or both
  // without; mixing them would accept ids that match in neither form. A position may be pushed
  // more than once, so the caller sorts and removes duplicates.
  qual_pos_.for_each(nq, [&](uint32_t i) {
    if ((quals_.at(i) == nq && ends_at_boundary(path_form(i, false), np, '/')) ||
        (bare_quals_.at(i) == nq && ends_at_boundary(path_form(i, true), np, '/')))
      hits.push_back(i);
  });
  for (uint32_t i : odd_quals_) {
    const std::string& id = node_ids_[i].as_str();
    std::string plain = core::text::lower(core::text::replace(id, "\\", "/"));
    std::string bare = core::text::lower(core::text::replace(core::strip_uid_tags(id), "\\", "/"));
    if (ends_at_boundary(plain, needle, '/') || ends_at_boundary(bare, needle, '/'))
      hits.push_back(i);
  }
  return hits;
}

namespace {

void sort_unique(std::vector<uint32_t>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

std::vector<uint32_t> CodeIndex::resolve_positions(std::string_view text, size_t limit,
                                                   bool module_paths) const {
  std::vector<uint32_t> hits;
  // Called only while hits is still empty, so the result is that one position, or nothing when the
  // id is not a node.
  auto single = [&](std::string_view id) {
    if (const uint32_t* at = node_pos_.find(id)) hits.push_back(*at);
    return hits;
  };

  // From here each rule runs only if those before it found nothing, so an exact id is never made
  // ambiguous by looser matches.
  if (node_pos_.find(text)) return single(text);

  if (text.find("::") != std::string_view::npos) {
    hits = id_shaped(text);
    if (!hits.empty()) {
      sort_unique(hits);
      return hits;
    }
  }

  std::string needle = core::text::lower(text);
  // The limit is tested inside the callback, which goes on being called but adds nothing more.
  label_pos_.for_each(needle, [&](uint32_t i) {
    if (hits.size() < limit) hits.push_back(i);
  });
  if (!hits.empty()) return hits;

  if (text.find('.') != std::string_view::npos) {
    // This rule ignores limit, as id_shaped does, so a caller that needs a bounded answer must cut
    // the list itself; resolve_one does so through briefs_of.
    qual_pos_.for_each(needle, [&](uint32_t i) { hits.push_back(i); });
    if (!hits.empty()) {
      sort_unique(hits);
      return hits;
    }
  }

  // Returning false once the limit is reached ends the substring scan, which a short needle could
  // otherwise fill with a great many labels.
  labels_.containing(needle, [&](size_t i) {
    hits.push_back(static_cast<uint32_t>(i));
    return hits.size() < limit;
  });
  if (!hits.empty()) return hits;

  if (const Value* module = get(module_id_by_path, text); module && module->is_str())
    return single(module->as_str());

  if (auto id = resolve_line_locator(text)) return single(*id);
  if (!module_paths) return hits;
  return module_path_hits(text);
}

std::vector<std::string> CodeIndex::resolve(std::string_view name_or_id) const {
  std::vector<std::string> out;
  for (uint32_t i : resolve_positions(name_or_id)) out.push_back(node_ids_[i].as_str());
  return out;
}

std::optional<std::string> CodeIndex::resolve_line_locator(std::string_view text) const {
  // The last colon is taken, so that earlier colons stay in the path: "src/a.py:42" splits into
  // "src/a.py" and 42.
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::optional<double> line = locator_line(text.substr(colon + 1));
  if (!line) return std::nullopt;
  const Value* module = get(module_id_by_path, text.substr(0, colon));
  if (!module || !module->is_str()) return std::nullopt;
  const Value* module_meta = node(module->as_str());
  const Value* path = module_meta ? get(*module_meta, "path") : nullptr;
  // The module is the answer unless a member encloses the line, so a line between two functions
  // still resolves.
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

Value CodeIndex::resolve_one(std::string_view name_or_id, bool module_paths) const {
  std::vector<uint32_t> hits = resolve_positions(name_or_id, AMBIGUITY_MAX, module_paths);
  // Three shapes come back: none for no match, a brief for one, and a dict with "ambiguous" for
  // several. Callers test for none and then is_ambiguous before reading an id, since the ambiguous
  // dict has none at its top level.
  if (hits.empty()) return Value();
  if (hits.size() == 1) return brief(node_ids_[hits[0]].as_str());
  return Value::new_dict({{"ambiguous", briefs_of(hits, AMBIGUITY_MAX)}});
}

bool CodeIndex::is_ambiguous(const Value& result) {
  return result.is_dict() && result.as_dict().contains("ambiguous");
}

}  // namespace murvik

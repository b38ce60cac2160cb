// The mention index (every text that names a node or a directory) and answer links.
#include <unordered_set>

#include "core/regex.h"
#include "core/text.h"
#include "murvik/index/code_index.h"
#include "murvik/index/tables.h"
#include "selvane/classify.h"
#include "selvane/value_text.h"

namespace murvik {

using tables::get;
using tables::list_at;
using tables::require;

// An anchor the model wrote, its href quoted in double or single quotes or not at all:
// group 1 the href value as written (quotes included), group 2 the inner HTML.
const std::string_view ANCHOR_PATTERN =
    R"(<a\b[^>]*?\bhref\s*=\s*("[^"]*"|'[^']*'|[^\s>]+)[^>]*>(.*?)</a>)";

namespace {

const core::Regex& anchor_re() {
  static const core::Regex re(ANCHOR_PATTERN, core::re::IGNORECASE | core::re::DOTALL);
  return re;
}

const core::Regex& web_scheme_re() {
  static const core::Regex re("https?://", core::re::IGNORECASE);
  return re;
}

const core::Regex& code_span_re() {
  static const core::Regex re("<code>([^<\\n]+)</code>");
  return re;
}

// Where the last "</a>" (any case) ends, or 0: no anchor can match past it, which keeps
// a text full of unclosed anchors from costing a scan to its end per anchor.
size_t anchors_end(std::string_view html) {
  for (size_t at = html.size(); at >= 4; --at) {
    std::string_view tail = html.substr(at - 4, 4);
    if (tail[0] == '<' && tail[1] == '/' && (tail[2] == 'a' || tail[2] == 'A') && tail[3] == '>')
      return at;
  }
  return 0;
}

std::string_view unquoted(std::string_view href) {
  if (href.size() >= 2 && (href.front() == '"' || href.front() == '\'') &&
      href.back() == href.front())
    return href.substr(1, href.size() - 2);
  return href;
}

// Appends `id` to the list under `text` unless it holds it already. While the nodes are
// registered, a repeat of an id can only be the last element (each node registers its own
// id and no other), so the check looks there; directories look through the list.
void register_text(Value& index, std::string_view text, const Value& id, bool scan_all) {
  if (text.empty()) return;
  core::List& ids = list_at(index, text);
  if (scan_all ? tables::holds(ids, id.as_str())
               : (!ids.empty() && ids.back().as_str() == id.as_str()))
    return;
  ids.push_back(id);
}

}  // namespace

Value CodeIndex::build_mention_index(const Value& files) const {
  Value index = Value::new_dict();
  for (size_t i = 0; i < node_meta_.size(); ++i) {
    const Value& meta = node_meta_[i];
    const Value& id = node_ids_[i];
    const Value& label = require(meta, "label");
    if (label.truthy())
      register_text(index, label.is_str() ? label.as_str() : selvane::value_text(label), id, false);
    register_text(index, id.as_str(), id, false);
    const std::string& id_text = id.as_str();
    size_t at = id_text.find("::");
    if (at != std::string::npos) {
      std::string_view qual = std::string_view(id_text).substr(at + 2);
      if (!qual.empty() && qual != "<module>") {
        register_text(index, qual, id, false);
        if (qual.find('.') != std::string_view::npos)
          register_text(index, core::text::replace(qual, ".", "::"), id, false);
      }
    }
    const Value& category = require(meta, "UI_category");
    if (category.is_str() && category.as_str() == "module") {
      const std::string& path = tables::text(require(meta, "path"), "path");
      size_t slash = path.rfind('/');
      register_text(index, slash == std::string::npos ? path : path.substr(slash + 1), id, false);
      register_text(index, path, id, false);
      register_text(index, core::text::replace(path, "\\", "/"), id, false);
      register_text(index, core::text::replace(path, "/", "\\"), id, false);
    }
  }

  std::unordered_set<std::string> seen;
  std::vector<std::string_view> parts;
  std::string prefix;
  for (const Value& f : tables::list(files, "files")) {
    const std::string& path = tables::text(require(f, "path"), "path");
    parts.clear();
    for (std::string_view p : selvane::split_path(path))
      if (!p.empty()) parts.push_back(p);
    if (parts.empty()) continue;
    parts.pop_back();
    prefix.clear();
    for (size_t k = 0; k < parts.size(); ++k) {
      if (k > 0) prefix += '/';
      prefix += parts[k];
      if (!seen.insert(prefix).second) continue;
      Value dir_id{selvane::dir_node_id({parts.begin(), parts.begin() + k + 1})};
      register_text(index, parts[k], dir_id, true);
      register_text(index, prefix, dir_id, true);
    }
  }
  return index;
}

std::string defuse_anchors(std::string_view html) {
  size_t end = anchors_end(html);
  if (end == 0) return std::string(html);
  std::string out;
  out.reserve(html.size());
  size_t copied = 0;
  anchor_re().finditer(
      html,
      [&](const core::Match& m) {
        out.append(html, copied, static_cast<size_t>(m.start()) - copied);
        copied = static_cast<size_t>(m.end());
        std::string_view target = unquoted(m.group(1));
        if (web_scheme_re().match(target)) {
          // The target comes from rendered HTML, escaped already; only a double quote
          // (possible inside a single-quoted href) would end the attribute we write.
          out += "<a href=\"";
          out += core::text::replace(target, "\"", "&quot;");
          out += "\" target=\"_blank\" rel=\"noopener noreferrer\">";
          out += m.group(2);
          out += "</a>";
        } else {
          out += m.group(2);
        }
        return true;
      },
      0, end);
  out.append(html, copied, std::string_view::npos);
  return out;
}

std::string CodeIndex::linkify(std::string_view answer_html) const {
  std::string html = defuse_anchors(answer_html);
  return code_span_re().sub(
      [&](const core::Match& m) -> std::string {
        std::string_view inner = m.group(1);
        std::string_view candidate = core::text::strip(inner);
        if (candidate.ends_with(')')) {
          size_t open = candidate.find('(');
          if (open != std::string_view::npos) candidate = candidate.substr(0, open);
        }
        const Value* ids = get(mention_index, candidate);
        if (!ids || ids->size() != 1) return std::string(m.group(0));
        std::string out = "<code class=\"nav-ref\" data-nav-id=\"";
        out += core::text::html_escape((*ids)[0].as_str());
        out += "\">";
        out += inner;
        out += "</code>";
        return out;
      },
      html);
}

}  // namespace murvik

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

}  // namespace

// While the nodes are registered, a repeat of an id under a text can only be the last id
// filed there (each node registers its own id and no other), so only that is checked;
// directories look through the whole list.
MentionIndex CodeIndex::build_mentions(const Value& files) const {
  MentionIndex m;
  uint32_t n = static_cast<uint32_t>(node_ids_.size());
  m.ids.reserve(size_t{n} * 4, size_t{n} * 4);
  auto own = [&](std::string s) -> std::string_view { return m.texts.emplace_back(std::move(s)); };
  auto node_text = [&](std::string_view text, uint32_t pos) {
    if (!text.empty()) m.ids.add_unless_last(text, pos);
  };
  for (uint32_t i = 0; i < n; ++i) {
    const Value& meta = node_meta_[i];
    const Value& label = require(meta, "label");
    if (label.truthy())
      node_text(label.is_str() ? std::string_view(label.as_str()) : own(selvane::value_text(label)),
                i);
    const std::string& id = node_ids_[i].as_str();
    node_text(id, i);
    size_t at = id.find("::");
    if (at != std::string::npos) {
      std::string_view qual = std::string_view(id).substr(at + 2);
      if (!qual.empty() && qual != "<module>") {
        node_text(qual, i);
        if (qual.find('.') != std::string_view::npos)
          node_text(own(core::text::replace(qual, ".", "::")), i);
      }
    }
    const Value& category = require(meta, "UI_category");
    if (category.is_str() && category.as_str() == "module") {
      const std::string& path = tables::text(require(meta, "path"), "path");
      size_t slash = path.rfind('/');
      node_text(slash == std::string::npos ? std::string_view(path)
                                           : std::string_view(path).substr(slash + 1),
                i);
      node_text(path, i);
      if (path.find('\\') != std::string::npos)
        node_text(own(core::text::replace(path, "\\", "/")), i);
      if (path.find('/') != std::string::npos)
        node_text(own(core::text::replace(path, "/", "\\")), i);
    }
  }

  std::unordered_set<std::string_view> seen;
  std::vector<std::string_view> parts;
  auto dir_text = [&](std::string_view text, uint32_t id) {
    if (!text.empty() && !m.ids.holds(text, id)) m.ids.add(text, id);
  };
  for (const Value& f : tables::list(files, "files")) {
    const std::string& path = tables::text(require(f, "path"), "path");
    parts.clear();
    for (std::string_view p : selvane::split_path(path))
      if (!p.empty()) parts.push_back(p);
    if (parts.empty()) continue;
    parts.pop_back();
    std::string prefix;
    for (size_t k = 0; k < parts.size(); ++k) {
      if (k > 0) prefix += '/';
      prefix += parts[k];
      if (seen.count(prefix)) continue;
      std::string_view joined = own(prefix);
      seen.insert(joined);
      uint32_t id = n + static_cast<uint32_t>(m.dir_ids.size());
      m.dir_ids.push_back(Value(selvane::dir_node_id({parts.begin(), parts.begin() + k + 1})));
      dir_text(parts[k], id);
      dir_text(joined, id);
    }
  }
  return m;
}

Value CodeIndex::mention_table(const MentionIndex& m) const {
  Value out = Value::new_dict();
  m.ids.for_each_key([&](std::string_view text, const std::vector<uint32_t>& positions) {
    Value ids = Value::new_list();
    for (uint32_t p : positions)
      ids.as_list().push_back(p < node_ids_.size() ? node_ids_[p]
                                                   : m.dir_ids[p - node_ids_.size()]);
    out.as_dict().set(text, std::move(ids));
  });
  return out;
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
        if (mentions_.ids.count(candidate, 2) != 1) return std::string(m.group(0));
        uint32_t pos = 0;
        mentions_.ids.for_each(candidate, [&](uint32_t p) { pos = p; });
        const Value& id =
            pos < node_ids_.size() ? node_ids_[pos] : mentions_.dir_ids[pos - node_ids_.size()];
        std::string out = "<code class=\"nav-ref\" data-nav-id=\"";
        out += core::text::html_escape(id.as_str());
        out += "\">";
        out += inner;
        out += "</code>";
        return out;
      },
      html);
}

}  // namespace murvik

#include "strelka2/collect/flow.h"

#include <memory>

#include "core/text.h"
#include "languages/tables.h"
#include "strelka2/collect/node_types.h"

namespace strelka2 {

namespace {

struct FlowVocabulary {
  FlowVocabulary(std::string_view, const TSLanguage* g)
      : grammar(g),
        full(SymbolSet::of(g, languages::FLOW_FULL_NODE_TYPES)),
        header(SymbolSet::of(g, languages::FLOW_HEADER_NODE_TYPES)) {}
  const TSLanguage* grammar;
  SymbolSet full, header;
};

// Byte length of the line boundary starting at s[i] (str.splitlines' boundaries), or 0.
// A boundary's encoding can never sit inside another character's, so raw bytes can be
// searched before decoding.
size_t boundary_at(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  switch (c) {
    case '\n': case '\r': case '\v': case '\f': case 0x1c: case 0x1d: case 0x1e:
      return 1;
    case 0xC2:
      return i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85 ? 2 : 0;
    case 0xE2:
      if (i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80) {
        unsigned char d = static_cast<unsigned char>(s[i + 2]);
        if (d == 0xA8 || d == 0xA9) return 3;
      }
      return 0;
    default:
      return 0;
  }
}

}  // namespace

std::string cut_statement_text(std::string_view collapsed) {
  return core::text::cap_with_mark(collapsed, STATEMENT_MAX_CHARS, STATEMENT_MAX_CHARS, "...");
}

std::string statement_text(std::string_view bytes) {
  // Decoding a prefix changes at most the last few characters (a cut sequence), and
  // collapsing it only the trailing blank run, so a prefix that still collapses to well
  // over the cap gives the same head as the whole text.
  constexpr size_t margin = 8;
  size_t take = 1024;
  for (;;) {
    if (take >= bytes.size()) return cut_statement_text(core::text::collapse(core::text::decode_replace(bytes)));
    std::string head = core::text::collapse(core::text::decode_replace(bytes.substr(0, take)));
    if (core::text::cp_len(head) > STATEMENT_MAX_CHARS + margin) return cut_statement_text(head);
    take *= 2;
  }
}

std::string first_line(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i)
    if (boundary_at(bytes, i)) return core::text::decode_replace(bytes.substr(0, i));
  return core::text::decode_replace(bytes);
}

std::vector<FlowEntry> find_flow_statements(const core::Node& root) {
  std::vector<FlowEntry> out;
  if (!root) return out;
  std::unique_ptr<FlowVocabulary> scratch;
  const FlowVocabulary& v = vocabulary_of_grammar<FlowVocabulary>(root.tree()->language(), scratch);
  auto flow_type = [&](TSSymbol s) { return v.full.has(s) || v.header.has(s); };
  core::walk_where(root, flow_type, [&](const core::Node& n, size_t) {
    if (!n.is_named()) return;
    std::string text;
    if (v.full.has(n)) {
      text = statement_text(n.bytes());
    } else {
      std::string line = core::text::collapse(first_line(n.bytes()));
      text = cut_statement_text(core::text::strip(core::text::rstrip(line, "{")));
    }
    if (!text.empty()) out.push_back(FlowEntry{n.start_byte(), n.line(), std::move(text)});
  });
  return out;
}

core::Value flow_entry_dict(const FlowEntry& e) {
  core::Value d = core::Value::new_dict();
  d["start_byte"] = core::Value(e.start_byte);
  d["line"] = core::Value(e.line);
  d["text"] = core::Value(e.text);
  return d;
}

core::Value to_value(const FlowEntry& e) { return flow_entry_dict(e); }

}  // namespace strelka2

#pragma once
// Control-flow lines: every return, raise, break and kin with its whole text, and every
// branching, looping or handling block by its first line.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/syntax.h"
#include "core/value.h"

namespace strelka2 {

inline constexpr size_t STATEMENT_MAX_CHARS = 100;

// A statement record; the assignment collector extends it.
struct FlowEntry {
  uint32_t start_byte = 0;
  uint32_t line = 0;
  std::string text;
};

std::vector<FlowEntry> find_flow_statements(const core::Node& root);

// Text cut to STATEMENT_MAX_CHARS characters followed by "..." when longer.
std::string cut_statement_text(std::string_view collapsed);
// The statement text of raw source bytes: decoded, whitespace collapsed, cut. Only the
// head of a long text is decoded, so a statement nested in a large one stays cheap.
std::string statement_text(std::string_view bytes);
// The first line of raw source bytes (up to the first line boundary), decoded.
std::string first_line(std::string_view bytes);

// {start_byte, line, text}
core::Value to_value(const FlowEntry& e);
// Fills the three base keys into a new dict (the assignment records add theirs).
core::Value flow_entry_dict(const FlowEntry& e);

}  // namespace strelka2

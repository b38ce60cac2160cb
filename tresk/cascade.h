#pragma once
// Specificity and the effective cascade: which resting rule wins each property of an
// element that carries an id or a class.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"

namespace tresk {

// (ids, classes, tags), compared lexicographically.
using Specificity = std::array<int64_t, 3>;

Specificity specificity(const std::vector<std::string_view>& tokens);

struct CascadeGroup {
  std::vector<std::string> subject;  // the tokens of the group's last compound
  Specificity spec{};                // of every token of the group
  bool has_state = false;
  bool has_context = false;
  bool universal = false;
};

// One group per top-level comma-separated part of the selector, in text order.
std::vector<CascadeGroup> cascade_groups(std::string_view selector);

// What the subject tests read of an element record.
struct ElementView {
  const std::string* id = nullptr;  // absent when the element has none
  std::vector<std::string_view> classes;
  std::string_view tag;
  const core::Dict* attrs = nullptr;
};
ElementView element_view(const core::Value& el);

bool matches(const std::vector<std::string>& subject, const ElementView& el);

// Adds `effective` (property -> {uid, value}) to the qualifying element records of the
// `files` map (path -> web IR), in place.
void compute_cascades(const core::Value& files);

}  // namespace tresk

#pragma once
// Specificity and the effective cascade: which resting rule wins each property of an
// element that carries an id or a class.
#include <array>
#include <memory>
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

// The same run a file at a time, so that a caller need not hold every file's records at
// once: the rules of every file first, in the files' order; the names of every file's
// elements (which order the rule index); then prepare; then each file's elements in turn.
// The rule lists stay referenced until the run ends.
class Cascade {
 public:
  Cascade();
  ~Cascade();
  Cascade(const Cascade&) = delete;
  Cascade& operator=(const Cascade&) = delete;

  void add_rules(std::string_view path, const core::Value& ir);
  void count_names(const core::Value& ir);
  void prepare();
  void apply(const core::Value& ir);  // adds `effective` to the file's elements

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace tresk

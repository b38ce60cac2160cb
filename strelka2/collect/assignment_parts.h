#pragma once
// The questions the assignment collector asks of one statement: its target and value,
// the value's kind, the names a target binds, the captures of a match-case pattern, a
// write to the current instance's own field, and a Go receiver's type and variable.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/syntax.h"
#include "strelka2/collect/node_types.h"

namespace languages {
struct SelfMemberRow;
}

namespace strelka2 {

// The symbols and fields of one language's grammar that the shape readers consult.
class AssignShapes {
 public:
  AssignShapes(std::string_view language, const TSLanguage* grammar);
  const TSLanguage* grammar;

  std::pair<core::Node, core::Node> parts(const core::Node& n) const;
  core::Node unwrap(core::Node value) const;
  // Only the one-element value lists peeled (Go's right-hand sides), at most 8 of them.
  core::Node peel_value_lists(core::Node value) const;
  std::string_view kind(const core::Node& value) const;
  void target_names(const core::Node& target, std::vector<std::string>& out) const;
  void capture_names(const core::Node& pattern, std::vector<std::string>& out) const;
  std::optional<std::string> self_field_write(const core::Node& target,
                                              const std::string* recv) const;
  std::pair<std::optional<std::string>, std::optional<std::string>> receiver_type_name(
      const core::Node& recv_node) const;

 private:
  enum class SelfRule { none, go, ruby, member };
  std::vector<TSFieldId> target_fields_, value_fields_;
  SymbolSet unwrap_, first_child_;
  SymbolMap<std::string_view> kind_;
  SymbolSet leaf_names_, declarator_wrappers_, unpack_targets_;
  SymbolMap<int> unpack_value_field_;  // -1: no entry; else the field id (0: grammar lacks it)
  SymbolSet class_pattern_, case_containers_, dotted_name_, as_pattern_, keyword_pattern_,
      identifier_;
  SymbolSet selector_expression_, instance_variable_, type_identifier_;
  SelfRule self_rule_ = SelfRule::none;
  SymbolSet self_member_;
  TSFieldId self_object_ = 0, self_field_ = 0;
  const languages::SelfMemberRow* self_row_ = nullptr;
  TSFieldId f_declarator_, f_value_, f_operand_, f_field_, f_type_, f_name_;
};

// The module-level readers, each looking up its grammar's shapes.
std::pair<core::Node, core::Node> _assign_parts(const core::Node& n);
core::Node _rhs_unwrap(const core::Node& value);
std::string_view _rhs_kind(const core::Node& value);
std::vector<std::string> _simple_target_names(const core::Node& target);
std::vector<std::string> _match_case_capture_names(const core::Node& node);
std::optional<std::string> _self_field_write(const core::Node& target, std::string_view language,
                                             const std::optional<std::string>& recv = std::nullopt);
std::pair<std::optional<std::string>, std::optional<std::string>> _receiver_type_name(
    const core::Node& recv_node);

}  // namespace strelka2

/*
 * Appends a value's printed form to a caller's buffer, choosing one of three routes by kind. A
 * string passed in directly is copied raw, while a string inside a container goes through repr, so
 * the same text prints differently at the two levels. Containers are walked iteratively, and each
 * leaf found there is handed to the same scalar writer that serves plain scalars.
 */
#include "selvane/value_text.h"

#include <cmath>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/text.h"

namespace selvane {
namespace {

void scalar_repr_to(std::string& out, const core::Value& v) {
  switch (v.kind()) {
    case core::Kind::None:
      out += "None";
      break;
    case core::Kind::Bool:
      out += v.as_bool() ? "True" : "False";
      break;
    case core::Kind::Int:
      out += std::to_string(v.as_int());
      break;
    case core::Kind::Float: {
      double d = v.as_float();
      if (std::isnan(d)) {
        out += "nan";
      } else if (std::isinf(d)) {
        out += d < 0 ? "-inf" : "inf";
      } else {
        core::json_dump_to(out, v);  // the writer's floats are the host's float repr
      }
      break;
    }
    case core::Kind::Str:
      out += core::text::repr(v.as_str());
      break;
    // Containers are routed elsewhere by both callers, so a kind not listed above adds nothing.
    default:
      break;
  }
}

// repr() of a container, walked with an explicit stack so that deep nesting cannot
// exhaust the native stack.
void container_repr_to(std::string& out, const core::Value& root) {
  // A dict frame moves by `it` and uses `index` just to know whether a comma is due; a sequence
  // frame uses `index` for both.
  struct Frame {
    const core::Value* v;
    size_t index;
    core::Dict::const_iterator it;
  };
  auto open = [&](std::vector<Frame>& stack, const core::Value& v) {
    if (v.is_dict()) {
      out += '{';
      stack.push_back({&v, 0, std::as_const(v.as_dict()).begin()});
    } else {
      out += v.is_tuple() ? '(' : '[';
      stack.push_back({&v, 0, core::Dict::const_iterator()});
    }
  };
  std::vector<Frame> stack;
  open(stack, root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    const core::Value* child = nullptr;
    if (f.v->is_dict()) {
      const core::Dict& d = f.v->as_dict();
      if (f.it == d.end()) {
        out += '}';
        stack.pop_back();
        continue;
      }
      if (f.index++) out += ", ";
      out += core::text::repr(f.it->first);
      out += ": ";
      child = &f.it->second;
      // Step on before the child is opened, so that this frame resumes at the next entry once the
      // child's frame is popped.
      ++f.it;
    } else {
      const core::List& items = f.v->as_list();
      if (f.index == items.size()) {
        // One element gives "(1,)", none gives "()" and two give "(1, 2)".
        if (f.v->is_tuple())
          out += items.size() == 1 ? ",)" : ")";
        else
          out += ']';
        stack.pop_back();
        continue;
      }
      if (f.index) out += ", ";
      child = &items[f.index++];
    }
    if (child->is_dict() || child->is_sequence()) {
      open(stack, *child);  // invalidates `f`; it is not used again this round
    } else {
      scalar_repr_to(out, *child);
    }
  }
}

}  // namespace

void value_text_to(std::string& out, const core::Value& v) {
  if (v.is_str()) {
    out += v.as_str();
  } else if (v.is_dict() || v.is_sequence()) {
    container_repr_to(out, v);
  } else {
    scalar_repr_to(out, v);
  }
}

std::string value_text(const core::Value& v) {
  std::string out;
  value_text_to(out, v);
  return out;
}

}  // namespace selvane

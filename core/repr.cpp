/*
 * Writes a Value as text by walking nested lists, tuples and dicts with an explicit stack. In
 * py_repr, `write` either appends a scalar at once or prints an opening bracket and pushes a
 * frame. The loop then takes one child at a time from the top frame, and closes the bracket once
 * its position reaches the container's size. The `open` set mirrors the stack by identity, which
 * is how a cycle is noticed.
 */
#include "core/repr.h"

#include <cmath>
#include <unordered_set>
#include <vector>

#include "core/json.h"
#include "core/text.h"

namespace core {

namespace {

void scalar_repr(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::None:
      out += "None";
      return;
    case Kind::Bool:
      out += v.as_bool() ? "True" : "False";
      return;
    case Kind::Int:
      out += std::to_string(v.as_int());
      return;
    case Kind::Float: {
      double d = v.as_float();
      if (std::isnan(d))
        out += "nan";
      else if (std::isinf(d))
        out += d < 0 ? "-inf" : "inf";
      else
        json_dump_to(out, v);  // the host's float repr
      return;
    }
    case Kind::Str:
      out += text::repr(v.as_str());
      return;
    default:
      return;
  }
}

}  // namespace

std::string py_repr(const Value& value) {
  struct Frame {
    const Value* container;
    size_t pos = 0;
    Dict::const_iterator next;
  };
  std::string out;
  std::vector<Frame> stack;
  std::unordered_set<const void*> open;

  auto write = [&](const Value& v) {
    const Kind k = v.kind();
    if (k != Kind::List && k != Kind::Tuple && k != Kind::Dict) {
      scalar_repr(out, v);
      return;
    }
    const char* open_mark = k == Kind::List ? "[" : k == Kind::Tuple ? "(" : "{";
    if (!open.insert(v.identity()).second) {
      out += k == Kind::List ? "[...]" : k == Kind::Tuple ? "(...)" : "{...}";
      return;
    }
    out += open_mark;
    Frame f{&v, 0, {}};
    if (k == Kind::Dict) f.next = static_cast<const Dict&>(v.as_dict()).begin();
    stack.push_back(f);
  };

  write(value);
  while (!stack.empty()) {
    Frame& f = stack.back();
    const Value& c = *f.container;
    if (f.pos == c.size()) {
      const Kind k = c.kind();
      // A tuple of one keeps its comma, so a tuple holding 1 prints as "(1,)" and not as "(1)".
      if (k == Kind::Tuple && c.size() == 1) out += ',';
      out += k == Kind::List ? ']' : k == Kind::Tuple ? ')' : '}';
      // Only containers still being written count as open, so a list that appears twice side by
      // side is printed in full both times.
      open.erase(c.identity());
      stack.pop_back();
      continue;
    }
    if (f.pos > 0) out += ", ";
    const Value* child;
    if (c.is_dict()) {
      out += text::repr(f.next->first);
      out += ": ";
      child = &f.next->second;
      ++f.next;
    } else {
      child = &c.as_list()[f.pos];
    }
    // Position and iterator both move on before the child is written, since `f` cannot be used
    // after the push.
    ++f.pos;
    write(*child);  // may push, invalidating `f`
  }
  return out;
}

std::string py_str(const Value& value) {
  return value.is_str() ? value.as_str() : py_repr(value);
}

}  // namespace core

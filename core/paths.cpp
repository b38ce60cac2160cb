#include "core/paths.h"

#include <algorithm>

namespace core::paths {

namespace {

// A path split the way the host parses a POSIX path: an anchor ("", "/" or exactly
// "//") and the components below it, without empty and "." components.
struct Parsed {
  std::string_view anchor;
  std::vector<std::string_view> tail;
};

Parsed parse(std::string_view p) {
  Parsed r;
  size_t i = 0;
  if (!p.empty() && p[0] == '/') {
    // Exactly two leading slashes are kept; one, three or more mean the root.
    bool two = p.size() >= 2 && p[1] == '/' && (p.size() == 2 || p[2] != '/');
    r.anchor = two ? p.substr(0, 2) : p.substr(0, 1);
    i = two ? 2 : 1;
  }
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view c = p.substr(i, j - i);
    if (!c.empty() && c != ".") r.tail.push_back(c);
    i = j + 1;
  }
  return r;
}

std::string format(std::string_view anchor, const std::vector<std::string_view>& tail,
                   size_t count) {
  std::string out(anchor);
  for (size_t k = 0; k < count; ++k) {
    if (k) out += '/';
    out += tail[k];
  }
  if (out.empty()) out.push_back('.');
  return out;
}

std::string format(const Parsed& p) { return format(p.anchor, p.tail, p.tail.size()); }

// The dot that starts the suffix of a final component, or npos: the last dot, when it
// is neither the first nor the last character.
size_t suffix_dot(std::string_view n) {
  size_t i = n.rfind('.');
  if (i == std::string_view::npos || i == 0 || i + 1 == n.size()) return std::string_view::npos;
  return i;
}

std::string_view name_of(const Parsed& p) { return p.tail.empty() ? std::string_view{} : p.tail.back(); }

}  // namespace

std::string normalize(std::string_view p) { return format(parse(p)); }

std::vector<std::string> parts(std::string_view p) {
  Parsed r = parse(p);
  std::vector<std::string> out;
  out.reserve(r.tail.size() + 1);
  if (!r.anchor.empty()) out.emplace_back(r.anchor);
  for (auto c : r.tail) out.emplace_back(c);
  return out;
}

std::string name(std::string_view p) { return std::string(name_of(parse(p))); }

std::string suffix(std::string_view p) {
  std::string_view n = name_of(parse(p));
  size_t i = suffix_dot(n);
  return i == std::string_view::npos ? std::string() : std::string(n.substr(i));
}

std::string stem(std::string_view p) {
  std::string_view n = name_of(parse(p));
  size_t i = suffix_dot(n);
  return std::string(i == std::string_view::npos ? n : n.substr(0, i));
}

std::string parent(std::string_view p) {
  Parsed r = parse(p);
  if (r.tail.empty()) return format(r);
  return format(r.anchor, r.tail, r.tail.size() - 1);
}

std::optional<std::string> with_suffix(std::string_view p, std::string_view s) {
  Parsed r = parse(p);
  std::string_view n = name_of(r);
  size_t i = suffix_dot(n);
  std::string_view st = i == std::string_view::npos ? n : n.substr(0, i);
  if (st.empty()) return std::nullopt;                          // "has an empty name"
  if (!s.empty() && (s[0] != '.' || s.size() < 2)) return std::nullopt;  // "Invalid suffix"
  if (s.find('/') != std::string_view::npos) return std::nullopt;        // "Invalid name"
  if (st == "." && s.empty()) return std::nullopt;                       // "Invalid name '.'"
  std::string new_name(st);
  new_name += s;
  std::vector<std::string_view> tail = r.tail;
  tail.back() = new_name;
  return format(r.anchor, tail, tail.size());
}

std::string join(std::string_view a, std::string_view b) {
  if (!b.empty() && b[0] == '/') return normalize(b);
  std::string raw(a);
  if (!raw.empty() && raw.back() != '/') raw += '/';
  raw += b;
  return normalize(raw);
}

std::optional<std::string> relative_to(std::string_view p, std::string_view root) {
  Parsed self = parse(p);
  Parsed other = parse(root);
  // The root must be the path itself or one of its logical parents: same anchor and a
  // leading run of the same components.
  if (self.anchor != other.anchor || other.tail.size() > self.tail.size()) return std::nullopt;
  if (!std::equal(other.tail.begin(), other.tail.end(), self.tail.begin())) return std::nullopt;
  std::vector<std::string_view> rest(self.tail.begin() + other.tail.size(), self.tail.end());
  return format({}, rest, rest.size());
}

bool is_absolute(std::string_view p) { return !p.empty() && p[0] == '/'; }

bool parts_less(std::string_view a, std::string_view b) {
  // The host compares the normalised texts split at every "/", so an anchor shows up as
  // empty leading components ("/a" is ["", "a"]); byte order of UTF-8 is code-point order.
  std::string na = normalize(a), nb = normalize(b);
  size_t i = 0, j = 0;
  for (;;) {
    size_t ei = std::min(na.find('/', i), na.size());
    size_t ej = std::min(nb.find('/', j), nb.size());
    std::string_view ca(na.data() + i, ei - i), cb(nb.data() + j, ej - j);
    if (ca != cb) return ca < cb;
    bool more_a = ei < na.size(), more_b = ej < nb.size();
    if (!more_a || !more_b) return !more_a && more_b;
    i = ei + 1;
    j = ej + 1;
  }
}

void sort_by_parts(std::vector<std::string>& paths) {
  // Normalise once, then compare component lists; stable like the host's sorted().
  struct Key {
    std::vector<std::string_view> comps;
    size_t index;
  };
  std::vector<std::string> norm;
  norm.reserve(paths.size());
  for (const auto& p : paths) norm.push_back(normalize(p));
  std::vector<Key> keys;
  keys.reserve(paths.size());
  for (size_t k = 0; k < norm.size(); ++k) {
    Key key{{}, k};
    std::string_view s = norm[k];
    size_t i = 0;
    for (;;) {
      size_t e = std::min(s.find('/', i), s.size());
      key.comps.push_back(s.substr(i, e - i));
      if (e == s.size()) break;
      i = e + 1;
    }
    keys.push_back(std::move(key));
  }
  std::stable_sort(keys.begin(), keys.end(), [](const Key& x, const Key& y) {
    return std::lexicographical_compare(x.comps.begin(), x.comps.end(), y.comps.begin(),
                                        y.comps.end());
  });
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const auto& k : keys) out.push_back(std::move(paths[k.index]));
  paths = std::move(out);
}

std::string normpath(std::string_view path) {
  if (path.empty()) return ".";
  size_t initial = 0;
  if (path.front() == '/')
    initial = (path.size() > 1 && path[1] == '/' && (path.size() < 3 || path[2] != '/')) ? 2 : 1;
  std::vector<std::string_view> comps;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view comp = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (comp.empty() || comp == ".") continue;
    if (comp != ".." || (initial == 0 && comps.empty()) ||
        (!comps.empty() && comps.back() == "..")) {
      comps.push_back(comp);
    } else if (!comps.empty()) {
      comps.pop_back();
    }
  }
  std::string out(initial, '/');
  for (size_t i = 0; i < comps.size(); ++i) {
    if (i) out += '/';
    out.append(comps[i]);
  }
  return out.empty() ? "." : out;
}

std::string posix_join(std::string_view a, std::string_view b) {
  if (!b.empty() && b.front() == '/') return std::string(b);
  std::string out(a);
  if (!out.empty() && out.back() != '/') out += '/';
  out.append(b);
  return out;
}

}  // namespace core::paths

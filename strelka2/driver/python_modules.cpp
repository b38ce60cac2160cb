#include "strelka2/driver/python_modules.h"

namespace strelka2 {
namespace {

constexpr std::string_view kInit = "__init__";

// Python identifiers, ASCII or not; a "." or "-" in a directory name makes it unimportable.
bool identifier(std::string_view s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (unsigned char c : s)
    if (!(c >= 0x80 || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
          (c >= '0' && c <= '9')))
      return false;
  return true;
}

std::string_view dir_of(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// The segments a file's module path is made of: its directories, then its stem unless it
// is a package's __init__.py; empty when it is no .py file.
std::vector<std::string_view> module_segments(std::string_view path) {
  std::vector<std::string_view> segs;
  if (!path.ends_with(".py")) return segs;
  for (size_t start = 0;;) {
    size_t slash = path.find('/', start);
    segs.push_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  segs.back().remove_suffix(3);
  if (segs.back() == kInit) segs.pop_back();
  return segs;
}

// The name made of segs[from..], or "" when one of them is no identifier.
std::string joined(const std::vector<std::string_view>& segs, size_t from) {
  std::string out;
  for (size_t i = from; i < segs.size(); ++i) {
    if (!identifier(segs[i])) return {};
    if (i > from) out += '.';
    out.append(segs[i]);
  }
  return out;
}

}  // namespace

PythonModules::PythonModules(const std::vector<std::string_view>& paths) {
  for (std::string_view p : paths) {
    if (!p.ends_with(".py")) continue;
    py_paths_.push_back(p);
    std::string_view file = p.substr(p.rfind('/') + 1);
    if (file.size() == kInit.size() + 3 && file.starts_with(kInit))
      package_dirs_.emplace(dir_of(p));
  }
  for (std::string_view p : py_paths_) {
    std::vector<std::string> names = names_of(p);
    for (const std::string& n : names) roots_.insert(n.substr(0, n.find('.')));
  }
}

bool PythonModules::is_package(std::string_view dir) const {
  return package_dirs_.count(std::string(dir)) != 0;
}

std::vector<std::string> PythonModules::names_of(std::string_view path) const {
  std::vector<std::string> out;
  std::vector<std::string_view> segs = module_segments(path);
  if (segs.empty()) return out;
  // Climb while the directory holding segment `top` is a package; the root's own
  // __init__.py cannot lift a name above the tree.
  size_t top = segs.size() - 1;
  std::string_view dir = dir_of(path);
  if (path.ends_with("/__init__.py")) dir = dir_of(dir);
  while (top > 0 && is_package(dir)) {
    --top;
    dir = dir_of(dir);
  }
  for (std::string name : {joined(segs, top), top > 0 ? joined(segs, 0) : std::string()})
    if (!name.empty()) out.push_back(std::move(name));
  return out;
}

bool PythonModules::has_root(std::string_view root) const {
  return roots_.count(std::string(root)) != 0;
}

std::vector<std::string_view> record_paths(const core::List& results) {
  std::vector<std::string_view> out;
  out.reserve(results.size());
  for (const core::Value& r : results)
    if (const core::Value* p = r.is_dict() ? r.get("path") : nullptr; p && p->is_str())
      out.push_back(p->as_str());
  return out;
}

}  // namespace strelka2

/*
 * Attaches C++ functions with a qualified name to the class that owns them.
 * associate_cpp_out_of_line splits the name of each top-level item in a cpp record and asks
 * resolve_cpp_owner for the class. When one is found, the parent table and the member table are
 * updated together; otherwise neither is touched.
 */
#include "strelka2/resolve/cpp_out_of_line.h"

#include "strelka2/resolve/record_access.h"

namespace strelka2 {
namespace {

// True when `id` starts with file_path + "::".
bool id_in_file(std::string_view id, std::string_view file_path) {
  return id.size() >= file_path.size() + 2 && id.starts_with(file_path) &&
         id.substr(file_path.size(), 2) == "::";
}

// True when `id` starts with f + "::" for some f of `files`: every "::" of the id is a
// place where such a prefix could end.
bool id_in_any(std::string_view id, const PathSet& files) {
  for (size_t p = id.find("::"); p != std::string_view::npos; p = id.find("::", p + 1))
    if (files.contains(id.substr(0, p))) return true;
  return false;
}

}  // namespace

std::string_view resolve_cpp_owner(std::string_view name, std::string_view file_path,
                                   const PathSet& include_files,
                                   const IdsByName& top_level_classes) {
  const IdList* cands = top_level_classes.find(name);
  if (!cands || cands->empty()) return {};
  for (const std::string& id : *cands)
    if (id_in_file(id, file_path)) return id;
  const std::string* included = nullptr;
  size_t n_included = 0;
  for (const std::string& id : *cands) {
    if (id_in_any(id, include_files)) {
      ++n_included;
      included = &id;
    }
  }
  // Two or more included candidates are not settled by order. The next test then fails as well,
  // since there is more than one candidate overall, and the result is empty.
  if (n_included == 1) return *included;
  // A sole candidate is accepted even when the file does not include it.
  if (cands->size() == 1) return cands->ids().front();
  return {};
}

void associate_cpp_out_of_line(const core::List& results, NodeParents& nodes,
                               MemberTable& members_by_parent_and_name,
                               const IdsByName& top_level_classes) {
  PathSet include_files;
  for (const core::Value& r : results) {
    if (required_str(r, "language") != "cpp") continue;
    const std::string& file_path = required_str(r, "path");
    // The set is reused between records, so it is emptied first, or one file's headers would count
    // as evidence for the next.
    include_files.clear();
    for (const core::Value& imp : list_or_empty(r, "imports"))
      for (const core::Value& p : list_or_empty(dict_entry(imp, "imports"), "resolved"))
        include_files.insert(str_entry(p, "resolved"));
    for (const core::Value& v : list_or_empty(r, "structure")) {
      const core::Value& item = dict_entry(v, "structure");
      const std::string* name = optional_str(item, "name");
      if (!name) continue;
      size_t cut = name->rfind("::");
      if (cut == std::string::npos) continue;
      std::string_view method = std::string_view(*name).substr(cut + 2);
      std::string_view owner = std::string_view(*name).substr(0, cut);
      // Keeps just the innermost qualifier: ns::Widget::draw gives the method draw and the owner
      // Widget, which is the form the class table is searched by.
      if (size_t inner = owner.rfind("::"); inner != std::string_view::npos)
        owner = owner.substr(inner + 2);
      // A leading "::", as in ::main, leaves an empty owner, and such a function belongs to no
      // class.
      if (owner.empty() || method.empty()) continue;
      std::string_view owner_id =
          resolve_cpp_owner(owner, file_path, include_files, top_level_classes);
      if (owner_id.empty()) continue;
      std::string def_id = file_path + "::" + required_str(item, "qualified_name");
      // This use of def_id must come before the next line, which moves the string away.
      nodes.set(def_id, owner_id);
      members_by_parent_and_name.set(StrPairView{owner_id, method}, std::move(def_id));
    }
  }
}

}  // namespace strelka2

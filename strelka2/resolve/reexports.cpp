/*
 * Builds the re-export tables that follow_reexports walks. One pass over the Python and
 * JavaScript-family records uses only imports pinned to a single file: a wildcard import adds that
 * file to the importer's stars in statement order, and a JavaScript export brace adds one binding
 * per exported name.
 */
#include "strelka2/resolve/reexports.h"

#include "core/text.h"
#include "strelka2/resolve/import_targets.h"
#include "strelka2/resolve/record_access.h"

namespace strelka2 {

Reexports build_reexports(const core::List& results) {
  Reexports out;
  for (const core::Value& r : results) {
    const std::string& language = required_str(r, "language");
    const bool python = language == "python";
    const bool js = language == "javascript" || language == "typescript" || language == "tsx";
    if (!python && !js) continue;
    const std::string& path = required_str(r, "path");
    for (const core::Value& v : list_or_empty(r, "imports")) {
      const core::Value& imp = dict_entry(v, "imports");
      const core::List& resolved = list_or_empty(imp, "resolved");
      // Zero or several candidate files give no certain source, so such an import passes nothing
      // on.
      if (resolved.size() != 1) continue;
      const std::string& target = str_entry(resolved.front(), "resolved");
      if (truthy_key(imp, "is_wildcard")) {
        out.stars[path].push_back(target);
        continue;
      }
      if (!js) continue;
      // export { a as b, c } from './x'
      std::string_view source = core::text::strip(required_str(imp, "source"));
      if (!source.starts_with("export")) continue;
      const size_t open = source.find('{'), close = source.find('}');
      // Testing close < open keeps the unsigned length below from wrapping when a '}' precedes the
      // first '{'.
      if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        continue;
      for (const BoundPair& p : parse_js_brace(source.substr(open, close - open + 1)))
        out.exported[path].set(p.first, BoundName{target, p.second});
    }
  }
  return out;
}

}  // namespace strelka2

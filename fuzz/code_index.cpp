// A map file as the code index reads it: JSON text to the artifact, the index over it
// (enriched map, skims, call counts, every lookup table), then the queries an answer
// makes: spans, briefs and resolution of the first nodes, search, line locators, links.
// A missing key or a value of the wrong shape is the documented KeyError or TypeError.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"
#include "murvik/index/code_index.h"
#include "selvane/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<core::Value> artifact =
      core::json_loads(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!artifact) return 0;
  try {
    murvik::CodeIndex index(*artifact, "/project");
    for (size_t i = 0; i < index.node_count() && i < 8; ++i) {
      const std::string id = index.node_id_at(i).as_str();
      index.span(id);
      index.brief(id);
      index.resolve_one(id);
      const std::string name = id.substr(id.rfind('.') == std::string::npos ? 0 : id.rfind('.') + 1);
      index.resolve_one(name);
      index.search_one(name);
      // The name as Python code writes it, through the file's module path.
      std::string dotted = id.substr(0, id.find("::"));
      if (dotted.ends_with(".py")) dotted.resize(dotted.size() - 3);
      for (char& c : dotted) c = c == '/' ? '.' : c;
      index.resolve_one(dotted + "." + name);
    }
    index.resolve_one("run");
    index.resolve_one("pkg.a.helper");
    index.resolve_line_locator("a.py:3");
    index.search_one("main");
    index.linkify("<p>see <code>main</code>, A.run and <a href=\"x\">b.py:2</a></p>");
  } catch (const selvane::KeyError&) {
  } catch (const selvane::TypeError&) {
  }
  return 0;
}

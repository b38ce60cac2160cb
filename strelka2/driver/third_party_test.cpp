/*
 * Feeds records and external calls to build_third_party, mostly as JSON text, and compares the
 * dumped table with the expected text. The cases cover how imports and calls are sorted into the
 * three lists, where the caps cut, and how the tree's own Python modules are kept out. Comparing
 * dumps also pins the order of keys and rows.
 */
#include "strelka2/driver/third_party.h"

#include <gtest/gtest.h>

#include "core/json.h"

namespace strelka2 {
namespace {

// Text that does not parse fails the test with the parser's message but does not stop it; the
// caller goes on with a default value.
core::Value json(std::string_view text) {
  std::string error;
  std::optional<core::Value> v = core::json_loads(text, &error);
  EXPECT_TRUE(v) << error << "\n" << text;
  return v ? *v : core::Value();
}

std::string dump(const core::Value& v) { return core::json_dumps(v, core::JsonOptions::compact()); }

std::string numbered(std::string text, int n) { return text.append(std::to_string(n)); }

TEST(ThirdParty, ImportsLibrariesAndUnresolvedImports) {
  core::List results;
  // The repeated relative import must give two unresolved rows, and the resolved .near import none
  // in spite of its local intent.
  results.push_back(json(R"j({"path": "a.py", "imports": [
      {"source": "import numpy as np", "resolved": [], "local_intent": false},
      {"source": "from . import sibling", "resolved": [], "local_intent": true},
      {"source": "from . import sibling", "resolved": [], "local_intent": true},
      {"source": "import util", "resolved": ["util.py"], "local_intent": false},
      {"source": "from .near import x", "resolved": ["near.py"], "local_intent": true}]})j"));
  // Missing `resolved` and `local_intent` keys act as false, so the first two statements are
  // outside. The numpy statement also stands in a.py, yet is listed once.
  results.push_back(json(R"j({"path": "b.js", "imports": [
      {"source": "import numpy as np"},
      {"source": "import Zed from 'zed'"},
      {"source": "import './missing.js'", "local_intent": true}]})j"));
  results.push_back(json(R"j({"path": "c.py"})j"));
  // np reaches 3 from np.mean and np.zeros here and np.mean in b.js; the bare np and the two
  // marked entries add nothing. sibling and util occur in no outside statement, so calls through
  // them are dropped.
  core::Value calls = json(R"j({
    "a.py::f": [{"name": "np.mean", "line": 1}, {"name": "np.zeros", "line": 2},
                {"name": "sibling.go", "line": 3}, {"name": "np", "line": 4},
                {"name": "import.x", "line": 5},
                {"name": "np.bad", "line": 6, "kind": "unresolved"},
                {"name": "np.old", "line": 7, "kind": "unknown"}],
    "b.js::g": [{"name": "np.mean", "line": 1}, {"name": "Zed.run", "line": 2}, {"name": "zed.x.y", "line": 3},
                {"name": "util.parse", "line": 4}]})j");
  // Taken before the call to show, further down, that neither argument is changed.
  const std::string before = dump(core::Value::new_list(results)) + dump(calls);
  // Counts are entries, not sites; the statement's keywords are tokens too; ties by code
  // point, upper case first.
  EXPECT_EQ(
      dump(build_third_party(results, calls)),
      R"j({"imports":["import Zed from 'zed'","import numpy as np"],)j"
      R"j("libraries":[{"root":"np","calls":3},{"root":"Zed","calls":1},{"root":"import","calls":1},)j"
      R"j({"root":"zed","calls":1}],)j"
      R"j("unresolved_imports":[{"source":"from . import sibling","file":"a.py","reason":"in_repo_target_not_found"},)j"
      R"j({"source":"from . import sibling","file":"a.py","reason":"in_repo_target_not_found"},)j"
      R"j({"source":"import './missing.js'","file":"b.js","reason":"in_repo_target_not_found"}]})j");
  EXPECT_EQ(dump(core::Value::new_list(results)) + dump(calls), before);
  EXPECT_EQ(dump(build_third_party({}, core::Value::new_dict())), "{}");
}

TEST(ThirdParty, CapsArePlainPrefixes) {
  core::List imports;
  // Starting at 100 gives every number three digits, so byte order is numeric order and the cap of
  // 60 cuts exactly m160.
  for (int i = 0; i < 61; ++i)
    imports.push_back(
        core::Value::new_dict({{"source", core::Value(numbered("import m", 100 + i))}}));
  // These need no such padding: unresolved imports stay in record order, so the last one kept is
  // r59.
  for (int i = 0; i < 61; ++i)
    imports.push_back(
        core::Value::new_dict({{"source", core::Value(numbered("from . import r", i))},
                               {"local_intent", core::Value(true)}}));
  core::List results{core::Value::new_dict(
      {{"path", core::Value("a.py")}, {"imports", core::Value::new_list(imports)}})};
  // 41 roots, m100 called most; m160 (the 61st import, cut from `imports`) still counts.
  core::List entries;
  // m120 gets three entries and m121 to m160 one each; the extra entry below lifts m160 to two.
  for (int i = 0; i < 41; ++i)
    for (int n = 0; n < (i == 0 ? 3 : 1); ++n)
      entries.push_back(
          core::Value::new_dict({{"name", core::Value(numbered("m", 120 + i).append(".f"))}}));
  entries.push_back(core::Value::new_dict({{"name", core::Value("m160.f")}}));
  core::Value calls = core::Value::new_dict({{"a.py::f", core::Value::new_list(entries)}});
  core::Value t = build_third_party(results, calls);
  ASSERT_EQ(t.get("imports")->size(), THIRD_PARTY_IMPORTS_MAX);
  EXPECT_EQ(dump(t.get("imports")->as_list()[59]), R"j("import m159")j");
  ASSERT_EQ(t.get("libraries")->size(), THIRD_PARTY_LIBS_MAX);
  EXPECT_EQ(dump(t.get("libraries")->as_list()[0]), R"j({"root":"m120","calls":3})j");
  EXPECT_EQ(dump(t.get("libraries")->as_list()[1]), R"j({"root":"m160","calls":2})j");
  EXPECT_EQ(dump(t.get("libraries")->as_list()[2]), R"j({"root":"m121","calls":1})j");
  // After m120 and m160 come the single calls from m121 on, so the 40th row is m158 and m159 is
  // cut.
  EXPECT_EQ(dump(t.get("libraries")->as_list()[39]), R"j({"root":"m158","calls":1})j");
  ASSERT_EQ(t.get("unresolved_imports")->size(), UNRESOLVED_IMPORTS_MAX);
  EXPECT_EQ(dump(*t.get("unresolved_imports")->as_list()[59].get("source")),
            R"j("from . import r59")j");
}

// The tree's own modules: os.py and the package email at the root, the package pkg under
// the source root src/. Their imports are no outside imports, their roots no libraries,
// in Python code; a JavaScript `os` and a mixed statement stay outside.
TEST(ThirdParty, ModulesOfTheTreeAreNeverOutside) {
  core::List results;
  // These records have no imports; they only supply the paths from which the tree's modules are
  // named.
  for (const char* path : {"os.py", "email/__init__.py", "email/utils.py", "src/pkg/__init__.py",
                           "src/pkg/mod.py"})
    results.push_back(json(std::string(R"j({"path": ")j") + path + R"j(", "language": "python"})j"));
  // The first three statements name only the tree's modules, so they give no tokens, and m.run and
  // the email call count for nothing. The mixed one stays outside and makes both numpy and os
  // tokens.
  results.push_back(json(R"j({"path": "app.py", "language": "python", "imports": [
      {"source": "import os.path", "resolved": [], "local_intent": false},
      {"source": "from email.utils import parseaddr", "resolved": [], "local_intent": false},
      {"source": "import pkg.mod as m", "resolved": [], "local_intent": false},
      {"source": "import numpy, os.path", "resolved": [], "local_intent": false}]})j"));
  results.push_back(json(R"j({"path": "web.js", "language": "javascript", "imports": [
      {"source": "import os from 'os'", "resolved": [], "local_intent": false}]})j"));
  // os is a token, but os.getcwd is called from Python code, where os is the tree's module; only
  // os.cpus in web.js counts.
  core::Value calls = json(R"j({
    "app.py::f": [{"name": "os.getcwd", "line": 1}, {"name": "email.message_from_string", "line": 2},
                  {"name": "m.run", "line": 3}, {"name": "numpy.zeros", "line": 4}],
    "web.js::g": [{"name": "os.cpus", "line": 1}]})j");
  EXPECT_EQ(dump(build_third_party(results, calls)),
            R"j({"imports":["import numpy, os.path","import os from 'os'"],)j"
            R"j("libraries":[{"root":"numpy","calls":1},{"root":"os","calls":1}]})j");

  // A table over one file knows the tree's modules only when they are given.
  core::List one{results[5]};
  // Only app.py's calls go with its single record, as for a table over part of the tree.
  core::Value app_calls = core::Value::new_dict({{"app.py::f", *calls.get("app.py::f")}});
  EXPECT_EQ(dump(build_third_party(one, app_calls, PythonModules(record_paths(results)))),
            R"j({"imports":["import numpy, os.path"],"libraries":[{"root":"numpy","calls":1}]})j");
  // With app.py as the only known path, os is no module of the tree, so `import os.path` is
  // outside and os.getcwd counts as a library call.
  EXPECT_NE(dump(build_third_party(one, app_calls)).find(R"j("root":"os")j"), std::string::npos);
}

}  // namespace
}  // namespace strelka2

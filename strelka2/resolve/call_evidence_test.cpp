// Small trees in which a called name is in scope without being a project definition: a
// local or parameter of the caller (a loop or `with` target, a closure's name), a built-in
// name, a name an outside import binds, a method of a literal, a name two imports bind to
// different files; trees in which the definition meant is not the one a bare name lookup
// meets first: a header's static function, an overload, a class nested in the caller;
// definitions reached through imports: re-exports, dotted module paths, a dotted base,
// super(); and the absolute Python imports that only importable modules answer. Every call is followed
// through the call-edge and external-calls passes to where it ends.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/uid_tags.h"
#include "strelka2/driver/external_calls.h"
#include "strelka2/resolve/call_edges.h"
#include "strelka2/resolve/import_resolution.h"
#include "strelka2/structure/analyze_file.h"

namespace strelka2 {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;
using Lines = std::vector<std::string>;

// resolve_imports has to wait until the loop is done: an import is matched against the files of
// the whole list, and several trees below list the importing file before the imported one, as
// `pkg/__init__.py` before `pkg/report.py`.
core::List analyzed(const Files& files) {
  core::List out;
  for (const auto& [path, source] : files) {
    FileAnalysis a = analyze_source(path, source, path);
    EXPECT_FALSE(a.error) << path << ": " << (a.error ? a.error->message : "");
    out.push_back(a.record);
  }
  resolve_imports(out);
  return out;
}

// The signature of every structure item by symbol id ("()" for one without).
std::map<std::string, std::string> signatures(const core::List& results) {
  std::map<std::string, std::string> out;
  for (const core::Value& r : results) {
    const std::string& path = r.get("path")->as_str();
    // The stack holds child lists still to be visited, so methods in classes and classes nested in
    // functions are reached without recursion. The pointers lead into `results`, which must not
    // change during the walk.
    std::vector<const core::List*> stack{&r.get("structure")->as_list()};
    while (!stack.empty()) {
      const core::List* items = stack.back();
      stack.pop_back();
      for (const core::Value& item : *items) {
        const core::Value* sig = item.get("signature");
        // The key has the same form as the ids in the edges, tags included, so a callee id can be
        // looked up here directly.
        out[path + "::" + item.get("qualified_name")->as_str()] = sig ? sig->as_str() : "()";
        stack.push_back(&item.get("children")->as_list());
      }
    }
  }
  return out;
}

// Each call of `file`, in call-list order: "line callee -> target" when it became an edge
// (an overload's signature after it: overloads share a name), else
// "line callee: " and its external-calls reason ("external" when it has none), with the
// candidates of a refusal in brackets.
Lines outcomes(const Files& files, std::string_view file) {
  // The order of the steps is fixed. The call lists are saved first, then resolve_call_edges marks
  // the calls, and build_external_calls comes last, since it needs those marks and takes the lists
  // out of the records. Signatures only read the structure, so they can be collected in between.
  core::List results = analyzed(files);
  struct Call {
    std::string caller, callee;
    int64_t line;
    const core::Value* record;  // marked `resolved` by the edge pass
  };
  std::vector<Call> calls;
  std::vector<core::Value> kept;  // the call lists outlive the pass that takes them away
  for (const core::Value& r : results) {
    if (r.get("path")->as_str() != file) continue;
    // This relies on the copied value sharing its list with the record. The edge pass marks the
    // calls through `results`, and the marks are read later through the pointers `&c` taken here;
    // with a deep copy each call would look unresolved.
    kept.push_back(*r.get("calls"));
    for (const core::Value& c : kept.back().as_list())
      calls.push_back({c.get("caller")->as_str(), c.get("callee")->as_str(),
                       c.get("line")->as_int(), &c});
  }
  // (caller, line) -> the targets of that line's resolved calls.
  std::map<std::pair<std::string, int64_t>, std::vector<std::string>> target;
  const core::Value edges = resolve_call_edges(results);
  // A site holds a line but not the callee's text, so caller and line are the only way back from
  // an edge to its call. Several calls on one line therefore share a key, and their targets pile
  // up in one vector.
  for (const core::Value& e : edges.as_list())
    for (const core::Value& s : e.get("sites")->as_list())
      target[{e.get("caller")->as_str(), s.get("line")->as_int()}].push_back(
          e.get("callee")->as_str());
  const std::map<std::string, std::string> sigs = signatures(results);
  std::map<std::string, int> plain_ids;
  // Ids that differ only in their tags fall together here. A count above one, as for the two
  // `Objs.req`, means that the plain id cannot say which definition was chosen, so the signature
  // is printed too.
  for (const auto& [id, sig] : sigs) ++plain_ids[core::strip_uid_tags(id)];
  std::set<std::string> overloaded;
  for (const auto& [id, n] : plain_ids)
    if (n > 1) overloaded.insert(id);
  const core::Value external = build_external_calls(results).table;

  Lines out;
  const std::string prefix = std::string(file) + "::";
  for (const Call& c : calls) {
    std::string line = std::to_string(c.line) + " " + c.callee;
    auto hit = target.find({prefix + c.caller, c.line});
    // Both conditions are needed, because a line can hold a resolved call next to an unresolved
    // one. In `super().assertEqual(1, 2)` the method call becomes an edge but `super` does not,
    // and the target found for their shared line must not be credited to `super`.
    if (hit != target.end() && c.record->get("resolved")) {
      // Of several calls on one line, the target named like the call's last segment.
      const std::string plain_last = c.callee.substr(c.callee.rfind('.') + 1);
      // The first target is the fallback for a call whose name differs from its definition's, such
      // as `aid()`, which ends at `helper`. For a callee without a dot, rfind gives npos and npos
      // + 1 wraps to 0, so the whole name counts as its last segment above.
      std::string id = hit->second.front();
      // A target matches when its untagged id ends with the segment, with no check for a separator
      // before it: `total` also matches `render_total`. If several match, the last one wins, so a
      // test line should not hold two resolved calls with such similar names.
      for (const std::string& t : hit->second) {
        std::string plain = core::strip_uid_tags(t);
        if (plain.size() > plain_last.size() &&
            plain.compare(plain.size() - plain_last.size(), plain_last.size(), plain_last) == 0)
          id = t;
      }
      // Overloads share the untagged id; the signature shows which one it is.
      auto sig = overloaded.count(core::strip_uid_tags(id)) ? sigs.find(id) : sigs.end();
      out.push_back(line + " -> " + core::strip_uid_tags(id) +
                    (sig == sigs.end() ? "" : sig->second));
      continue;
    }
    // This stays when a call is neither an edge nor listed by the external-calls pass. No expected
    // list contains the word, so a call lost by both passes makes its test fail.
    std::string why = "absent";
    // Entries are matched by caller and callee text, not by line. Two unresolved calls of one name
    // in the same caller thus print the same reason, taken from the last entry with that name.
    if (const core::Value* entries = external.get(prefix + c.caller))
      for (const core::Value& entry : entries->as_list())
        if (entry.get("name")->as_str() == c.callee) {
          const core::Value* reason = entry.get("reason");
          why = reason ? reason->as_str() : "external";
          if (const core::Value* cands = entry.get("candidates")) {
            why += " [";
            // The last character tells whether a candidate has been written yet: directly after
            // the opening bracket no comma is due.
            for (const core::Value& id : cands->as_list())
              why += (why.back() == '[' ? "" : ", ") + core::strip_uid_tags(id.as_str());
            why += "]";
          }
        }
    out.push_back(line + ": " + why);
  }
  return out;
}

// util.py defines `cb`, `helper` and `eq`, so a lookup by name alone would find a target for each
// of those calls. In `run` a parameter and two assignments bind the names first, even over the
// import of `eq`, and the calls must end there. `other` binds none of them, and the same names
// reach util.py again.
TEST(CallEvidence, ANameTheCallerBindsIsItsOwn) {
  const Files py = {
      {"util.py", "def helper():\n    pass\n\ndef cb():\n    pass\n\ndef eq(a, b):\n    pass\n"},
      {"app.py",
       "from util import eq\n"
       "\n"
       "def run(cb):\n"
       "    cb()\n"
       "    helper = make()\n"
       "    helper()\n"
       "    eq = self.assertEqual\n"
       "    eq(1, 2)\n"
       "    def inner():\n"
       "        pass\n"
       "    inner()\n"
       "\n"
       "def other():\n"
       "    helper()\n"
       "    cb()\n"
       "    eq(3, 4)\n"},
  };
  EXPECT_EQ(outcomes(py, "app.py"), (Lines{
                                        "4 cb: untyped_local",
                                        "5 make: external",
                                        "6 helper: untyped_local",
                                        "8 eq: untyped_local",
                                        "11 inner -> app.py::run.inner",
                                        "14 helper -> util.py::helper",
                                        "15 cb -> util.py::cb",
                                        "16 eq -> util.py::eq",
                                    }));

  // The same rule with a JavaScript parameter and a `const`. app.js imports nothing, so in `other`
  // the two names are found through their one definition in the project.
  const Files js = {
      {"lib.js", "function helper() {}\nfunction cb() {}\n"},
      {"app.js",
       "function run(cb) {\n"
       "  cb();\n"
       "  const helper = make();\n"
       "  helper();\n"
       "}\n"
       "function other() {\n"
       "  helper();\n"
       "  cb();\n"
       "}\n"},
  };
  EXPECT_EQ(outcomes(js, "app.js"), (Lines{
                                        "2 cb: untyped_local",
                                        "3 make: external",
                                        "4 helper: untyped_local",
                                        "7 helper -> lib.js::helper",
                                        "8 cb -> lib.js::cb",
                                    }));
}

TEST(CallEvidence, AModuleLevelBindingLeavesTheModulesOwnDefinition) {
  const Files py = {
      {"util.py", "def show():\n    pass\n"},
      {"app.py", "def own():\n    pass\n\nown = wrap(own)\nown()\nshow = wrap(1)\nshow()\n"},
  };
  EXPECT_EQ(outcomes(py, "app.py"), (Lines{
                                        "4 wrap: external",
                                        "5 own -> app.py::own",
                                        "6 wrap: external",
                                        "7 show: untyped_local",
                                    }));
}

// A project function that shares its name with a built-in answers a call only where the calling
// file defines or imports it. Otherwise one helper named `list` would collect the calls of
// `list()` from the whole project.
TEST(CallEvidence, BuiltInNamesStayBuiltIn) {
  const Files py = {
      {"pretty.py", "def list(x):\n    pass\n\ndef tuple(x):\n    pass\n"},
      {"own.py", "def set(x):\n    pass\n\ndef f():\n    set(1)\n"},
      {"app.py", "def f():\n    list(1)\n    set(2)\n    d = tuple(3)\n    d.count(1)\n"},
      {"named.py", "from pretty import list\n\nlist(4)\n"},
      {"star.py", "from pretty import *\n\nlist(5)\ntuple(6)\n"},
  };
  EXPECT_EQ(outcomes(py, "own.py"), (Lines{"5 set -> own.py::set"}));
  // app.py has neither a definition nor an import, so all three names stay built-in. `d` then gets
  // no project type, and `d.count` ends as an untyped local.
  EXPECT_EQ(outcomes(py, "app.py"), (Lines{
                                        "2 list: external",
                                        "3 set: external",
                                        "4 tuple: external",
                                        "5 d.count: untyped_local",
                                    }));
  EXPECT_EQ(outcomes(py, "named.py"), (Lines{"3 list -> pretty.py::list"}));
  // The star import writes neither name, yet it binds both, so it counts just like the named
  // import in named.py.
  EXPECT_EQ(outcomes(py, "star.py"),
            (Lines{"3 list -> pretty.py::list", "4 tuple -> pretty.py::tuple"}));

  // The project's one class Set, constructed with and without a binding of the name.
  const Files js = {
      {"cmd.js", "class Set {\n  has() {}\n}\nmodule.exports = { Set };\n"},
      {"app.js", "function f() {\n  const s = new Set();\n  s.has(1);\n}\n"},
      {"imp.js",
       "const { Set } = require('./cmd');\nfunction f() {\n  const s = new Set();\n  "
       "s.has(1);\n}\n"},
  };
  EXPECT_EQ(outcomes(js, "app.js"), (Lines{"2 Set: external", "3 s.has: untyped_local"}));
  // The destructured require binds `Set` to cmd.js, and now the constructor and the method on `s`
  // both follow. `require` is itself a call and keeps its own entry.
  EXPECT_EQ(outcomes(js, "imp.js"), (Lines{
                                        "1 require: external",
                                        "3 Set -> cmd.js::Set",
                                        "4 s.has -> cmd.js::Set.has",
                                    }));
  // Here the class stands in the calling file itself, which is enough without an import.
  const Files own = {
      {"own.js",
       "class Set {\n  add() {}\n}\nfunction f() {\n  const s = new Set();\n  s.add();\n}\n"},
      {"other.js", "class Map {}\n"},
  };
  EXPECT_EQ(outcomes(own, "own.js"), (Lines{"5 Set -> own.js::Set", "6 s.add -> own.js::Set.add"}));
}

// The Python files client.py and local.py differ only in their import line: no file of the project
// answers to `requests`, while `pkg.session` is pkg/session.py. Since the project has a single
// class Session, a lookup by name would send both files to it, so the import has to decide.
TEST(CallEvidence, AnOutsideImportsNameIsNoProjectDefinition) {
  // A dotted absolute import never resolves, yet its module path can still be the file's.
  const Files py = {
      {"pkg/session.py", "class Session:\n    def get(self):\n        pass\n"},
      {"client.py",
       "from requests import Session\n\ndef f():\n    s = Session()\n    s.get()\n"
       "    Session.get(None)\n"},
      {"local.py",
       "from pkg.session import Session\n\ndef f():\n    s = Session()\n    s.get()\n"
       "    Session.get(None)\n"},
  };
  // The two `get` calls end differently because of their receivers: `s` is a local whose class is
  // unknown, while `Session` is itself the name that the outside import binds.
  EXPECT_EQ(outcomes(py, "client.py"), (Lines{
                                           "4 Session: external",
                                           "5 s.get: untyped_local",
                                           "6 Session.get: external",
                                       }));
  EXPECT_EQ(outcomes(py, "local.py"), (Lines{
                                          "4 Session -> pkg/session.py::Session",
                                          "5 s.get -> pkg/session.py::Session.get",
                                          "6 Session.get -> pkg/session.py::Session.get",
                                      }));

  // A package import is outside; a path alias is no package.
  const Files js = {
      {"config.js", "class Config {\n  get(k) {}\n}\nmodule.exports = Config;\n"},
      {"npm.js",
       "const Config = require('@npmcli/config');\n"
       "class Npm {\n"
       "  constructor() {\n"
       "    this.config = new Config();\n"
       "  }\n"
       "  load() {\n"
       "    this.config.get('x');\n"
       "    Config.get('y');\n"
       "  }\n"
       "}\n"},
      {"alias.js",
       "import Config from '@/config';\n"
       "function f() {\n"
       "  const c = new Config();\n"
       "  c.get('x');\n"
       "}\n"},
  };
  // The type of `this.config` is set in the constructor and used in `load`, so a wrong class for
  // `Config` would cross from one method to the other. As the class comes from a package, the
  // field stays untyped.
  EXPECT_EQ(outcomes(js, "npm.js"), (Lines{
                                        "1 require: external",
                                        "4 Config: external",
                                        "7 this.config.get: untyped_local",
                                        "8 Config.get: external",
                                    }));
  // `@/config` has nothing between the `@` and the slash, where a scoped package such as
  // `@npmcli/config` has its scope. It is therefore looked up in the project and leads to
  // config.js.
  EXPECT_EQ(outcomes(js, "alias.js"), (Lines{
                                          "3 Config -> config.js::Config",
                                          "4 c.get -> config.js::Config.get",
                                      }));
  // The package's own sources kept in the tree (a workspace) are that package.
  EXPECT_EQ(outcomes({{"workspaces/config/lib/index.js", "class Config {}\n"},
                      {"npm.js", "const Config = require('@npmcli/config');\nnew Config();\n"}},
                     "npm.js"),
            (Lines{"1 require: external", "2 Config -> workspaces/config/lib/index.js::Config"}));
}

// This test looks at the import records themselves, because a wrongly resolved import is the root
// of wrong edges later. The tree has several files whose last path part fits an import, but which
// Python would not import under that bare name.
TEST(CallEvidence, AbsolutePythonImportsFindImportableModulesOnly) {
  core::List results = analyzed({
      {"app/main.py",
       "import json\nimport mylib\nimport tools\nimport sub\nimport twice\nfrom json import "
       "dumps\n"},
      {"pip/__init__.py", ""},
      {"pip/rich/__init__.py", ""},
      {"pip/rich/json.py", "def dumps(x):\n    pass\n"},
      {"mylib/__init__.py", "def go():\n    pass\n"},
      {"tools.py", ""},
      {"nested/__init__.py", ""},
      {"nested/sub/__init__.py", ""},
      {"twice.py", ""},
      {"twice/__init__.py", ""},
      {"web/tools.js", ""},
  });
  std::vector<std::pair<std::string, Lines>> got;
  for (const core::Value& r : results) {
    if (r.get("path")->as_str() != "app/main.py") continue;
    // Both keys are dereferenced unchecked, so even an import that finds nothing must carry a
    // `resolved` list, an empty one.
    for (const core::Value& imp : r.get("imports")->as_list()) {
      Lines paths;
      for (const core::Value& p : imp.get("resolved")->as_list()) paths.push_back(p.as_str());
      got.emplace_back(imp.get("source")->as_str(), paths);
    }
  }
  using Got = std::vector<std::pair<std::string, Lines>>;
  // pip/rich/json.py lies inside packages, so its absolute name is `pip.rich.json` and `import
  // json` must not find it; `sub` fails in the same way as `nested.sub`. `twice` exists both as a
  // module and as a package, and neither is picked. `tools` is still unique because web/tools.js
  // is not Python.
  EXPECT_EQ(got, (Got{
                     {"import json", {}},
                     {"import mylib", {"mylib/__init__.py"}},
                     {"import tools", {"tools.py"}},
                     {"import sub", {}},
                     {"import twice", {}},
                     {"from json import dumps", {}},
                 }));
  // A module of the importer's own directory, outside any package, still answers.
  EXPECT_EQ(outcomes({{"scripts/run.py", "import helpers\nhelpers.go()\n"},
                      {"scripts/helpers.py", "def go():\n    pass\n"},
                      {"lib/helpers.py", ""},
                      {"lib/__init__.py", ""}},
                     "scripts/run.py"),
            (Lines{"2 helpers.go -> scripts/helpers.py::go"}));
}

// The same six files are built once with C and once with C++ suffixes. parser reaches sub only by
// way of mid, so includes must be followed over more than one step. other calls the same function
// without any include, and hidden is static in a source file that nobody includes.
TEST(CallEvidence, AHeadersStaticFunctionIsVisibleToItsIncluders) {
  for (const auto& [h, c] : {std::pair{".h", ".c"}, std::pair{".hpp", ".cpp"}}) {
    const Files files = {
        {std::string("sub") + h, "static inline int sub_retain(int x) { return x + 1; }\n"},
        {std::string("mid") + h, std::string("#include \"sub") + h + "\"\n"},
        {std::string("parser") + c,
         std::string("#include \"mid") + h + "\"\nint parse(void) { return sub_retain(1); }\n"},
        {std::string("other") + c, "int other(void) { return sub_retain(2); }\n"},
        {std::string("priv") + c, "static int hidden(void) { return 0; }\n"},
        {std::string("user") + c, "int user(void) { return hidden(); }\n"},
    };
    const std::string sub = std::string("sub") + h + "::sub_retain";
    EXPECT_EQ(outcomes(files, std::string("parser") + c), (Lines{"2 sub_retain -> " + sub}));
    // A static function has internal linkage, so a file that does not include its text cannot call
    // it, even when the name is unique. The call is refused, not merely missed, and the definition
    // found by name stays visible as a candidate.
    EXPECT_EQ(outcomes(files, std::string("other") + c),
              (Lines{"1 sub_retain: linkage_refused [" + sub + "]"}));
    EXPECT_EQ(outcomes(files, std::string("user") + c),
              (Lines{"1 hidden: linkage_refused [priv" + std::string(c) + "::hidden]"}));
  }
}

// Overloads share their untagged id, so the signatures in the expected lines carry the whole
// check. `log` and `two` are called without a qualifier and are found through the base class Objs.
TEST(CallEvidence, TheOverloadThatTakesTheArgumentsIsCalled) {
  const Files java = {
      {"Objs.java",
       "class Objs {\n"
       "  static <T> T req(T o) { return o; }\n"
       "  static <T> T req(T o, String msg) { return o; }\n"
       "  static void log(String f, Object... args) {}\n"
       "  static void log(int level) {}\n"
       "  static void two(int a) {}\n"
       "  static void two(long a) {}\n"
       "}\n"},
      {"Use.java",
       "class Use extends Objs {\n"
       "  void go(Object x) {\n"
       "    Objs.req(x);\n"
       "    Objs.req(x, \"m\");\n"
       "    log(\"a\", 1, 2);\n"
       "    log(3);\n"
       "    Objs.log();\n"
       "    two(1);\n"
       "  }\n"
       "}\n"},
  };
  // None fits (log()) or several do (two(1)): the member table's overload, as before.
  EXPECT_EQ(outcomes(java, "Use.java"), (Lines{
                                            "3 Objs.req -> Objs.java::Objs.req(T o)",
                                            "4 Objs.req -> Objs.java::Objs.req(T o, String msg)",
                                            "5 log -> Objs.java::Objs.log(String f, Object... args)",
                                            "6 log -> Objs.java::Objs.log(int level)",
                                            "7 Objs.log -> Objs.java::Objs.log(int level)",
                                            "8 two -> Objs.java::Objs.two(long a)",
                                        }));

  // `Put("a", 1, 2)` has three arguments, which only the overload with `params` can take in.
  // `Put(1)` would fit both by count, since `rest` may be empty, and goes to the one with a single
  // fixed parameter.
  const Files csharp = {
      {"Fmt.cs",
       "class Fmt {\n"
       "  public static void Put(string s, params object[] rest) {}\n"
       "  public static void Put(int n) {}\n"
       "}\n"
       "class Use {\n"
       "  void Go() {\n"
       "    Fmt.Put(\"a\", 1, 2);\n"
       "    Fmt.Put(1);\n"
       "  }\n"
       "}\n"},
  };
  EXPECT_EQ(outcomes(csharp, "Fmt.cs"),
            (Lines{"7 Fmt.Put -> Fmt.cs::Fmt.Put(string s, params object[] rest)",
                   "8 Fmt.Put -> Fmt.cs::Fmt.Put(int n)"}));

  // The default value gives the first `f` a range of one to two arguments. `f(1)` fits only that
  // one, and `f()` falls below its minimum and goes to the overload without parameters.
  const Files cpp = {
      {"b.cpp",
       "class B {\n"
       " public:\n"
       "  int f(int a, int b = 2) { return a; }\n"
       "  int f() { return 0; }\n"
       "  int g() {\n"
       "    f(1);\n"
       "    return f();\n"
       "  }\n"
       "};\n"},
  };
  EXPECT_EQ(outcomes(cpp, "b.cpp"), (Lines{"6 f -> b.cpp::B.f(int a, int b = 2)",
                                           "7 f -> b.cpp::B.f()"}));
}

// There are three classes named Local: one in another file, one at the top of app.py and one
// inside `outer`. The innermost one that the calling code can see must win.
TEST(CallEvidence, AClassTheCallerDefinesComesFirst) {
  const Files py = {
      {"other.py", "class Local:\n    pass\n"},
      {"app.py",
       "class Local:\n"
       "    pass\n"
       "\n"
       "def outer():\n"
       "    class Local:\n"
       "        pass\n"
       "    Local()\n"
       "    def inner():\n"
       "        Local()\n"
       "    inner()\n"
       "\n"
       "def elsewhere():\n"
       "    Local()\n"},
  };
  // `inner` has no Local of its own and takes the one of the function around it. `elsewhere`
  // stands outside `outer`, so the nested class is out of its reach and the module's class
  // answers.
  EXPECT_EQ(outcomes(py, "app.py"), (Lines{
                                        "7 Local -> app.py::outer.Local",
                                        "9 Local -> app.py::outer.Local",
                                        "10 inner -> app.py::outer.inner",
                                        "13 Local -> app.py::Local",
                                    }));
}

// Each name called here, apart from `open`, also has a definition in util.py, so a binding form
// that is overlooked shows up at once as a false edge. The forms are a loop target, `with ... as`,
// `except ... as`, a comprehension variable, the walrus operator and a plain assignment seen from
// nested code.
TEST(CallEvidence, LoopWithExceptAndClosureNamesAreTheScopes) {
  const Files py = {
      {"util.py",
       "def func():\n    pass\n\ndef fh():\n    pass\n\ndef err():\n    pass\n\n"
       "def g():\n    pass\n\ndef w():\n    pass\n\ndef cb():\n    pass\n"},
      {"app.py",
       "def run(hooks, m):\n"
       "    for func in hooks:\n"
       "        func()\n"
       "    with open(m) as fh:\n"
       "        fh()\n"
       "    try:\n"
       "        pass\n"
       "    except ValueError as err:\n"
       "        err()\n"
       "    [g() for g in hooks]\n"
       "    if (w := m):\n"
       "        w()\n"
       "    cb = m\n"
       "    def inner():\n"
       "        cb()\n"
       "        func()\n"
       "    class K:\n"
       "        def meth(self):\n"
       "            cb()\n"
       "\n"
       "def other():\n"
       "    func()\n"
       "    cb()\n"},
  };
  EXPECT_EQ(outcomes(py, "app.py"), (Lines{
                                        "3 func: untyped_local",
                                        "4 open: external",
                                        "5 fh: untyped_local",
                                        "9 err: untyped_local",
                                        "10 g: untyped_local",
                                        "12 w: untyped_local",
                                        "15 cb: external",
                                        "16 func: external",
                                        "19 cb: external",
                                        "22 func -> util.py::func",
                                        "23 cb -> util.py::cb",
                                    }));
}

TEST(CallEvidence, AMethodOfALiteralIsTheLiteralsType) {
  const Files py = {
      {"ascii.py", "def isalnum(c):\n    pass\n\ndef append(x):\n    pass\n"},
      {"app.py", "def f(s):\n    'xyz'.isalnum()\n    [].append(s)\n    isalnum(s)\n"},
  };
  EXPECT_EQ(outcomes(py, "app.py"), (Lines{
                                        "2 isalnum: opaque_receiver",
                                        "3 append: opaque_receiver",
                                        "4 isalnum -> ascii.py::isalnum",
                                    }));
  const Files java = {
      {"Locale.java", "class Locale {\n  boolean equals(Object o) { return true; }\n}\n"},
      {"Use.java",
       "class Use extends Locale {\n  boolean f(String s) {\n    \"JP\".equals(s);\n"
       "    return equals(s);\n  }\n}\n"},
  };
  EXPECT_EQ(outcomes(java, "Use.java"),
            (Lines{"3 equals: opaque_receiver", "4 equals -> Locale.java::Locale.equals"}));
}

// Which module `path` or `encode` stands for depends on the platform and on whether an import
// fails at run time. Taking either file would be a guess, so the call is refused and both
// definitions are listed in sorted order.
TEST(CallEvidence, ANameTwoImportsBindToDifferentFilesIsACollision) {
  const Files py = {
      {"posixpath.py", "def split(p):\n    pass\n\ndef only_posix():\n    pass\n"},
      {"ntpath.py", "def split(p):\n    pass\n"},
      {"fast.py", "def encode(x):\n    pass\n"},
      {"slow.py", "def encode(x):\n    pass\n"},
      {"os.py",
       "import sys\n"
       "if sys.platform == 'win32':\n"
       "    import ntpath as path\n"
       "else:\n"
       "    import posixpath as path\n"
       "try:\n"
       "    from fast import encode\n"
       "except ImportError:\n"
       "    from slow import encode\n"
       "\n"
       "def makedirs(p):\n"
       "    path.split(p)\n"
       "    path.only_posix()\n"
       "    encode(p)\n"},
  };
  // Only posixpath.py has `only_posix`, so there are no two candidates to list. The call still
  // gets no edge, because `path` itself remains undecided.
  EXPECT_EQ(outcomes(py, "os.py"), (Lines{
                                       "12 path.split: name_collision [ntpath.py::split, "
                                       "posixpath.py::split]",
                                       "13 path.only_posix: untyped_local",
                                       "14 encode: name_collision [fast.py::encode, slow.py::encode]",
                                   }));
}

// `time` is bound twice in test_dt.py: to the project's class for the file, and to an outside
// module inside `sleepy`. The outside import must not cost `check` its two edges.
TEST(CallEvidence, AProjectImportKeepsItsNameBesideAnOutsideOne) {
  const Files py = {
      {"datetime.py", "class time:\n    def isoformat(self):\n        pass\n"},
      {"other.py", "class Spare:\n    pass\n"},
      {"test_dt.py",
       "from datetime import time\n"
       "\n"
       "def check():\n"
       "    t = time(1)\n"
       "    t.isoformat()\n"
       "\n"
       "def sleepy():\n"
       "    import clock as time\n"
       "    time.sleep(1)\n"},
  };
  EXPECT_EQ(outcomes(py, "test_dt.py"), (Lines{
                                            "4 time -> datetime.py::time",
                                            "5 t.isoformat -> datetime.py::time.isoformat",
                                            "9 time.sleep: external",
                                        }));
  // The import names the class even where the name is not unique; two imports of it from
  // different files name none.
  const Files two = {
      {"tk.py", "class Text:\n    def insert(self):\n        pass\n"},
      {"mock_tk.py", "class Text:\n    def insert(self):\n        pass\n"},
      {"one.py", "from tk import Text\n\ndef f():\n    t = Text()\n    t.insert()\n"},
      {"both.py",
       "from tk import Text\n\ndef f():\n    t = Text()\n    t.insert()\n\n"
       "def g():\n    from mock_tk import Text\n"},
  };
  // Two files define Text, so the name by itself is ambiguous, but one.py imports it from tk.py.
  // That settles the constructor, and through the type of `t` the method as well.
  EXPECT_EQ(outcomes(two, "one.py"),
            (Lines{"4 Text -> tk.py::Text", "5 t.insert -> tk.py::Text.insert"}));
  // The import inside `g` also counts for `f`: Text now has two source files, so the constructor
  // is refused. Without a class for `t`, the call of `insert` has nothing to follow.
  EXPECT_EQ(outcomes(two, "both.py"), (Lines{"4 Text: name_collision [mock_tk.py::Text, tk.py::Text]",
                                             "5 t.insert: untyped_local"}));
}

// `pkg/__init__.py` defines nothing itself, so its names must be followed to the file that does.
// elsewhere.py repeats `render_balance` and `spin` to show that the import path decides and not
// the bare name.
TEST(CallEvidence, AnImportReachesTheDefinitionItsFilePassesOn) {
  const Files py = {
      {"pkg/__init__.py",
       "from .report import render_balance\nfrom .report import render_total as total\n"
       "from .far import deep\n"},
      {"pkg/report.py", "def render_balance(x):\n    pass\n\ndef render_total(x):\n    pass\n"},
      {"pkg/far.py", "from .farther import deep\n"},
      {"pkg/farther.py", "def deep():\n    pass\n"},
      {"aio/__init__.py", "from .queues import *\nfrom .locks import *\n"},
      {"aio/queues.py", "class Queue:\n    def put(self, x):\n        pass\n"},
      {"aio/locks.py", "class Lock:\n    pass\n"},
      {"loop/__init__.py", "from .a import spin\n"},
      {"loop/a.py", "from .b import spin\n"},
      {"loop/b.py", "from .a import spin\n"},
      {"elsewhere.py", "def render_balance(x):\n    pass\n\ndef spin():\n    pass\n"},
      {"main.py",
       "from pkg import render_balance, total, deep\n"
       "from loop import spin\n"
       "import aio\n"
       "\n"
       "def go():\n"
       "    render_balance(1)\n"
       "    total(2)\n"
       "    deep()\n"
       "    spin()\n"
       "    q = aio.Queue()\n"
       "    q.put(1)\n"
       "    aio.Lock()\n"},
  };
  // `total` must be looked up as `render_total` in report.py, the name before the renaming. `deep`
  // takes two steps, through far.py to farther.py. For `spin`, a.py and b.py import from each
  // other, so the search has to stop at the circle and find nothing, without falling back to the
  // `spin` in elsewhere.py.
  EXPECT_EQ(outcomes(py, "main.py"), (Lines{
                                         "6 render_balance -> pkg/report.py::render_balance",
                                         "7 total -> pkg/report.py::render_total",
                                         "8 deep -> pkg/farther.py::deep",
                                         "9 spin: external",
                                         "10 aio.Queue -> aio/queues.py::Queue",
                                         "11 q.put -> aio/queues.py::Queue.put",
                                         "12 aio.Lock -> aio/locks.py::Lock",
                                     }));

  const Files js = {
      {"web/lib.js", "export function helper() { return 1; }\n"},
      {"web/more.js", "export function extra() { return 2; }\n"},
      {"web/index.js", "export { helper as aid } from './lib';\nexport * from './more';\n"},
      {"web/app.js", "import { aid, extra } from './index';\naid();\nextra();\n"},
  };
  // `aid` exists only as an export name, so the search must go on under `helper` in lib.js.
  // `extra` is not named in index.js at all and comes through its `export *`.
  EXPECT_EQ(outcomes(js, "web/app.js"),
            (Lines{"2 aid -> web/lib.js::helper", "3 extra -> web/more.js::extra"}));
  const Files cjs = {
      {"lib/impl.js", "function helper() { return 1; }\nmodule.exports = { helper };\n"},
      {"lib/index.js", "module.exports = require('./impl');\n"},
      {"app.js", "const { helper } = require('./lib/index');\nhelper();\n"},
  };
  // index.js hands on the whole exports object of impl.js without naming a member, so `helper` has
  // to be searched for in the file behind it.
  EXPECT_EQ(outcomes(cjs, "app.js"), (Lines{"1 require: external", "2 helper -> lib/impl.js::helper"}));
}

// The tree holds a second package named `a` under lib. As lib is a package too, that one is
// `lib.a` and must not disturb the imports of `a.b` and `a.b.c`.
TEST(CallEvidence, DottedModulePathsReachTheirFiles) {
  const Files py = {
      {"urllib/__init__.py", ""},
      {"urllib/parse.py", "def urlsplit(u):\n    pass\n"},
      {"a/__init__.py", ""},
      {"a/b/__init__.py", "def top():\n    pass\n"},
      {"a/b/c.py", "def f():\n    pass\n\nclass Config:\n    def load(self):\n        pass\n"},
      {"lib/a/__init__.py", ""},
      {"lib/__init__.py", ""},
      {"main.py",
       "import urllib.parse\n"
       "import a.b.c as m\n"
       "import a.b\n"
       "from a.b.c import f\n"
       "import nowhere.at_all\n"
       "\n"
       "def go(u):\n"
       "    urllib.parse.urlsplit(u)\n"
       "    m.f()\n"
       "    f()\n"
       "    a.b.top()\n"
       "    c = m.Config()\n"
       "    c.load()\n"
       "    nowhere.at_all.thing()\n"},
  };
  // In a dotted call the module path has to be split from the member: `urllib.parse` leads to
  // urllib/parse.py and `urlsplit` is sought there, while `a.b` is a package and leads to its
  // `__init__.py`. The alias `m` also carries the class Config, which gives `c` its type. For
  // `nowhere.at_all` no file exists, so the call stays outside.
  EXPECT_EQ(outcomes(py, "main.py"), (Lines{
                                         "8 urllib.parse.urlsplit -> urllib/parse.py::urlsplit",
                                         "9 m.f -> a/b/c.py::f",
                                         "10 f -> a/b/c.py::f",
                                         "11 a.b.top -> a/b/__init__.py::top",
                                         "12 m.Config -> a/b/c.py::Config",
                                         "13 c.load -> a/b/c.py::Config.load",
                                         "14 nowhere.at_all.thing: external",
                                     }));
}

// The base is written as `unittest.TestCase`, but the class lives in unittest/case.py and is only
// passed on by the package. The equal class in other/case.py would make a lookup by the last name
// part ambiguous.
TEST(CallEvidence, ADottedBaseAndSuperReachTheImportedClass) {
  const Files py = {
      {"unittest/__init__.py", "from .case import TestCase\n"},
      {"unittest/case.py", "class TestCase:\n    def assertEqual(self, a, b):\n        pass\n"},
      {"other/case.py", "class TestCase:\n    def assertEqual(self, a, b):\n        pass\n"},
      {"test_x.py",
       "import unittest\n"
       "\n"
       "class T(unittest.TestCase):\n"
       "    def test_x(self):\n"
       "        self.assertEqual(1, 2)\n"
       "        super().assertEqual(1, 2)\n"
       "        super().setUp()\n"
       "\n"
       "class Plain:\n"
       "    def __init__(self):\n"
       "        super().__init__()\n"},
  };
  EXPECT_EQ(outcomes(py, "test_x.py"), (Lines{
                                           "5 self.assertEqual -> unittest/case.py::TestCase.assertEqual",
                                           "6 super.assertEqual -> unittest/case.py::TestCase.assertEqual",
                                           "6 super: external",
                                           "7 super.setUp: external",
                                           "7 super: external",
                                           "11 super.__init__: external",
                                           "11 super: external",
                                       }));
}

}  // namespace
}  // namespace strelka2

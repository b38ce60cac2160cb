/*
 * Runs the import finders over small sources in several languages and compares the records they
 * return. A single parameterised test serves all four, since they have the same signature and can
 * be held as a function pointer in the case table. Each row is parsed, searched and flattened to
 * strings, with a " *" suffix for a wildcard. Rows with an empty list matter as much as the
 * others: they pin what must not be taken for an import.
 */
#include "strelka2/collect/extra_imports.h"

#include <gtest/gtest.h>

#include "strelka2/collect/test_trees.h"

namespace strelka2 {
namespace {

using Finder = std::vector<ImportRecord> (*)(const core::Node&, std::string_view);

struct ImportCase {
  // Appears only in the failure message, to tell which row broke.
  const char* name;
  Finder finder;
  // Used twice: it picks the grammar for the parse and is passed to the finder. The "off language"
  // rows rely on this, as their Python calls look like requires but the finder must return
  // nothing.
  const char* language;
  const char* source;
  std::vector<std::string> records;  // source, then " *" when wildcard
};

class ExtraImports : public ::testing::TestWithParam<ImportCase> {};

TEST_P(ExtraImports, FindsTheStatements) {
  const ImportCase& c = GetParam();
  // The tree must stay alive until the finder returns, because the nodes refer to it; the records
  // hold their own strings.
  auto tree = test::parse(c.language, c.source);
  std::vector<std::string> got;
  for (const ImportRecord& r : c.finder(tree->root(), c.language))
    got.push_back(r.source + (r.is_wildcard ? " *" : ""));
  // Compares whole vectors, so a changed order or a duplicate record fails as well as a missing
  // one.
  EXPECT_EQ(got, c.records) << c.name;
}

// Expected texts follow each finder's own trimming. The require rows lose the "const" or "let"
// keyword and the closing semicolon, while the re-export, C# and Rust rows keep the semicolon. In
// "side effect" the second semicolon is a separate empty statement and never reaches the record.
// The "fromage" row has "from" inside an exported name, which must not turn it into a wildcard.
INSTANTIATE_TEST_SUITE_P(
    Finders, ExtraImports,
    ::testing::Values(
        ImportCase{"destructuring", find_require_imports, "javascript",
                   "const {\n  a,\n  b\n} = require('./lib');", {"{ a, b } = require('./lib')"}},
        ImportCase{"bound", find_require_imports, "typescript", "let fs = require(\"fs\");", {"fs = require(\"fs\")"}},
        ImportCase{"side effect", find_require_imports, "javascript", "require('./setup');;", {"require('./setup')"}},
        ImportCase{"not a statement", find_require_imports, "javascript",
                   "module.exports.x = require('a');\nrequire('b').c;\nf(require('d'));\n"
                   "async function g() { await require('e'); }",
                   {}},
        ImportCase{"module re-export", find_require_imports, "javascript",
                   "module.exports = require('./lib');\nexports = require('./other');\n",
                   {"module.exports = require('./lib') *"}},
        ImportCase{"not one string", find_require_imports, "javascript",
                   "require(name);\nrequire(`t`);\nrequire('a' + b);\nrequire('a', 'b');\nobj.require('x');", {}},
        ImportCase{"require off language", find_require_imports, "python", "require('x')\n", {}},
        ImportCase{"reexports", find_reexport_imports, "javascript",
                   "export * from './a';\nexport * as ns from './b';\nexport { x } from './c';\n"
                   "export { fromage } from './d';\nexport const y = 1;",
                   {"export * from './a'; *", "export * as ns from './b'; *", "export { x } from './c';",
                    "export { fromage } from './d';"}},
        ImportCase{"reexport tsx", find_reexport_imports, "tsx", "export { A } from './a';", {"export { A } from './a';"}},
        ImportCase{"ruby requires", find_call_based_imports, "ruby",
                   "require 'json'\ndef m\n  require_relative \"lib/x\"\nend\nKernel.require 'y'\nload 'z'\n",
                   {"require 'json'", "require_relative \"lib/x\"", "Kernel.require 'y'"}},
        ImportCase{"call imports off language", find_call_based_imports, "python", "require('x')\n", {}},
        ImportCase{"csharp usings", find_statement_imports, "csharp",
                   "global using System;\nusing A = B.C;\nnamespace N { using D; class K { void M() { using (var r = f()) {} } } }",
                   {"global using System;", "using A = B.C;", "using D;"}},
        ImportCase{"c includes", find_statement_imports, "c",
                   "#include <stdio.h>\n#ifdef X\n#include \"x.h\"\n#endif\n", {"#include <stdio.h>", "#include \"x.h\""}},
        ImportCase{"rust modules", find_statement_imports, "rust",
                   "mod a;\npub mod b { mod c; }\n", {"mod a;", "mod c;"}},
        ImportCase{"go has none", find_statement_imports, "go", "package p\nimport \"fmt\"\n", {}},
        ImportCase{"java has none", find_reexport_imports, "java", "import a.b;", {}}));

// Checks both keys of the converted record, including that a false flag is written out instead of
// being left off.
TEST(ExtraImports, RecordValue) {
  EXPECT_EQ(to_value(ImportRecord{"mod a;", false}),
            core::Value::new_dict({{"source", "mod a;"}, {"is_wildcard", false}}));
}

}  // namespace
}  // namespace strelka2

/*
 * Checks the import readers against tables of literal statements. A row goes through
 * parse_import_targets, or through the parser that import_bindings_parser returns for its
 * language, and the result is compared whole, so order and duplicates count. The rows share no
 * state, so a new statement form needs just a new row.
 */
#include "strelka2/resolve/import_targets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace strelka2 {
namespace {

using Targets = std::vector<std::string>;

// An empty `want` means the statement names nothing, as with `#include HEADER`, which has no
// literal path.
struct TargetCase {
  const char* language;
  const char* source;
  Targets want;
};

// Python's leading dots are joined to each imported name when no module follows them: `from .
// import util, helpers as h` gives `.util` and `.helpers`, while `from .pkg import thing` gives
// just `.pkg`. A Rust brace group is cut back to its prefix, and an inline `mod` with a body comes
// back as the whole statement.
TEST(ImportTargets, ByLanguage) {
  const TargetCase cases[] = {
      // python
      {"python", "from . import util, helpers as h", {".util", ".helpers"}},
      {"python", "from .. import (\n    a,\n    b as c,\n)", {"..a", "..b"}},
      {"python", "from . import *", {".*"}},
      {"python", "from .pkg import thing", {".pkg"}},
      {"python", "from tools import *", {"tools"}},
      {"python", "import os.path, numpy as np", {"os.path", "numpy"}},
      {"python", "x = 1", {}},
      // javascript family
      {"javascript", "import React, { a as b, c } from 'react';", {"react"}},
      {"tsx", "import './styles.css'", {"./styles.css"}},
      {"javascript", "const { a, b: c } = require(\"./lib\")", {"./lib"}},
      // go
      {"go",
       "import (\n\tstr \"strings\"\n\t\"example.com/m/util\"\n)",
       {"strings", "example.com/m/util"}},
      // java and C#
      {"java", "import static java.util.Collections.sort;", {"java.util.Collections.sort"}},
      {"java", "import java.util.*;", {"java.util.*"}},
      {"csharp", "global using static System.Math;", {"System.Math"}},
      {"csharp", "using System.Text;;", {"System.Text"}},
      {"csharp", "using Json = Newtonsoft.Json;", {"Newtonsoft.Json"}},
      // c and cpp
      {"c", "#include <stdio.h>", {"stdio.h"}},
      {"cpp", "#include \"inc/x.h\"\n", {"inc/x.h"}},
      {"c", "#include HEADER", {}},
      // ruby
      {"ruby", "require_relative 'b'", {"b"}},
      // rust
      {"rust", "use crate::a::{b, c};", {"crate::a"}},
      {"rust", "pub use std::io::Result as IoResult;", {"std::io::Result"}},
      {"rust", "use super::*;", {"super"}},
      {"rust", "pub(crate) mod inner;", {"inner"}},
      {"rust", "mod tests { fn t() {} }", {"mod tests { fn t() {} }"}},
      // no row
      {"cobol", "COPY X.", {}},
  };
  for (const TargetCase& c : cases)
    EXPECT_EQ(parse_import_targets(c.source, c.language), c.want) << c.language << ": " << c.source;
}

// Pairs in `names` put the local name first, so `b as c` is written {"c", "b"}.
struct BindingCase {
  const char* language;
  const char* source;
  std::optional<std::string> alias;
  std::vector<BoundPair> names;
};

// The result has one alias slot: `import a, b` leaves it unset, and in `import Def, * as ns` the
// default import takes it.
TEST(ImportBindings, ByParser) {
  const BindingCase cases[] = {
      {"python", "from m import a, b as c", std::nullopt, {{"a", "a"}, {"c", "b"}}},
      {"python", "from .m import (\n  a,\n  b,\n)", std::nullopt, {{"a", "a"}, {"b", "b"}}},
      {"python", "import utils as u", "u", {}},
      {"python", "import pkg.mod", "pkg.mod", {}},
      {"python", "import a, b", std::nullopt, {}},
      {"python", "from m import *", std::nullopt, {}},
      {"javascript",
       "import React, { a as b, c } from 'react';",
       "React",
       {{"b", "a"}, {"c", "c"}}},
      {"javascript", "import * as ns from './x'", "ns", {}},
      {"javascript", "import Def, * as ns from './x'", "Def", {}},
      {"typescript", "import { X } from './x'", std::nullopt, {{"X", "X"}}},
      {"javascript",
       "const { a, b: c } = require('./lib');",
       std::nullopt,
       {{"a", "a"}, {"c", "b"}}},
      {"javascript", "const $q = require('jquery')", "$q", {}},
      {"javascript", "module.exports.x = require('./x')", std::nullopt, {}},
      {"javascript", "import './styles.css'", std::nullopt, {}},
      {"javascript", "export * from './x'", std::nullopt, {}},
      {"rust", "pub(crate) mod inner;", "inner", {}},
      {"rust", "use crate::a::b;", std::nullopt, {}},
  };
  for (const BindingCase& c : cases) {
    ImportBindingsParser parser = import_bindings_parser(c.language);
    // Fatal, because the loop goes on to call through this pointer; a failure here also skips the
    // remaining rows.
    ASSERT_NE(parser, nullptr) << c.language;
    ImportBinding b = parser(c.source);
    EXPECT_EQ(b.alias, c.alias) << c.source;
    EXPECT_EQ(b.names, c.names) << c.source;
  }
}

TEST(ImportBindings, LanguagesWithoutParser) {
  for (const char* lang : {"go", "java", "csharp", "c", "cpp", "ruby", "cobol"})
    EXPECT_EQ(import_bindings_parser(lang), nullptr) << lang;
}

// An entry that is not a plain name or a rename is dropped whole, so `a = 1` does not bind `a`,
// while `$` counts as part of a name.
TEST(ImportBindings, JsBraceSkipsWhatIsNoName) {
  EXPECT_EQ(parse_js_brace("{ type T, ...rest, a = 1, x$ }"),
            (std::vector<BoundPair>{{"x$", "x$"}}));
}

}  // namespace
}  // namespace strelka2

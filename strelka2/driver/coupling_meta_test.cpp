/*
 * Checks file_coupling_meta from two sides. Some tests run the real analyzer on short Python and
 * Ruby sources through `meta_of`, which ties the names to the ids the analyzer makes; others build
 * small records by hand, to reach single rules and broken input that a source text would not
 * easily produce. Sets are compared through `sorted`.
 */
#include "strelka2/driver/coupling_meta.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "strelka2/resolve/record_access.h"
#include "strelka2/structure/analyze_file.h"

namespace strelka2 {
namespace {

using core::Value;
using Texts = std::vector<std::string>;

// The set's iteration order is unspecified, so a comparison with a fixed list needs a sorted copy.
Texts sorted(const TextSet& s) {
  Texts out(s.begin(), s.end());
  std::sort(out.begin(), out.end());
  return out;
}

// The expectation does not stop the test: after an analysis error its message is printed and the
// record is still read.
CouplingMeta meta_of(const std::string& path, const std::string& source) {
  FileAnalysis a = analyze_source(path, source, path);
  EXPECT_FALSE(a.error) << (a.error ? a.error->message : "");
  return file_coupling_meta(a.record);
}

// A record with only the keys given; `_scope_defs` one scope of one binding per value.
Value record(std::vector<std::pair<std::string, Value>> keys) {
  // Path and language are filled in first, so a test names only the keys it is about.
  Value r = Value::new_dict({{"path", Value("m.py")}, {"language", Value("python")}});
  for (auto& [k, v] : keys) r.as_dict().set(k, std::move(v));
  return r;
}

Value assignment(std::string_view rhs, std::string_view kind) {
  return Value::new_dict({{"line", Value(1)}, {"rhs", Value(rhs)}, {"kind", Value(kind)}});
}

// Absent lists and scopes read as empty instead of raising, and an absent language gives an empty
// text.
TEST(CouplingMeta, RecordWithoutScaffoldingIsEmpty) {
  CouplingMeta m =
      file_coupling_meta(Value::new_dict({{"path", Value("x.go")}, {"language", Value("go")}}));
  EXPECT_TRUE(m.def_names.empty());
  EXPECT_TRUE(m.member_names.empty());
  EXPECT_TRUE(m.referenced.empty());
  EXPECT_EQ(m.language, "go");
  EXPECT_EQ(file_coupling_meta(Value::new_dict({{"path", Value("x")}})).language, "");
}

TEST(CouplingMeta, DefinitionsMembersAndScopes) {
  CouplingMeta m = meta_of("app/run.py",
                           "LIMIT = 3\n"
                           "class Job:\n"
                           "    def run(self):\n"
                           "        local = 1\n"
                           "        def inner():\n"
                           "            pass\n"
                           "    class Nested:\n"
                           "        pass\n"
                           "def main():\n"
                           "    pass\n");
  // `local` and `Nested` are missing on purpose: a binding inside a method and a class inside a
  // class are not top-level definitions.
  EXPECT_EQ(sorted(m.def_names), (Texts{"cls:Job", "fn:main", "mod:LIMIT"}));
  Texts members = sorted(m.member_names);
  // An assertion that ends the test, because the lines below index three elements. The three are
  // the callables main, run and inner; the classes are not members.
  ASSERT_EQ(members.size(), 3u) << testing::PrintToString(members);
  // Comes first because "<" sorts before the "J" of Job.
  EXPECT_EQ(members[0], "app/run.py::<module>|main");
  // The method under its class, the nested function under the method; ids keep tags.
  auto parent_and_name = [](const std::string& e) {
    size_t bar = e.rfind('|');
    // Splits at the last "|", the separator before the bare name, so the whole parent id stays in
    // the first half.
    return std::make_pair(e.substr(0, bar), e.substr(bar + 1));
  };
  auto [method, inner] = parent_and_name(members[1]);  // "." sorts before "|"
  auto [job, run] = parent_and_name(members[2]);
  EXPECT_TRUE(job.starts_with("app/run.py::Job#")) << job;
  EXPECT_EQ(run, "run");
  EXPECT_TRUE(method.starts_with(job + ".run#")) << method;
  EXPECT_EQ(inner, "inner");
  // The method's scope key counts as referenced; "<module>" adds nothing.
  EXPECT_TRUE(m.referenced.contains("Job"));
  EXPECT_TRUE(m.referenced.contains("run"));
  EXPECT_FALSE(m.referenced.contains("module"));
  EXPECT_EQ(m.language, "python");
}

TEST(CouplingMeta, RubyQualifiedClassNameGivesBothForms) {
  CouplingMeta m = meta_of("lib/c.rb", "class Net::Client\n  def get\n  end\nend\n");
  EXPECT_TRUE(m.def_names.contains("cls:Net::Client"));
  EXPECT_TRUE(m.def_names.contains("cls:Client"));
}

TEST(CouplingMeta, AssignmentValuesByKind) {
  struct Case {
    const char* rhs;
    const char* kind;
    Texts referenced;
  };
  // Blanks around a constructor call make no difference, `new` and template arguments are dropped,
  // and in `ns::Thing::make()` the type is the part before the called name. `obj.attr` gives
  // nothing, as it constructs no type and its kind is not split into tokens. "2fast" gives "fast"
  // because a token cannot begin with a digit.
  const Case cases[] = {
      {"Widget(3)", "call", {"Widget"}},
      {"  Widget(3)  ", "call", {"Widget"}},
      {"base", "name", {"base"}},
      {"table[key]", "subscript", {"key", "table"}},
      {"obj.attr", "attribute", {}},
      {"new Box<int>(1)", "call", {"Box"}},
      {"ns::Thing::make()", "call", {"Thing"}},
      {"Point { x: 1 }", "literal", {"Point"}},
      {"2fast", "name", {"fast"}},
  };
  // Each value is bound to `v` in the module scope, so the definitions are the same for every case
  // and only the referenced names vary.
  for (const Case& c : cases) {
    Value defs = Value::new_dict(
        {{"<module>", Value::new_dict({{"v", Value::new_list({assignment(c.rhs, c.kind)})}})}});
    CouplingMeta m = file_coupling_meta(record({{"_scope_defs", defs}}));
    EXPECT_EQ(sorted(m.referenced), c.referenced) << c.rhs << " " << c.kind;
    EXPECT_EQ(sorted(m.def_names), Texts{"mod:v"});
  }
}

TEST(CouplingMeta, TokensOfCalleesMentionsImportsAndBases) {
  // The indexer needs `qualified_name` on a structure item; without it the call would raise before
  // the base text is read.
  Value base_item = Value::new_dict({{"name", Value("C")},
                                     {"qualified_name", Value("C#Class")},
                                     {"type", Value("Class")},
                                     {"extends", Value::new_list({Value("Generic[T]")})},
                                     {"children", Value::new_list()}});
  // The second call has no callee and must add nothing rather than fail. The bracketed base and
  // the import path show that the text is cut at punctuation, so `./models/user` gives models and
  // user.
  Value r = record({
      {"calls", Value::new_list({Value::new_dict({{"callee", Value("self.repo.save")}}),
                                 Value::new_dict({{"caller", Value("<module>")}})})},
      {"mentions", Value::new_list({Value::new_dict({{"name", Value("cfg.x2")}})})},
      {"imports", Value::new_list({Value::new_dict({{"source", Value("./models/user")}})})},
      {"structure", Value::new_list({base_item})},
  });
  EXPECT_EQ(sorted(file_coupling_meta(r).referenced),
            (Texts{"Generic", "T", "cfg", "models", "repo", "save", "self", "user", "x2"}));

  // A base that is not a text makes the call fail.
  base_item.as_dict().set("extends", Value::new_list({Value(3)}));
  // `r` sees the changed base because `base_item` and the item stored in the record share one
  // dict; the record is not rebuilt.
  EXPECT_THROW(file_coupling_meta(r), RecordError);
}

}  // namespace
}  // namespace strelka2

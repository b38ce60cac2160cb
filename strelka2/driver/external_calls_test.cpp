/*
 * Runs build_external_calls on records parsed from JSON and compares the compact dump of the table
 * with expected text, so the order of scopes, entries and fields counts as much as their values.
 * One test classifies single calls, one covers merging, ordering and the cap within a scope, and
 * one covers what happens to the record itself. The function removes `calls` from the very record
 * the caller holds, so a record serves for one run.
 */
#include "strelka2/driver/external_calls.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "strelka2/resolve/record_access.h"

namespace strelka2 {
namespace {

// A parse failure is recorded together with its text, but EXPECT_TRUE does not end the test, so an
// empty Value is returned instead of dereferencing an empty optional.
core::Value json(std::string_view text) {
  std::string error;
  std::optional<core::Value> v = core::json_loads(text, &error);
  EXPECT_TRUE(v) << error << "\n" << text;
  return v ? *v : core::Value();
}

std::string dump(const core::Value& v) { return core::json_dumps(v, core::JsonOptions::compact()); }

// A record of `language` with a few imports and bindings, and one call of `call` (JSON).
core::Value record_with(const char* language, const std::string& call) {
  // Both arguments are spliced in unescaped, so `call` may also hold several objects parted by
  // commas. The imports differ in what they say of a callee's head: os and np come from outside,
  // Helpers and shared have local intent but no target, shared_lib lacks the `resolved` key, and
  // conn leads to a project file.
  return json(std::string(R"j({"path": "p", "language": ")j") + language + R"j(", "imports": [
      {"source": "import os, numpy as np", "resolved": [], "local_intent": false},
      {"source": "from . import Helpers, shared", "resolved": [], "local_intent": true},
      {"source": "import shared_lib", "local_intent": false},
      {"source": "import conn", "resolved": ["conn.py"], "local_intent": false}],
    "_scope_defs": {"f#Function": {"fp": []}, "<module>": {"registry": [], "np": []}},
    "calls": [)j" +
              call + "]}");
}

TEST(ExternalCalls, Reasons) {
  struct Case {
    const char* language;
    const char* call;   // the call record's fields after caller and line
    const char* entry;  // the expected entry, its name, line and indent left out
  };
  // A row without a kind expects a plainly external entry. np.mean starts with a token of an
  // outside import and is external; conn.execute starts with an import that resolved to conn.py,
  // so it is untyped_local and supposed to be conn::execute, the dot turned into "::". A lone
  // candidate gives linkage_refused for the C function but name_collision for the class member.
  const Case cases[] = {
      {"python", R"j("callee": "print", "args": "x")j", R"j("args":"x")j"},
      {"python", R"j("callee": "JSON.parse")j", ""},
      {"python", R"j("callee": "String::from")j", ""},
      {"python", R"j("callee": "std::sort")j", ""},
      {"python", R"j("callee": "os.path.join")j", ""},
      {"python", R"j("callee": "np.mean")j", ""},
      {"python", R"j("callee": "conn.execute")j",
       R"j("kind":"unresolved","reason":"untyped_local","supposed":"conn::execute")j"},
      {"python", R"j("callee": "Helpers.run")j",
       R"j("kind":"unresolved","reason":"untyped_local","supposed":"Helpers::run")j"},
      {"python", R"j("callee": "shared.x")j",
       R"j("kind":"unresolved","reason":"untyped_local","supposed":"shared::x")j"},
      {"python", R"j("callee": "shared_lib.x")j", ""},
      {"python", R"j("callee": "::printf")j",
       R"j("kind":"unresolved","reason":"untyped_local","supposed":"::printf")j"},
      {"python", R"j("callee": "_priv.x")j",
       R"j("kind":"unresolved","reason":"untyped_local","supposed":"_priv::x")j"},
      {"python", R"j("callee": "a::b.c")j",
       R"j("kind":"unresolved","reason":"untyped_local","supposed":"a::b::c")j"},
      {"python", R"j("callee": "\u00c9cole.x")j", ""},  // an upper-case initial beyond ASCII
      {"python", R"j("callee": "fp")j",
       R"j("kind":"unresolved","reason":"untyped_local","supposed":"fp")j"},
      {"python", R"j("callee": "registry")j",
       R"j("kind":"unresolved","reason":"untyped_local","supposed":"registry")j"},
      {"python", R"j("callee": "np")j", ""},  // bound at file level but a library token
      {"python", R"j("callee": "len")j", ""},
      {"python", R"j("callee": "g", "_recv_dropped": true)j",
       R"j("kind":"unresolved","reason":"opaque_receiver","supposed":"g")j"},
      {"c", R"j("callee": "render", "ambiguous": ["s.c::render#Function"])j",
       R"j("kind":"unresolved","reason":"linkage_refused","supposed":"render","candidates":["s.c::render#Function"])j"},
      {"c", R"j("callee": "run", "ambiguous": ["a::run", "b::run"])j",
       R"j("kind":"unresolved","reason":"name_collision","supposed":"run","candidates":["a::run","b::run"])j"},
      // One class of several same-named ones has the member: a collision, not a linkage.
      {"python", R"j("callee": "Store.get", "ambiguous": ["a::Store#Class.get#Method"])j",
       R"j("kind":"unresolved","reason":"name_collision","supposed":"Store::get","candidates":["a::Store#Class.get#Method"])j"},
      {"python", R"j("callee": "x.y", "ambiguous": [], "_recv_dropped": true)j",
       R"j("kind":"unresolved","reason":"opaque_receiver","supposed":"x::y")j"},
      {"rust", R"j("callee": "self::parse_header")j", ""},
      {"rust", R"j("callee": "super::util::f")j", ""},
      {"rust", R"j("callee": "self.len")j", ""},
      {"python", R"j("callee": "self.len")j",
       R"j("kind":"unresolved","reason":"untyped_local","supposed":"self::len")j"},
      // Python's super().setUp() that no project base answers is the outside base's.
      {"python", R"j("callee": "super.setUp")j", ""},
      {"python", R"j("callee": "other.setUp")j",
       R"j("kind":"unresolved","reason":"untyped_local","supposed":"other::setUp")j"},
  };
  for (const Case& c : cases) {
    // Each row gets a fresh record, since a run uses up its `calls`.
    core::Value r = record_with(
        c.language,
        std::string(R"j({"caller": "f#Function", "line": 4, "indent": 2, )j") + c.call + "}");
    ExternalCalls out = build_external_calls({r});
    const core::Value& entries = *out.table.get("p::f#Function");
    // The name is copied from the result, so a row states just what follows the indent: print
    // gives [{"name":"print","line":4,"indent":2,"args":"x"}], and an empty entry adds no comma.
    std::string name = dump(*entries[0].get("name"));
    std::string want =
        "[{\"name\":" + name + ",\"line\":4,\"indent\":2" + (*c.entry ? "," : "") + c.entry + "}]";
    EXPECT_EQ(dump(entries), want) << c.language << ": " << c.call;
    EXPECT_EQ(dump(out.second), "{}");
  }
}

TEST(ExternalCalls, OneEntryPerNameTakeoversAndTheCap) {
  std::string calls = R"j(
    {"caller": "f#Function", "callee": "print", "line": 9, "indent": 4, "args": "b"},
    {"caller": "f#Function", "callee": "print", "line": 3, "indent": 4, "args": "a"},
    {"caller": "<module>", "callee": "boot", "line": 1},
    {"caller": "f#Function", "callee": "np.get", "line": 4, "indent": 4, "args": "k", "_recv_dropped": true},
    {"caller": "f#Function", "callee": "os.open", "line": 2, "indent": 1},
    {"caller": "f#Function", "callee": "os.open", "line": 8, "indent": 1, "_recv_dropped": true},
    {"caller": "f#Function", "callee": "fp", "line": 5},
    {"caller": "f#Function", "callee": "fp", "line": 6, "ambiguous": ["x", "y"]},
    {"caller": "f#Function", "callee": "np.get", "line": 7, "indent": 8},
    {"caller": "f#Function", "callee": "np.get", "line": 10, "indent": 8, "args": "late"},
    {"caller": "f#Function", "callee": "done", "line": 1, "resolved": true})j";
  core::Value r = record_with("python", calls);
  ExternalCalls out = build_external_calls({r});
  // Scopes in the order of their first unresolved call; entries by first sighting in line
  // order; np.get, first seen opaque, takes over its first external sighting in its place.
  EXPECT_EQ(
      dump(out.table),
      R"j({"p::f#Function":[{"name":"os.open","line":2,"indent":1},)j"
      R"j({"name":"print","line":3,"indent":4,"args":"a"},)j"
      R"j({"name":"np.get","line":7,"indent":8},)j"
      R"j({"name":"fp","line":5,"indent":0,"kind":"unresolved","reason":"untyped_local","supposed":"fp"}],)j"
      R"j("p::<module>":[{"name":"boot","line":1,"indent":0}]})j");
  // The list passed in shares its content with `r`, so the removal shows here.
  EXPECT_EQ(r.get("calls"), nullptr);

  // 45 distinct unresolved names: the first 40 by line; a later external sighting of a
  // kept name still takes its entry over, one of the five left out never appears.
  std::string many;
  for (int i = 0; i < 45; ++i)
    many += R"j({"caller": "f#Function", "callee": "np.f)j" + std::to_string(i) +
            R"j(", "line": )j" + std::to_string(100 + i) + R"j(, "_recv_dropped": true},)j";
  many += R"j({"caller": "f#Function", "callee": "np.f3", "line": 200},)j";
  // np.f44 was the 45th name, so it has no entry to take over, and the full table takes no new one
  // even for an external call.
  many += R"j({"caller": "f#Function", "callee": "np.f44", "line": 201})j";
  const core::Value table = build_external_calls({record_with("python", many)}).table;
  const core::List& entries = table.get("p::f#Function")->as_list();
  // A fatal check, because entries[39] below needs all 40 entries.
  ASSERT_EQ(entries.size(), CALLS_MAX_PER_SCOPE);
  EXPECT_EQ(dump(entries[3]), R"j({"name":"np.f3","line":200,"indent":0})j");
  EXPECT_EQ(
      dump(entries[39]),
      R"j({"name":"np.f39","line":139,"indent":0,"kind":"unresolved","reason":"opaque_receiver","supposed":"np::f39"})j");
}

TEST(ExternalCalls, RecordsWithoutUnresolvedCallsAndMissingKeys) {
  core::Value done = json(R"j({"path": "a", "language": "python", "calls": [
      {"caller": "<module>", "callee": "f", "line": 1, "resolved": true}]})j");
  // This record has no `language` and still passes, as it has no call to classify; the one
  // unresolved call of `no_language` below makes the same gap throw.
  core::Value empty = json(R"j({"path": "b", "calls": []})j");
  ExternalCalls out = build_external_calls({done, empty});
  EXPECT_EQ(dump(out.table), "{}");
  EXPECT_EQ(dump(done), R"j({"path":"a","language":"python"})j");
  EXPECT_EQ(dump(empty), R"j({"path":"b"})j");
  // Consumed: a second run fails on the missing `calls`.
  EXPECT_THROW(build_external_calls({done}), RecordError);
  core::Value no_language =
      json(R"j({"path": "c", "calls": [{"caller": "<module>", "callee": "f", "line": 1}]})j");
  EXPECT_THROW(build_external_calls({no_language}), RecordError);
}

}  // namespace
}  // namespace strelka2

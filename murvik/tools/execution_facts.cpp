/*
 * Turns the recorded run into short sentences a model can read. The recording is first indexed
 * into a helper holding symbol labels, call alternatives and lowercased filter texts; the resolved
 * calls and then the runtime-only calls are passed through that filter and rendered with example
 * calls. Notes on a crash, an empty outcome or tracer errors are added last, because they depend
 * on what the two lists ended up holding. The helper points into the recording, so the recording
 * must outlive it.
 */
#include "murvik/tools/execution_facts.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>

#include "core/json.h"
#include "core/text.h"
#include "murvik/tools/recorded_values.h"

namespace murvik::tools {

using core::Value;

namespace {

// Cuts at the last separator: "pkg::A::run" gives "run", and an id without "::" comes back whole.
std::string after_last_colons(const std::string& id) {
  size_t at = id.rfind("::");
  return at == std::string::npos ? id : id.substr(at + 2);
}

// Lookups over one recording, built once so that each fact entry costs a map search instead of a
// scan of the candidate edges.
class Facts {
 public:
  Facts(const Value& recorded, const Value& about) {
    const Value& enriched = field_or_none(recorded, "enriched");
    symbols_ = &field_or_none(enriched, "symbols");
    const Value& edges = field_or_none(enriched, "candidate_edges");
    if (edges.is_sequence())
      for (const Value& e : edges.as_list())
        alternatives_[{plain_text(required_field(e, "caller")), plain_text(required_field(e, "callee_name"))}] =
            required_field(e, "candidates");
    // None leaves needles_ empty, which means no filter at all.
    if (about.is_sequence())
      for (const Value& a : about.as_list()) needles_.push_back(core::text::lower(plain_text(a)));
  }

  bool filtered() const { return !needles_.empty(); }

  // One matching needle is enough, as a case-insensitive substring. With the needle "save", the
  // texts "a.py::Run" and "b.py::Save_all" join to "a.py::run b.py::save_all" and match. An empty
  // needle is found in every text, so it lets everything through.
  bool wanted(std::initializer_list<std::string_view> texts) const {
    if (needles_.empty()) return true;
    std::string blob;
    for (std::string_view t : texts) {
      if (t.empty()) continue;
      if (!blob.empty()) blob += ' ';
      blob += core::text::lower(t);
    }
    for (const std::string& n : needles_)
      if (blob.find(n) != std::string::npos) return true;
    return false;
  }

  // Prefers the symbol's label. An unknown callee or an empty label falls back to the tail of the
  // id. For resolved calls the result is also the key for alternatives(), so it has to equal the
  // recorded callee_name for a match.
  std::string display_name(const std::string& callee) const {
    const Value& label = field_or_none(field_or_none(*symbols_, callee), "label");
    if (label.truthy()) return plain_text(label);
    return after_last_colons(callee);
  }

  const Value* alternatives(const std::string& caller, const std::string& name) const {
    auto it = alternatives_.find({caller, name});
    return it == alternatives_.end() ? nullptr : &it->second;
  }

  // Up to 2 DISTINCT example calls with their REAL values.
  static std::string seen(const Value& entry, const std::string& name) {
    // For the name f, an example with args {x: 1}, ret 2 and ms 5 yields " -- e.g. f(x=1) -> 2
    // [5ms]". No usable example yields an empty string, so callers can append the result without a
    // check.
    const Value& examples = field_or_none(entry, "examples");
    if (!examples.is_sequence()) return "";
    std::vector<std::string> rendered, arg_texts;
    for (const Value& ex : examples.as_list()) {
      if (!ex.truthy()) continue;
      std::string args;
      const Value& a = field_or_none(ex, "args");
      if (a.truthy()) {
        // Checked only for non-empty args: missing or empty ones render as a plain "f()".
        if (!a.is_dict()) throw selvane::TypeError("an example's args is not a map");
        for (const auto& [k, v] : a.as_dict()) {
          if (!args.empty()) args += ", ";
          args += std::string(k) + "=" + plain_text(v);
        }
      }
      // Distinct means distinct arguments. Two calls f(x=1) with different results count as one,
      // and the first is shown.
      if (std::find(arg_texts.begin(), arg_texts.end(), args) != arg_texts.end()) continue;
      arg_texts.push_back(args);
      std::string outcome;
      // An exception outranks a return value. Both are tested for presence, not truth, so a
      // recorded return of None or 0 is still shown.
      if (const Value* r = ex.get("raised")) {
        outcome = " -- RAISED " + plain_text(*r);
      } else if (const Value* r = ex.get("ret")) {
        outcome = " -> " + plain_text(*r);
      }
      std::string timing;
      if (const Value* ms = ex.get("ms")) timing = " [" + plain_text(*ms) + "ms]";
      rendered.push_back(name + "(" + args + ")" + outcome + timing);
      // Later examples are not looked at once two are rendered, so malformed args among them raise
      // nothing.
      if (rendered.size() == 2) break;
    }
    if (rendered.empty()) return "";
    std::string text = " -- e.g. " + rendered[0];
    if (rendered.size() > 1) text += "; also " + rendered[1];
    return text;
  }

 private:
  const Value* symbols_;
  std::map<std::pair<std::string, std::string>, Value> alternatives_;
  std::vector<std::string> needles_;
};

}  // namespace

Value execution_facts(const Value& recorded, const Value& about) {
  const Value& execution = field_or_none(recorded, "execution");
  Facts facts(recorded, about);
  Value resolved = Value::new_list(), runtime_only = Value::new_list();
  const Value& collapsed = field_or_none(execution, "collapsed");
  if (collapsed.is_sequence())
    for (const Value& e : collapsed.as_list()) {
      // The required fields are read before the filter, so a malformed entry throws even when the
      // filter would have dropped it.
      std::string caller = plain_text(required_field(e, "caller")), callee = plain_text(required_field(e, "callee"));
      std::string count = plain_text(required_field(e, "count"));
      std::string name = facts.display_name(callee);
      if (!facts.wanted({caller, callee, name})) continue;
      std::string alts;
      const Value* cands = facts.alternatives(caller, name);
      // An absent or empty candidate list adds no clause. Candidates a and b give " (was one of: a
      // | b)".
      if (cands && cands->is_sequence() && cands->size() > 0) {
        alts = " (was one of: ";
        bool first = true;
        for (const Value& c : cands->as_list()) {
          alts += (first ? "" : " | ") + plain_text(c);
          first = false;
        }
        alts += ")";
      }
      resolved.as_list().push_back(Value("in " + caller + ", " + name + "() resolved to " +
                                         callee + " (x" + count + ")" + alts +
                                         Facts::seen(e, name)));
    }
  const Value& dynamic = field_or_none(execution, "dynamic");
  if (dynamic.is_sequence())
    for (const Value& e : dynamic.as_list()) {
      std::string caller = plain_text(required_field(e, "caller")), callee = plain_text(required_field(e, "callee"));
      std::string count = plain_text(required_field(e, "count"));
      if (!facts.wanted({caller, callee})) continue;
      std::string name = facts.display_name(callee);
      runtime_only.as_list().push_back(
          Value(caller + " called " + callee + " (x" + count +
                ") -- runtime-only: dispatched through a value (callback/thread/reflection), no "
                "static edge exists" +
                Facts::seen(e, name)));
    }
  // Taken after filtering, so it is also true when facts exist but none matched `about`.
  const bool none = resolved.size() == 0 && runtime_only.size() == 0;
  Value result = Value::new_dict(
      {{"with_current_code",
        Value::new_dict({{"resolved", resolved}, {"runtime_only", runtime_only}})}});
  const Value& error = field_or_none(execution, "program_error");
  // A crash takes the note for itself: even with both lists empty, the reader is told about the
  // traceback and not that nothing matched.
  if (error.truthy()) {
    std::string text(core::text::strip(plain_text(error)));
    // The end is kept because a Python traceback names the exception last. Length is counted in
    // characters, not bytes: a text of 5000 loses its first 1000, and the marker line comes on top
    // of the 4000 kept.
    if (core::text::cp_len(text) > 4000)
      text = "...[earlier frames truncated]...\n" +
             std::string(core::text::cp_slice(text, -4000, LONG_MAX));
    result.as_dict().set("run_raised", Value(text));
    result.as_dict().set("note",
                         Value("the last run RAISED before finishing -- see run_raised for the "
                               "traceback. Any facts above cover what ran before the crash."));
  } else if (none) {
    result.as_dict().set(
        "note", Value(facts.filtered() ? "nothing matched"
                                       : "the run finished cleanly but resolved no ambiguous call "
                                         "sites and saw no runtime-only calls"));
  }
  const Value& hooks = field_or_none(execution, "hook_errors");
  // Zero or absent adds nothing. The text has its own key, so it can stand beside the note set
  // above.
  if (hooks.truthy())
    result.as_dict().set("tracer_note",
                         Value("the tracer's own instrumentation hit " + plain_text(hooks) +
                               " internal error(s) while recording this run -- some calls may be "
                               "missing from the facts above. Not a crash of the traced program "
                               "itself."));
  return result;
}

}  // namespace murvik::tools

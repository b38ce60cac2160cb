/*
 * Carries out the tools that change files: replacing lines, creating, deleting and rolling back.
 * run_edit_tool checks that the session may edit, gathers the root, the map before the write and
 * the snapshot stack in a Prelude, and calls the branch. edit_lines and create_file share one
 * path: snapshot, write, push of the snapshot, syntax gate, commit_write, receipt. The snapshot
 * has to be taken before the write and pushed before the gate, which is handed the stack. Once the
 * gate has let a write through, a later failure is reported beside it and does not undo it.
 * rollback_edit takes snapshots off the same stack and then brings the map and the ledger into
 * line with the files.
 */
#include "murvik/tools/edit_tools.h"

#include <algorithm>
#include <cstdlib>
#include <future>
#include <mutex>
#include <shared_mutex>
#include <system_error>

#include "core/fs.h"
#include "core/json.h"
#include "core/paths.h"
#include "core/text.h"
#include "editor/blocks.h"
#include "editor/errors.h"
#include "editor/graph_delta.h"
#include "editor/ledger.h"
#include "editor/snapshots.h"
#include "editor/target.h"
#include "murvik/index/queries.h"
#include "murvik/index/retire.h"
#include "murvik/tools/reindex.h"
#include "murvik/tools/syntax_gate.h"
#include "murvik/tools/write_diff.h"

namespace murvik::tools {

namespace {

constexpr std::string_view CLIP_MARKER =
    " ...[clipped -- call profile/get_definition yourself for the rest]";

Value refusal(std::string_view text) { return Value::new_dict({{"error", Value(text)}}); }

// The hooks a call runs with; a context without them has none (the ledger cannot write).
const WriteHost& host_of(const ToolContext& ctx) {
  // Static because a reference is returned: the empty host has to outlive this call.
  static const WriteHost none;
  return ctx.write ? *ctx.write : none;
}

// An editor call whose failures reach the model in the host's words.
template <class F>
auto editor_call(const WriteHost& host, F f) {
  // These three editor errors are reworded by editor_failure; any other exception, HostInterrupt
  // included, passes through as it is.
  try {
    return f();
  } catch (const editor::OsError&) {
    throw editor_failure(host, std::current_exception());
  } catch (const editor::DecodeError&) {
    throw editor_failure(host, std::current_exception());
  } catch (const editor::EncodeError&) {
    throw editor_failure(host, std::current_exception());
  }
}

// The cap is tested before each push, so a text of 25 lines with cap 20 gives its first 20, and
// the default takes every line.
Value lines_of(std::string_view text, size_t cap = SIZE_MAX) {
  Value out = Value::new_list();
  for (std::string_view line : write_lines(text)) {
    if (out.as_list().size() == cap) break;
    out.as_list().push_back(Value(line));
  }
  return out;
}

// The target's snapshot, or None for a target that is not UTF-8 text.
Value text_snapshot(const Value& raw, const std::string& target, const std::string& root) {
  // Only the decoding failure turns into None. An operating-system error goes on to the
  // editor_call around this function, which words it for the model.
  try {
    return editor::take_snapshot(raw, target, root);
  } catch (const editor::DecodeError&) {
    return Value();
  }
}

// No edit tool changes a file that is not UTF-8 text, so no other input would help.
Value not_utf8_text(const std::string& target) {
  return Value::new_dict(
      {{"error", Value(target + " is not UTF-8 text; the edit tools change only UTF-8 text files")}});
}

// A snapshot without a text under `text_before` counts as empty text. edit_lines uses the result
// twice: as the baseline given to the session and as the old side of the diff bubble.
std::string text_of_snapshot(const Value& snapshot) {
  const Value* t = snapshot.get("text_before");
  return t && t->is_str() ? t->as_str() : std::string();
}

std::string input_mode(const ToolInput& in) {
  Value m = in.get("mode");
  return m.is_none() ? "replace" : text_form(m);
}

// A target given as a path of its own: absolute as it is, else under the root.
std::string own_target(const ToolInput& in, const std::string& root) {
  // Unlike edit_lines, which resolves its path against the files the index knows, this accepts a
  // path the index has not seen, as a new file needs. With root /proj, "src/a.py" becomes
  // "/proj/src/a.py".
  const std::string& path = text_arg(in.at("path"), "path");
  return core::paths::is_absolute(path) ? path : core::paths::posix_join(root, path);
}

std::string ledger_text(int64_t n) {
  return "step #" + std::to_string(n) + " in " + std::string(editor::LEDGER_NAME);
}

// The base names of the first `cap` ids of `table[id]`.
Value base_names(const Value& table, const std::string& id, size_t cap) {
  // An id without an entry, or a table that is not a map, gives an empty list and no error.
  Value out = Value::new_list();
  const Value* ids = table.is_dict() ? table.get(id) : nullptr;
  if (!ids || !ids->is_sequence()) return out;
  for (const Value& v : ids->as_list()) {
    if (out.as_list().size() == cap) break;
    out.as_list().push_back(Value(base_name(text_form(v))));
  }
  return out;
}

// The host's printable form of a list of texts.
std::string list_repr(const Value& list) {
  // The length is 1 only while nothing but the opening bracket is there, so the separator goes
  // before every element except the first.
  std::string out = "[";
  for (const Value& v : list.as_list()) {
    if (out.size() > 1) out += ", ";
    out += core::text::repr(text_form(v));
  }
  return out + "]";
}

// What a write that is on disk says when a step after it failed.
Value written_with_error(std::string_view target, const std::string& error, bool reindexed) {
  // `reindexed` tells which stage failed: false when the step before or during the re-index
  // failed, true when the delta or the ledger did. The text warns against sending the call again
  // because the change is already in the file and a second run would apply it once more.
  return Value::new_dict(
      {{"written", Value(base_name(target))},
       {"error", Value(error)},
       {"note", Value(std::string("the write is on disk and stays (rollback_edit undoes it) -- "
                                  "do not send it again; ") +
                      (reindexed ? "the map is re-indexed, but the write has no ledger step"
                                 : "the map was not re-indexed, so tools still show the file as "
                                   "it was before this write"))}});
}

// Read from the environment on each call. Only the exact value "1" turns the cards off; "true" or
// "0" leaves them on.
bool scope_cards_off() {
  const char* v = std::getenv("TOLVAR_NO_SCOPE_CARDS");
  return v && std::string_view(v) == "1";
}

// The cheap base-name test comes first. Both roots are then resolved before they are compared, so
// two spellings of one directory count as the same, and a file of that name in another project is
// not flagged.
bool is_host_page(const WriteHost& host, const std::string& root, std::string_view target) {
  if (!host.module_dir) return false;
  const std::string name = base_name(target);
  if (std::find(host.host_page_files.begin(), host.host_page_files.end(), name) ==
      host.host_page_files.end())
    return false;
  return core::fs::resolve_path(root) == core::fs::resolve_path(*host.module_dir);
}

struct Prelude {
  std::string root;
  Value before;  // the call's index's enriched map, for the delta
  SnapshotStack* stack = nullptr;
};

// The block receipt's touched scope and its callers, read on the map before the write.
struct Touched {
  // Unset when the line belongs to no known symbol; the ledger step then has None under `touched`
  // and the receipt gets no touched block.
  std::optional<std::string> id;
  Value callers = Value::new_list();
  Value dispatch_callers = Value::new_list();
};

Touched touched_scope(const CodeIndex& ix, const std::string& rel_target, const Value& at) {
  Touched t;
  std::shared_lock lock(ix.stamp_lock());
  t.id = ix.resolve_line_locator(rel_target + ":" + text_form(at));
  if (t.id) {
    t.callers = base_names(ix.callers_of, *t.id, 8);
    t.dispatch_callers = base_names(ix.dispatch_callers_of, *t.id, 6);
  }
  return t;
}

// The question's first edit carries the edited scope's two cards; a failure while making
// them keeps what was attached before it.
void attach_scope_cards(ToolSession* s, const CodeIndex& ix, const std::string& card_id,
                        Value& receipt) {
  if (!s || s->scope_card_shown() || scope_cards_off()) return;
  // Set before the cards are made, so a failure below uses up the turn's one showing and later
  // edits do not try again.
  s->set_scope_card_shown(true);
  try {
    Value prof, def;
    {
      // The lock covers only the making of the card; clip_card, which serialises it to JSON, runs
      // after the lock is released. The second card takes the lock anew.
      std::shared_lock lock(ix.stamp_lock());
      prof = profile(ix, card_id);
    }
    receipt.as_dict().set("scope_profile", clip_card(prof));
    {
      std::shared_lock lock(ix.stamp_lock());
      def = get_definition(ix, card_id);
    }
    receipt.as_dict().set("scope_definition", clip_card(def));
    receipt.as_dict().set(
        "scope_note",
        Value("attached because this is your FIRST edit this turn. scope_profile is the output "
              "of your profile tool and scope_definition is the output of your get_definition "
              "tool, both called on " +
              base_name(card_id) +
              " -- the scope you just changed. You can call either tool yourself on ANY symbol, "
              "any time. Check your fix's SHAPE against them: does this change need companion "
              "edits at any caller or holder? Fixes that fail here usually fail by editing one "
              "site of a two-site fix."));
  } catch (const HostInterrupt&) {
    throw;
  } catch (...) {
  }
}

// Joins two states: the callers come from the map before the write, the span from the fresh one.
// The lookup uses the old id, so a renamed symbol is not found and ends in `symbol_gone`.
void add_touched_block(ToolSession* s, const Touched& t, const CodeIndex& fresh,
                       const Value& delta, Value& receipt) {
  if (!t.id) return;
  core::Dict& r = receipt.as_dict();
  if (s) s->add_touched_scope(*t.id);
  const std::string name = base_name(*t.id);
  r.set("touched_symbol", Value(name));
  r.set("callers_of_touched",
        t.callers.as_list().empty() ? Value("none recorded") : t.callers);
  // An empty list is left out here, whereas an empty caller list is spelled out as "none
  // recorded".
  if (!t.dispatch_callers.as_list().empty())
    r.set("possible_dispatch_callers_of_touched", t.dispatch_callers);
  const Value* node = fresh.node(*t.id);
  if (node) {
    const Value* start = node->get("start_line");
    const Value* end = node->get("end_line");
    Value s0 = start ? *start : Value();
    // A node without an end line spans its start line alone: start 12 and no end gives [12, 12].
    r.set("touched_symbol_now_spans",
          Value::new_list({s0, end && !end->is_none() ? *end : s0}));
    return;
  }
  // The diff can only hint at why the id is gone, so the wording stays conditional: any added
  // symbol suggests a rename, none suggests a removal or a damaged signature line.
  const Value* added = delta.get("symbols_added");
  const std::string why =
      added && added->is_sequence() && !added->as_list().empty()
          ? "likely a RENAME -- new symbol(s) appeared: " + list_repr(*added) +
                ". If so, all good; aim follow-ups at the new name."
          : "if you meant to REMOVE it, fine. If you were editing its BODY, the def/signature line "
            "was probably mangled -- read_source the region and check.";
  r.set("symbol_gone", Value("'" + name + "' no longer resolves after this edit. " + why));
}

// What a complete commit_write hands back: the new index, the delta between the two maps and the
// number of the ledger step.
struct Committed {
  std::shared_ptr<CodeIndex> fresh;
  Value delta;
  int64_t n = 0;
};

// The steps after the gate that both writes take: the baseline, `first` (work on the map
// before the write), the re-index, the delta and the ledger step made by `entry_of`. None
// when they all ran (`done` set), else the result that says the write is on disk.
template <class First, class Entry>
Value commit_write(const ToolContext& ctx, const Prelude& p, const CodeIndex& ix,
                   const std::string& target, const Value& baseline, First first,
                   Entry entry_of, std::optional<Committed>& done) {
  const WriteHost& host = host_of(ctx);
  Committed c;
  // The delta needs only the two enriched maps: it is made beside the rest of the new
  // index's build, as soon as the new map exists.
  std::future<Value> delta_run;
  // Remembers which enriched map the running delta was made from, for the check once the build is
  // done.
  Value delta_over;
  auto start_delta = [&](const Value& enriched) {
    // A second call first waits for the earlier run and drops its result, so the delta kept
    // belongs to the latest map. The thread holds its own handles on both maps and does not depend
    // on this frame's variables.
    if (delta_run.valid()) delta_run.wait();
    delta_run = {};
    delta_over = enriched;
    try {
      delta_run = std::async(std::launch::async, [before = p.before, enriched] {
        return editor::static_diff(before, enriched);
      });
    } catch (const std::system_error&) {
      // No thread to be had: the delta is made after the build.
    }
  };
  try {
    // Recorded ahead of the steps that can fail, so the session keeps the baseline even when the
    // re-index throws.
    if (ctx.session) ctx.session->record_original(target, baseline);
    first();
    c.fresh = reindex_after_write(ctx, ix, p.root, start_delta);
  } catch (const HostInterrupt&) {
    throw;
  } catch (...) {
    return written_with_error(target, failure_text(host, std::current_exception()), false);
  }
  try {
    // The early delta counts only if it was made from the very map object the finished index
    // holds; otherwise it is made again here. get() also rethrows a failure of the thread, which
    // the handler below reports as one after the re-index.
    if (delta_run.valid() && delta_over.is(c.fresh->enriched)) {
      c.delta = delta_run.get();
    } else {
      if (delta_run.valid()) delta_run.wait();
      c.delta = editor::static_diff(p.before, c.fresh->enriched);
    }
    // The ledger comes last because its entry contains the delta. If the append fails, the new
    // index is already in place, hence `true` below.
    c.n = editor::ledger_append(host.editor, p.root, entry_of(c.delta));
  } catch (const HostInterrupt&) {
    throw;
  } catch (...) {
    return written_with_error(target, failure_text(host, std::current_exception()), true);
  }
  // `done` is filled only here, so a None result and a set `done` go together and the callers may
  // read it without a further check.
  done = std::move(c);
  return Value();
}

// Posts the write's diff bubble; the file is read back as written.
void narrate_edit(ToolSession* s, const std::string& target, const std::string& before) {
  if (!s) return;
  int err = 0;
  // Reading back shows what is on disk and not what was asked for; decode_replace keeps bytes that
  // are not UTF-8 from failing the step.
  std::optional<std::string> bytes = core::fs::read_file_bytes(target, &err);
  if (!bytes) return;  // an operating-system error reading it back skips the bubble
  std::optional<std::string> bubble =
      write_diff_bubble(target, before, core::text::decode_replace(*bytes));
  if (!bubble) return;
  try {
    // An operating-system error while posting is dropped. Any other HostError goes up to
    // edit_lines, which puts it in the receipt as `error`.
    s->record_narration(*bubble);
  } catch (const HostError& e) {
    if (!e.os_error()) throw;
  }
}

Value edit_lines(const ToolContext& ctx, const Prelude& p, ToolInput& in) {
  const WriteHost& host = host_of(ctx);
  ToolSession* s = ctx.session;
  const CodeIndex& ix = need_index(ctx, "imports_by_file");
  std::vector<std::string> known;
  // The keys of imports_by_file serve as the list of known files against which the given path is
  // resolved.
  for (const auto& [path, _] : ix.imports_by_file.as_dict()) known.emplace_back(path);
  Value resolved = editor::resolve_target(p.root, text_arg(in.at("path"), "path"), known);
  // A text is the resolved path; anything else is already the reply to the model and goes back as
  // it is.
  if (!resolved.is_str()) return resolved;
  const std::string target = resolved.as_str();
  // Taken before apply_block, since it has to hold the old text. A file that cannot be decoded
  // ends the call here with nothing written.
  Value snapshot = editor_call(host, [&] { return text_snapshot(ix.raw, target, p.root); });
  if (snapshot.is_none()) return not_utf8_text(target);

  // The arguments are converted before the write, so one of the wrong type throws while the file
  // is still untouched. Absent line numbers stay unset and are left to apply_block to interpret.
  Value start = in.get("start_line"), end = in.get("end_line"), anchor = in.get("anchor");
  const std::string& content = text_arg(in.at("content"), "content");
  const std::string mode = input_mode(in);
  std::optional<int64_t> start_n, end_n;
  if (!start.is_none()) start_n = index_of(start);
  if (!end.is_none()) end_n = index_of(end);
  std::optional<std::string> anchor_text = optional_text_arg(anchor, "anchor");
  Value block = editor_call(host, [&] {
    return editor::apply_block(host.editor, p.root, target, start_n, end_n, content, mode,
                               anchor_text);
  });
  // Returned before the push, so a refused edit leaves no snapshot for a later rollback to count.
  if (block.get("error")) return block;

  // From here the stack has this write's snapshot on top, and stack_live_inputs is given the size
  // that includes it. The gate gets the same stack; if it returns a retry, the call ends without a
  // re-index or a ledger step.
  p.stack->push(snapshot);
  stack_live_inputs(s, ix, p.stack->size());
  const Value verdict = block.get("syntax") ? *block.get("syntax") : Value();
  if (std::optional<Value> retry =
          syntax_gate(host, s, ix, p.root, *p.stack, verdict, target, in.value()))
    return *retry;

  // The write stands from here on.
  const std::string before_text = text_of_snapshot(snapshot);
  const Value at = block.get("at") ? *block.get("at") : Value();
  Touched touched;
  std::string rel_target;
  std::optional<Committed> done;
  // The first callback fills `touched` from the index before the re-index; the second reads it for
  // the ledger entry afterwards. Both run inside commit_write's handlers, so a failure in either
  // is reported as a write that is on disk.
  if (Value failed = commit_write(
          ctx, p, ix, target, Value(before_text),
          [&] {
            // Made relative to the root and given forward slashes to match the form of locator
            // touched_scope builds. A target outside the root keeps its full path.
            std::string abs_root = core::fs::abspath(p.root);
            rel_target =
                core::paths::relative_to(core::fs::abspath(target), abs_root).value_or(target);
            std::replace(rel_target.begin(), rel_target.end(), '\\', '/');
            touched = touched_scope(ix, rel_target, at);
          },
          [&](const Value& delta) {
            // The step keeps the whole new content, the lines it replaced and the touched id,
            // whereas a created file's step is capped at 20 lines.
            return Value::new_dict(
                {{"path", Value(target)},
                 {"mode", Value(mode)},
                 {"at", at},
                 {"removed", block.get("replaced") ? *block.get("replaced") : Value()},
                 {"put_in", lines_of(content)},
                 {"touched", touched.id ? Value(*touched.id) : Value()},
                 {"static_diff", delta}});
          },
          done);
      !failed.is_none())
    return failed;
  const std::shared_ptr<CodeIndex>& fresh = done->fresh;
  const Value& delta = done->delta;
  const int64_t n = done->n;

  const Value* replaced = block.get("replaced");
  Value receipt = Value::new_dict(
      {{"applied", Value::new_dict({{"path", Value(base_name(target))},
                                    {"at_line", at},
                                    {"mode", Value(mode)}})},
       {"replaced_lines_were", replaced && replaced->is_sequence() && !replaced->as_list().empty()
                                   ? *replaced
                                   : Value("(pure insert, nothing removed)")},
       {"ledger", Value(ledger_text(n))},
       {"static_diff", delta},
       {"note", Value("map re-indexed; every tool now sees the post-edit code (line numbers may "
                      "have shifted -- trust NEW tool results)")},
       {"syntax", Value("ok")}});
  // The write, the map and the ledger are settled by now. A failure in the extras adds an `error`
  // to the receipt, and what was already set stays in it.
  try {
    if (is_host_page(host, p.root, target))
      receipt.as_dict().set(
          "heads_up",
          Value("this file builds the page the user is LOOKING AT, and the running server baked "
                "it in at startup -- the write is on disk and correct, but it will not appear "
                "until the engine restarts (VS Code: 'Tolvar: Restart'). Tell the user this."));
    // The cards are read from the index the call started with and so show the scope before the
    // edit; the block below reads its span from the fresh one. Without a touched symbol the file
    // itself is the subject of the cards.
    attach_scope_cards(s, ix, touched.id ? *touched.id : rel_target, receipt);
    add_touched_block(s, touched, *fresh, delta, receipt);
    if (s && s->exec_config().truthy())
      receipt.as_dict().set(
          "note", Value(receipt.get("note")->as_str() + " -- verify behavior with execute_from"));
    narrate_edit(s, target, before_text);
  } catch (const HostInterrupt&) {
    throw;
  } catch (...) {
    receipt.as_dict().set("error", Value(failure_text(host, std::current_exception())));
  }
  return receipt;
}

// Follows the path of edit_lines without a touched scope, cards or spans, as a new file has no
// earlier symbols to compare. A target that exists but is not UTF-8 text is refused before the
// editor is called.
Value create_file(const ToolContext& ctx, const Prelude& p, ToolInput& in) {
  const WriteHost& host = host_of(ctx);
  ToolSession* s = ctx.session;
  const CodeIndex& ix = need_index(ctx, "raw");
  const std::string target = own_target(in, p.root);
  Value snapshot = editor_call(host, [&] { return text_snapshot(ix.raw, target, p.root); });
  if (snapshot.is_none()) return not_utf8_text(target);
  const std::string& content = text_arg(in.at("content"), "content");
  Value made = editor_call(host, [&] {
    return editor::create_file(host.editor, p.root, target, content);
  });
  if (made.get("error")) return made;

  p.stack->push(snapshot);
  stack_live_inputs(s, ix, p.stack->size());
  const Value verdict = made.get("syntax") ? *made.get("syntax") : Value();
  if (std::optional<Value> retry =
          syntax_gate(host, s, ix, p.root, *p.stack, verdict, target, in.value()))
    return *retry;

  std::optional<Committed> done;
  // None as the baseline says that there is no earlier text to record, and the empty callback that
  // nothing has to be read from the old map.
  if (Value failed = commit_write(
          ctx, p, ix, target, Value(), [] {},
          [&](const Value& delta) {
            return Value::new_dict({{"path", Value(target)},
                                    {"mode", Value("create")},
                                    {"put_in", lines_of(content, 20)},
                                    {"static_diff", delta}});
          },
          done);
      !failed.is_none())
    return failed;
  Value receipt = Value::new_dict({{"created", made.get("created") ? *made.get("created") : Value()},
                                   {"ledger", Value(ledger_text(done->n))},
                                   {"static_diff", done->delta},
                                   {"note", Value("map re-indexed")},
                                   {"syntax", Value("ok")}});
  try {
    if (s) {
      // The bubble is made from the content as sent, against an empty old side, with no reading
      // back.
      std::optional<std::string> bubble = write_diff_bubble(target, "", content);
      if (bubble) s->record_narration(*bubble);
    }
  } catch (const HostInterrupt&) {
    throw;
  } catch (...) {
    receipt.as_dict().set("error", Value(failure_text(host, std::current_exception())));
  }
  return receipt;
}

Value delete_file(const ToolContext& ctx, const Prelude& p, ToolInput& in) {
  const WriteHost& host = host_of(ctx);
  const CodeIndex& ix = need_index(ctx, "source_root");
  const std::string target = own_target(in, p.root);
  Value gone = editor_call(host, [&] { return editor::delete_file(p.root, target); });
  if (gone.get("error")) return gone;
  // The file is already gone, so a failed re-index does not turn the reply into an error. The turn
  // is marked as having written only when the re-index went through.
  try {
    reindex_after_write(ctx, ix, p.root);
    if (ctx.session) ctx.session->set_turn_committed_write(true);
  } catch (const HostInterrupt&) {
    throw;
  } catch (...) {
  }
  return gone;
}

Value restored_names(const std::vector<std::string>& restored) {
  Value out = Value::new_list();
  for (const std::string& r : restored) out.as_list().push_back(Value(base_name(r)));
  return out;
}

Value rollback_edit(const ToolContext& ctx, const Prelude& p, ToolInput& in) {
  const WriteHost& host = host_of(ctx);
  ToolSession* s = ctx.session;
  // Tested before `steps` is read, so with an empty stack even a malformed count gets this answer.
  if (p.stack->size() == 0) return refusal("nothing to roll back (no writes this session)");
  Value given = in.get("steps");
  // A missing, None or zero count is not truthy and means one step.
  const int64_t steps = given.truthy() ? index_of(given) : 1;
  const CodeIndex& ix = need_index(ctx, "source_root");
  PoppedSnapshots undo = rollback_snapshots(host, *p.stack, steps, p.root);
  // An error without a stop midway is a refusal of the whole request. After a stop midway the call
  // goes on, because some writes may already be undone.
  if (undo.outcome.error && !undo.outcome.stopped_midway) return refusal(*undo.outcome.error);

  // With steps 3, two writes restored and the third failing, `undone` is 2, the third snapshot
  // goes back on the stack and the note says that the newest 2 of the 3 were undone.
  const int64_t undone = static_cast<int64_t>(undo.outcome.restored.size());
  Value receipt = Value::new_dict();
  if (undo.outcome.stopped_midway) {
    // The write that could not be undone stays on the stack, so the stack, the ledger and
    // the files keep telling the same story.
    p.stack->push(undo.popped.back());
    receipt.as_dict().set("error", Value(*undo.outcome.error));
  }
  receipt.as_dict().set("rolled_back_steps", Value(undo.outcome.stopped_midway ? undone : steps));
  receipt.as_dict().set("restored", restored_names(undo.outcome.restored));
  std::string note =
      !undo.outcome.stopped_midway
          ? "files and map reverted to the pre-write snapshot; line numbers from before those "
            "edits are valid again"
      : undone == 0
          ? "nothing was undone: the files, the map and the snapshot stack are as they were"
          : "only the newest " + std::to_string(undone) + " of the " + std::to_string(steps) +
                " step(s) were undone: those files and the map are back to the snapshot before "
                "them; the write that failed and the older ones are still on the snapshot stack";
  receipt.as_dict().set("note", Value(note));
  // With no file changed the map and the ledger still match the files, so neither is touched.
  if (undone == 0) return receipt;
  try {
    // The map is restored before the ledger is marked. If it fails, the call ends with the ledger
    // unmarked and a note that the files are back but the map is not.
    restore_index(s, ix.source_root, undo.restored_raw());
  } catch (const HostInterrupt&) {
    throw;
  } catch (...) {
    receipt.as_dict().set("error", Value(failure_text(host, std::current_exception())));
    receipt.as_dict().set(
        "note", Value("the files are reverted, but the map could not be rebuilt: tools still "
                      "show the code as it was before this rollback"));
    return receipt;
  }
  try {
    // Marks as many steps as were really undone, not as many as were asked for. A failure here
    // leaves files and map reverted and only extends the note.
    editor::ledger_mark_rolled_back(host.editor, p.root, undone);
  } catch (const HostInterrupt&) {
    throw;
  } catch (...) {
    receipt.as_dict().set("error", Value(failure_text(host, std::current_exception())));
    receipt.as_dict().set("note", Value(note + "; the ledger could not be marked"));
  }
  return receipt;
}

}  // namespace

// Lengths are counted in code points, so a multi-byte character is not cut in two. For a text of
// 12, limit 10 keeps 10 and limit -5 keeps 7; limit -20 would go below zero and keeps none. The
// marker is added on top of the limit.
std::optional<Value> clip_card_text(std::string_view text, int64_t limit) {
  const int64_t n = static_cast<int64_t>(core::text::cp_len(text));
  if (n <= limit) return std::nullopt;
  const int64_t keep = limit >= 0 ? limit : std::max<int64_t>(0, n + limit);
  return Value::new_dict(
      {{"truncated", Value(std::string(core::text::cp_prefix(text, static_cast<size_t>(keep))) +
                           std::string(CLIP_MARKER))}});
}

// Measures the card by its JSON text. One that fits, or that has no JSON form, goes back
// unchanged; a longer one becomes a cut text under `truncated`, no longer a map with the card's
// own keys.
Value clip_card(const Value& card, int64_t limit) {
  std::string text;
  try {
    text = core::json_dumps(card);
  } catch (const std::invalid_argument&) {
    return card;
  }
  std::optional<Value> clipped = clip_card_text(text, limit);
  return clipped ? *clipped : card;
}

std::optional<ToolResult> run_edit_tool(const ToolContext& ctx, std::string_view name,
                                        ToolInput& in) {
  Value (*branch)(const ToolContext&, const Prelude&, ToolInput&) = nullptr;
  if (name == "edit_lines") branch = edit_lines;
  if (name == "create_file") branch = create_file;
  if (name == "delete_file") branch = delete_file;
  if (name == "rollback_edit") branch = rollback_edit;
  // Comes before the check of the configuration, so a name that is no edit tool gets the
  // unknown-tool answer and not the hint about enabling edits.
  if (!branch) return std::nullopt;
  ToolSession* s = ctx.session;
  // Without a session the configuration is None and the call is refused below, so `s` is not null
  // where the snapshot stack is taken.
  Value config = s ? s->edit_config() : Value();
  if (!config.truthy()) return ToolResult(refusal("editing isn't enabled -- relaunch with --edit"));
  Prelude p;
  Value config_ref = config;
  p.root = text_arg(ToolInput(config_ref).at("root"), "edit_config['root']");
  // Held before the branch runs, because the delta compares this map with the one built after the
  // write.
  p.before = need_index(ctx, "enriched").enriched;
  p.stack = &s->edit_snapshots();
  Value result = branch(ctx, p, in);
  // After a kept write the old map may have no other owner left: freeing it takes tens of
  // milliseconds on a large project.
  retire_value(std::move(p.before));
  return ToolResult(std::move(result));
}

}  // namespace murvik::tools

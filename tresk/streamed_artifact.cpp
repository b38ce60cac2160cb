#include "tresk/streamed_artifact.h"

#include "core/fs.h"
#include "core/json.h"
#include "core/paths.h"
#include "tresk/analyze.h"
#include "tresk/anchors.h"
#include "tresk/cascade.h"
#include "tresk/web_files.h"

namespace tresk {

namespace {

// JSON text written in pieces through a buffer, laid out as json_dumps lays out the whole
// document: ", " and ": " on one line, or "," and ": " with 2 spaces per level.
class JsonStream {
 public:
  JsonStream(core::fs::ReplacementFile& file, bool indent) : file_(file), indent_(indent) {
    options_.ensure_ascii = false;
    options_.indent = indent ? 2 : -1;
  }

  void raw(std::string_view s) {
    buf_ += s;
    if (buf_.size() >= (1 << 20)) flush();
  }
  // An object's or list's next item at `depth` (its container one level up).
  void item(bool first, int depth) {
    if (!first) raw(indent_ ? "," : ", ");
    newline(depth);
  }
  void newline(int depth) {
    if (!indent_) return;
    buf_ += '\n';
    buf_.append(2 * static_cast<size_t>(depth), ' ');
  }
  void key(std::string_view k) {
    core::json_quote_to(buf_, k, false);
    buf_ += ": ";
  }
  // A value nested `depth` levels down: its own lines move right by as much. A line
  // break in JSON text only ever separates items, never stands inside a string.
  void value(const core::Value& v, int depth) {
    if (!indent_ || depth == 0) {
      core::json_dump_to(buf_, v, options_);
    } else {
      scratch_.clear();
      core::json_dump_to(scratch_, v, options_);
      const std::string pad(2 * static_cast<size_t>(depth), ' ');
      size_t start = 0;
      for (size_t nl; (nl = scratch_.find('\n', start)) != std::string::npos; start = nl + 1) {
        buf_.append(scratch_, start, nl + 1 - start);
        buf_ += pad;
      }
      buf_.append(scratch_, start, std::string::npos);
    }
    if (buf_.size() >= (1 << 20)) flush();
  }
  void flush() {
    if (!error_ && !buf_.empty()) error_ = file_.write(buf_);
    buf_.clear();
  }
  int error() const { return error_; }

 private:
  core::fs::ReplacementFile& file_;
  bool indent_;
  core::JsonOptions options_;
  std::string buf_, scratch_;
  int error_ = 0;
};

struct Scanned {
  std::string key;
  std::string text;
  core::Value rules;  // the first pass's, which the cascade and the cards point into
};

}  // namespace

int write_streamed_artifact(std::string_view root, std::vector<SourceFile> sources,
                            const std::string& out_path, bool indent, StreamedCounts& counts) {
  // First pass: rules, names and cards; the elements are let go file by file.
  std::vector<Scanned> scanned;
  core::Value unindexed = core::Value::new_list();
  Cascade cascade;
  AnchorIndex anchors;
  for (SourceFile& src : sources) {
    if (!src.text) src.text = read_text(src.path);
    if (!src.text) continue;
    std::string text = std::move(*src.text);
    src.text.reset();
    FileOutcome outcome = analyze_read_file(src.key, text);
    if (!outcome.left_out.empty()) {
      unindexed.as_list().push_back(left_out_row(src.key, outcome.left_out));
      continue;
    }
    if (outcome.ir.is_none()) continue;
    cascade.add_rules(src.key, outcome.ir);
    cascade.count_names(outcome.ir);
    anchors.add_file(src.key, outcome.ir, false);
    scanned.push_back(Scanned{std::move(src.key), std::move(text), *outcome.ir.get("rules")});
  }
  sources.clear();
  cascade.prepare();
  counts.files = scanned.size();
  counts.anchors = anchors.size();
  counts.left_out = unindexed.as_list().size();

  core::fs::ReplacementFile file;
  if (int e = file.open(out_path, true)) return e;
  JsonStream out(file, indent);
  out.raw("{");
  out.item(true, 1);
  out.key("schema");
  out.value(core::Value(SCHEMA), 1);
  out.item(false, 1);
  out.key("root");
  out.value(core::Value(core::paths::normalize(root)), 1);
  out.item(false, 1);
  out.key("files");
  out.raw("{");
  for (size_t i = 0; i < scanned.size(); ++i) {
    Scanned& s = scanned[i];
    // The text parsed within its budget once, and parses the same again.
    core::Value ir = analyze_file(s.key, std::move(s.text));
    ir.as_dict().set("rules", s.rules);
    cascade.apply(ir);
    for (const core::Value& el : ir.get("elements")->as_list()) anchors.take_effective(el, i);
    out.item(i == 0, 2);
    out.key(s.key);
    out.value(ir, 2);
    s = Scanned();
  }
  if (!scanned.empty()) out.newline(1);
  out.raw("}");
  scanned.clear();
  out.item(false, 1);
  out.key("anchors");
  out.raw("{");
  for (size_t i = 0; i < anchors.size(); ++i) {
    out.item(i == 0, 2);
    out.key(anchors.key(i));
    out.value(anchors.card_value(i), 2);
  }
  if (anchors.size() > 0) out.newline(1);
  out.raw("}");
  if (!unindexed.as_list().empty()) {
    out.item(false, 1);
    out.key("unindexed");
    out.value(unindexed, 1);
  }
  out.newline(0);
  out.raw("}");
  out.flush();
  if (int e = out.error()) return e;
  return file.commit();
}

}  // namespace tresk

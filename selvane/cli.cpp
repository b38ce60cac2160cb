/*
 * Command-line front end that reads a raw JSON file, has parse turn it into the enriched map and
 * writes that map out as JSON. run_cli parses the arguments and maps the outcome to an exit
 * status, while run does the work in order: read, check the encoding, load, enrich, pick the
 * output path, count, write. Each step that fails leaves a text in the shared Failure and stops
 * the rest, and run_cli prints that text once.
 */
#include "selvane/cli.h"

#include <cstdio>
#include <optional>

#include "core/argparse.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/paths.h"
#include "core/text.h"
#include "selvane/enriched.h"
#include "selvane/errors.h"

namespace selvane {
namespace {

// Filled in by whichever helper reports failure, and only meaningful then.
struct Failure {
  std::string message;
};

std::optional<std::string> read_file(const std::string& path, Failure& failure) {
  int err = 0;
  std::optional<std::string> data = core::fs::read_file_bytes(path, &err);
  if (!data) failure.message = core::fs::os_error_text(err, path);
  return data;
}

// Each step runs only if the one before returned 0, so commit is never reached after a failed
// write and the message tells of the first error.
bool write_file(const std::string& path, std::string_view text, Failure& failure) {
  core::fs::ReplacementFile file;
  int e = file.open(path, true);
  if (!e) e = file.write(text);
  if (!e) e = file.commit();
  if (e) failure.message = core::fs::os_error_text(e, path);
  return e == 0;
}

// The host's message for bytes that are not UTF-8, at the first bad sequence.
std::string utf8_error(std::string_view bytes, size_t pos) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = byte(pos);
  size_t need = 0;
  // The narrower ranges reject overlong forms (after E0 and F0), surrogates (after ED) and code
  // points above U+10FFFF (after F4).
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  }
  std::string reason = "invalid start byte";
  // Counts the bytes that form a good start of a sequence. E2 82 at the end of the data gives 2
  // and "unexpected end of data", reported as a range; E2 28 gives 1 and "invalid continuation
  // byte", reported as a single byte; a lone 80 keeps need at 0 and is an invalid start byte.
  size_t len = 1;
  if (need) {
    reason = "invalid continuation byte";
    for (size_t k = 1; k <= need; ++k) {
      if (pos + k >= bytes.size()) {
        reason = "unexpected end of data";
        break;
      }
      unsigned char c = byte(pos + k);
      bool ok = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
      if (!ok) break;
      len = k + 1;
    }
  }
  char head[64];
  if (len == 1) {
    std::snprintf(head, sizeof head, "can't decode byte 0x%02x in position %zu", lead, pos);
  } else {
    std::snprintf(head, sizeof head, "can't decode bytes in position %zu-%zu", pos, pos + len - 1);
  }
  return std::string("'utf-8' codec ") + head + ": " + reason;
}

// len() of a passed-through table, for the summary line.
std::optional<size_t> length_of(const core::Value& v) {
  // Text is counted in code points, not bytes. Numbers, null and the like have no length and give
  // no value, which run treats as an error.
  if (v.is_sequence() || v.is_dict()) return v.size();
  if (v.is_str()) return core::text::cp_len(v.as_str());
  return std::nullopt;
}

core::ArgParser make_parser(const std::string& prog) {
  core::ArgParser parser(prog, "Parse a strelka2 raw IR into the enriched map.");
  parser.positional("raw", "path to strelka2's raw IR json");
  core::ArgParser::Option out;
  out.flags = {"--out"};
  out.help = "output path (default: <raw>.parsed.json)";
  parser.option(out);
  core::ArgParser::Option pretty;
  pretty.flags = {"--pretty"};
  pretty.action = core::ArgParser::Action::StoreTrue;
  pretty.help = "indent the output";
  parser.option(pretty);
  return parser;
}

// Everything after argument parsing; a failure leaves no output file behind.
bool run(const core::ArgParser::Result& args, const CliOutput& io, Failure& failure) {
  const std::string& raw = *args.get("raw");
  std::optional<std::string> bytes = read_file(raw, failure);
  if (!bytes) return false;
  // Checked before the JSON loader sees the bytes, so bad encoding is reported with its position.
  // The strict decode is run only to find that position.
  if (!core::text::is_valid_utf8(*bytes)) {
    size_t bad = 0;
    core::text::decode_strict(*bytes, &bad);
    failure.message = utf8_error(*bytes, bad);
    return false;
  }
  std::string json_error;
  std::optional<core::Value> data = core::json_loads(*bytes, &json_error);
  // Frees the file's text before the enriched map is built, so a large input is not held in memory
  // through the later steps.
  bytes.reset();
  if (!data) {
    failure.message = json_error;
    return false;
  }
  core::Value enriched;
  try {
    enriched = parse(*data);
  } catch (const KeyError& e) {
    // An error without a place is blamed on the artifact as a whole.
    failure.message = (e.where().empty() ? std::string("the artifact") : e.where()) +
                      " has no \"" + e.key() + "\"";
    return false;
  } catch (const TypeError& e) {
    failure.message = e.what();
    return false;
  }

  std::string out_path;
  const std::string* out_opt = args.get("out");
  // An empty --out counts as not given and falls back to the path derived from the input.
  if (out_opt != nullptr && !out_opt->empty()) {
    out_path = *out_opt;
  } else {
    std::optional<std::string> p = core::paths::with_suffix(raw, ".parsed.json");
    if (!p) {
      failure.message = core::text::repr(raw) + " has an empty name";
      return false;
    }
    out_path = std::move(*p);
  }

  const core::Dict& d = enriched.as_dict();
  std::optional<size_t> counts[3];
  const char* keys[3] = {"symbols", "edges", "candidate_edges"};
  for (int i = 0; i < 3; ++i) {
    // Read without a null check, so parse must always put these three keys in the map. Counting
    // comes before writing, so a table without a length fails before the output is touched.
    const core::Value& v = *d.find(keys[i]);
    counts[i] = length_of(v);
    if (!counts[i]) {
      failure.message = std::string("the artifact's ") + keys[i] + " has no length";
      return false;
    }
  }

  core::JsonOptions options;
  // Text outside ASCII is written as itself and not as escapes.
  options.ensure_ascii = false;
  options.indent = args.flag("pretty") ? 2 : -1;
  std::string text;
  core::json_dump_to(text, enriched, options);
  if (!write_file(out_path, text, failure)) return false;
  io.out("Wrote " + std::to_string(*counts[0]) + " symbols, " + std::to_string(*counts[1]) +
         " edges, " + std::to_string(*counts[2]) + " candidate edge(s) to " + out_path + "\n");
  return true;
}

}  // namespace

std::string prog_name(std::string_view argv0) {
  // Only a forward slash separates: "/usr/bin/tool" gives "tool", and a name without one is
  // returned whole.
  size_t slash = argv0.rfind('/');
  return std::string(slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1));
}

CliResult run_cli(const std::string& prog, const std::vector<std::string>& args,
                  const CliOutput& io) {
  core::ArgParser parser = make_parser(prog);
  core::ArgParser::Result parsed = parser.parse(args);
  // The parser can end the run by itself, with its own status and texts; the flag in the result is
  // true only on this path. Failures in run give status 1.
  if (parsed.exit) {
    if (!parsed.stdout_text.empty()) io.out(parsed.stdout_text);
    if (!parsed.stderr_text.empty()) io.err(parsed.stderr_text);
    return {parsed.exit_status, true};
  }
  Failure failure;
  if (!run(parsed, io, failure)) {
    io.err(prog + ": error: " + failure.message + "\n");
    return {1, false};
  }
  return {0, false};
}

}  // namespace selvane

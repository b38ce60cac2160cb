/*
 * Holds the JSON definitions of the tools a model may call and turns them into a Catalogue.
 * build_catalogue parses the authored lists, fills in the memory types and, while the philosophy
 * gate is off, cuts the phrases of kPhilosophyStrips out of the chat, memory and exec
 * descriptions. with_progress_field is a separate step that returns a list whose tools also ask
 * for a progress value. set_module_catalogue publishes one Catalogue for the process and has to
 * run before module_catalogue, which throws until then. hint_candidates and philosophy_strips read
 * the compiled-in data directly, so they need no published Catalogue.
 */
#include "murvik/tools/catalogue.h"

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/json.h"
#include "core/text.h"

namespace murvik::tools {

// build_catalogue puts this text into progress_field next to the type "integer". The 0-100 range
// and the rule that the value only rises are words to the model: the field has no minimum or
// maximum key, so a schema check alone would let 140 through. The pieces are joined by the
// compiler, so each needs its own trailing space.
const std::string_view PROGRESS_DESCRIPTION =
    "REQUIRED on every call: how far through the user's request you are, 0-100. Your own "
    "estimate of work DONE vs work LEFT -- not confidence, not elapsed time, not how sure you "
    "are of the answer. 0 = just started; 50 = about half the work remains; 100 = this call is "
    "the last thing you needed. It only goes UP within a turn -- if the job turns out bigger "
    "than you thought, slow the climb (55 -> 58), never go back down. Hold below 100 while any "
    "work remains; a user watching the bar sit full while you keep working reads it as a hang.";

namespace {

// The authored lists. remember's `type` enum is filled from the memory module at load.
constexpr std::string_view kChatTools = R"json([
 {
  "name": "read_reference",
  "description": "Returns one reference topic in full, the detail kept out of the system prompt: artifact (how the map fits together and the tables your tools query), uids (the id scheme), languages (how deep the map goes per language and where it stops), markup (the markup engine). The reply is {topic, text}.",
  "input_schema": {
   "type": "object",
   "properties": {
    "topic": {
     "type": "string",
     "description": "which reference to read",
     "enum": [
      "artifact",
      "uids",
      "languages",
      "markup"
     ]
    }
   },
   "required": [
    "topic"
   ]
  }
 },
 {
  "name": "list_files",
  "description": "ONE directory level of the map (like `ls`, not `ls -R`). Returns dir, files (the analysed files directly in that directory, each with its language, line count, docstring, top-level symbols and constant names) and subdirs (each with its recursive file count); list a subdir to go one level deeper.",
  "input_schema": {
   "type": "object",
   "properties": {
    "path": {
     "type": "string",
     "description": "a directory relative to the project root; omit it or pass the empty string for the root"
    }
   }
  }
 },
 {
  "name": "list_dependencies",
  "description": "Outside-library usage, deduplicated to library roots with counts (third_party), the import statements behind each, and a sibling unresolved_imports list for imports that reached neither a project file nor a known library. OMIT name_or_id for THE WHOLE REPO; pass a file path or a scope id to narrow it.",
  "input_schema": {
   "type": "object",
   "properties": {
    "name_or_id": {
     "type": "string",
     "description": "a file path or a scope id; omit for the whole repository"
    }
   }
  }
 },
 {
  "name": "list_unlisted_files",
  "description": "The repository files the map does not index, each with its reason (no_grammar, data_blob, parse_error, not_downloaded), and the directories the walk skipped; the reply has unlisted_files, reasons, excluded_dirs and a note. These files are invisible to search_symbols; read them with read_source.",
  "input_schema": {
   "type": "object",
   "properties": {}
  }
 },
 {
  "name": "list_unresolved_calls",
  "description": "Call sites that stayed unresolved, each with supposed (the id it most likely meant) and reason (opaque_receiver, untyped_local, name_collision, linkage_refused; the last two carry candidates). Omit name_or_id for the per-file counts of the whole repository; pass a file path or a scope id for its entries with their lines.",
  "input_schema": {
   "type": "object",
   "properties": {
    "name_or_id": {
     "type": "string",
     "description": "a file path or a scope id; omit for the whole repository"
    }
   }
  }
 },
 {
  "name": "tolvar_grep",
  "description": "Regular-expression search over the indexed files (the analysed code files plus the markup files). Each hit carries path, line, in (the id of the enclosing symbol) and text, with context lines when asked; the reply has matches and total. The PATTERN IS A PYTHON REGEX, not a literal: escape the characters you mean literally.",
  "input_schema": {
   "type": "object",
   "properties": {
    "pattern": {
     "type": "string",
     "description": "a Python regular expression. If it doesn't compile the search still runs, reading the broken part as literal text, and the reply says so."
    },
    "path": {
     "type": "string",
     "description": "only files whose path contains this text"
    },
    "context": {
     "type": "integer",
     "description": "lines of context around each hit, default 0"
    },
    "multiline": {
     "type": "boolean",
     "description": "let the pattern match across lines, default false"
    }
   },
   "required": [
    "pattern"
   ]
  }
 },
 {
  "name": "search_symbols",
  "description": "Case-insensitive substring search over every symbol and every binding (constants, variables, fields), exact matches first; each hit carries id, symbolKind, path, line_span and its caller and reference counts. Takes a LIST of names to resolve in one call.",
  "input_schema": {
   "type": "object",
   "properties": {
    "query": {
     "type": [
      "string",
      "array"
     ],
     "description": "a name or part of one, or a list of them (answered as a map from each query to its hits)",
     "items": {
      "type": "string"
     }
    }
   },
   "required": [
    "query"
   ]
  }
 },
 {
  "name": "get_definition",
  "description": "The declaration card of a symbol (signature, docstring, parent, children, enrichment fields, imports, called_by, referenced_by with referenced_by_more, and the one-hop might_call and might_be_called_by candidates), or a binding card for constants and variables with their assignment history.",
  "input_schema": {
   "type": "object",
   "properties": {
    "name_or_id": {
     "type": "string",
     "description": "a symbol id, a bare or qualified name, a file path or a path:line locator"
    }
   },
   "required": [
    "name_or_id"
   ]
  }
 },
 {
  "name": "profile",
  "description": "The editing dossier of one symbol: what it is (symbol), what it does (does), who calls and holds it (affects), what feeds each parameter one hop back (fed_by), and where to look next (more).",
  "input_schema": {
   "type": "object",
   "properties": {
    "name_or_id": {
     "type": "string",
     "description": "a symbol id, a bare or qualified name, a file path or a path:line locator"
    }
   },
   "required": [
    "name_or_id"
   ]
  }
 },
 {
  "name": "get_hierarchy",
  "description": "Resolved bases, ancestry (nearest first) and direct subclasses of a class, each subclass with the methods it overrides and has_subclasses; a note when no inheritance was resolved for it.",
  "input_schema": {
   "type": "object",
   "properties": {
    "name_or_id": {
     "type": "string",
     "description": "a symbol id, a bare or qualified name, a file path or a path:line locator"
    }
   },
   "required": [
    "name_or_id"
   ]
  }
 },
 {
  "name": "list_external_calls",
  "description": "Outside-library call sites with their raw arguments and lines, of a file, a scope, or the whole repository when name_or_id is omitted (capped, with truncated and a note), including the unresolved entries with reason and supposed.",
  "input_schema": {
   "type": "object",
   "properties": {
    "name_or_id": {
     "type": "string",
     "description": "a file path or a scope id; omit for the whole repository"
    }
   }
  }
 },
 {
  "name": "get_callers",
  "description": "Every proven caller of a function, as briefs under callers, plus \"possible_callers_via_dispatch\" for an override and \"overridden_by\" for a method with overrides, each with its note.",
  "input_schema": {
   "type": "object",
   "properties": {
    "name_or_id": {
     "type": "string",
     "description": "a symbol id, a bare or qualified name, a file path or a path:line locator"
    }
   },
   "required": [
    "name_or_id"
   ]
  }
 },
 {
  "name": "call_tree",
  "description": "The transitive closure of callees (forward) or callers (reverse), each node with \"depth\" and a \"leaf\" flag; candidate nodes are tagged \"via\":\"candidate\". Cycle-safe and capped -- a truncated closure says so.",
  "input_schema": {
   "type": "object",
   "properties": {
    "name_or_id": {
     "type": "string",
     "description": "a symbol id, a bare or qualified name, a file path or a path:line locator"
    },
    "direction": {
     "type": "string",
     "description": "forward = callees, reverse = callers",
     "enum": [
      "forward",
      "reverse"
     ]
    },
    "include_candidates": {
     "type": "boolean",
     "description": "also follow dynamic-dispatch candidate edges (default false)"
    }
   },
   "required": [
    "name_or_id",
    "direction"
   ]
  }
 },
 {
  "name": "skim_source",
  "description": "The one-level outline of a body: its calls with their argument text, assignments, exits and condition headers, in line order and indented, each call tagged with how it resolved; a class returns its members. Long outlines page at 40 steps; a truncated tail names the offset for the next page.",
  "input_schema": {
   "type": "object",
   "properties": {
    "name_or_id": {
     "type": "string",
     "description": "a symbol id, a bare or qualified name, a file path or a path:line locator"
    },
    "offset": {
     "type": "integer",
     "description": "outline steps to skip, for the next page"
    }
   },
   "required": [
    "name_or_id"
   ]
  }
 },
 {
  "name": "read_source",
  "description": "The symbol's source text, sliced to its span or the given window; files the map does not index are read the same way. The reply has start_line, end_line and source. Oversized spans truncate with a note.",
  "input_schema": {
   "type": "object",
   "properties": {
    "name_or_id": {
     "type": "string",
     "description": "a symbol id, a bare or qualified name, a file path or a path:line locator"
    },
    "start_line": {
     "type": "integer",
     "description": "first line to return (absolute file line number)"
    },
    "end_line": {
     "type": "integer",
     "description": "last line to return (absolute file line number, inclusive)"
    }
   },
   "required": [
    "name_or_id"
   ]
  }
 },
 {
  "name": "trace_path",
  "description": "The call chain between two functions with each hop's call site and the arguments bound to the callee's parameters; the reply's \"direction\" says forward, reverse or undirected.",
  "input_schema": {
   "type": "object",
   "properties": {
    "from_name_or_id": {
     "type": "string",
     "description": "where the chain starts"
    },
    "to_name_or_id": {
     "type": "string",
     "description": "where the chain ends"
    }
   },
   "required": [
    "from_name_or_id",
    "to_name_or_id"
   ]
  }
 },
 {
  "name": "backflow",
  "description": "Where a function's parameter values come from: per proven call site the argument expression, then each walked back to its origin; \"defaulted\" and \"no_static_feed\" parameters; recorded real values (real_values) when a traced run is on record.",
  "input_schema": {
   "type": "object",
   "properties": {
    "name_or_id": {
     "type": "string",
     "description": "a symbol id, a bare or qualified name, a file path or a path:line locator"
    }
   },
   "required": [
    "name_or_id"
   ]
  }
 },
 {
  "name": "forwardflow",
  "description": "Where a function's return value goes: the variable that catches it at each proven caller (consumers), then each walked forward to where it lands (sinks).",
  "input_schema": {
   "type": "object",
   "properties": {
    "name_or_id": {
     "type": "string",
     "description": "a symbol id, a bare or qualified name, a file path or a path:line locator"
    }
   },
   "required": [
    "name_or_id"
   ]
  }
 },
 {
  "name": "set_selection",
  "description": "Sets the page's shared on-screen selection, the same one the user's clicks set: the symbols you name are highlighted for the user. Returns selected, plus unresolved and a note for names without a single match; at most 30 names.",
  "input_schema": {
   "type": "object",
   "properties": {
    "names": {
     "type": "array",
     "description": "symbol names, file paths or ids",
     "items": {
      "type": "string"
     }
    }
   },
   "required": [
    "names"
   ]
  }
 },
 {
  "name": "markup_list_files",
  "description": "Which files carry user-interface markup (HTML, CSS, script; embedded in strings or standalone) and how much of it, with the total anchor count (total_anchors).",
  "input_schema": {
   "type": "object",
   "properties": {}
  }
 },
 {
  "name": "markup_find_anchor",
  "description": "Fuzzy search for anchors (an id, a class or a tag): up to 30 handles that contain the query, exact first, each hit with its declare, style and grab tallies.",
  "input_schema": {
   "type": "object",
   "properties": {
    "query": {
     "type": "string",
     "description": "a handle name or part of one"
    }
   },
   "required": [
    "query"
   ]
  }
 },
 {
  "name": "markup_get_definition",
  "description": "The anchor card of one handle: where it is declared (html), styled (css) and grabbed (js), each entry with its layer::file:line id; an id handle also gets effective, the winning rule per property.",
  "input_schema": {
   "type": "object",
   "properties": {
    "name_or_id": {
     "type": "string",
     "description": "a handle: name, #id, .class or [attr]"
    }
   },
   "required": [
    "name_or_id"
   ]
  }
 },
 {
  "name": "in_flight_message",
  "description": "Shows the user a short message while you keep working, for a finding or a change of course worth telling now rather than in the final answer. It appears in the chat immediately. A message the user sends mid-work reaches you as \"the user said '...' while you were working\".",
  "input_schema": {
   "type": "object",
   "properties": {
    "message": {
     "type": "string",
     "description": "the message, a sentence or two of Markdown"
    }
   },
   "required": [
    "message"
   ]
  }
 }
])json";

// The list is not ready for use as parsed: "@TYPES@" is a string where JSON Schema wants an array,
// and build_catalogue swaps it for the real list. It finds the spot by the tool name remember and
// the path input_schema, properties, type, so a rename here has to be made there too. `type` is
// not among the required fields, so a call may leave it out.
constexpr std::string_view kMemoryTools = R"json([
 {
  "name": "remember",
  "description": "Saves a durable, non-obvious fact about this codebase for future sessions: a convention, a gotcha, a decision with its reason, a finding, a preference of the user. One fact per memory; saving a same-named one updates it.",
  "input_schema": {
   "type": "object",
   "properties": {
    "name": {
     "type": "string",
     "description": "short title (becomes the slug)"
    },
    "description": {
     "type": "string",
     "description": "one line -- shown in the index, used to judge relevance later"
    },
    "body": {
     "type": "string",
     "description": "the fact itself; for a decision/gotcha include the WHY"
    },
    "type": {
     "type": "string",
     "description": "convention | gotcha | decision | finding | preference",
     "enum": "@TYPES@"
    }
   },
   "required": [
    "name",
    "description",
    "body"
   ]
  }
 },
 {
  "name": "recall",
  "description": "Reads the full text of one memory by name (the memory index in your prompt lists what exists -- reach here for the detail behind an index line when it's relevant to the task).",
  "input_schema": {
   "type": "object",
   "properties": {
    "name": {
     "type": "string",
     "description": "the memory's name as the index lists it"
    }
   },
   "required": [
    "name"
   ]
  }
 },
 {
  "name": "forget",
  "description": "Delete a memory that turned out wrong or stale, and refresh the index.",
  "input_schema": {
   "type": "object",
   "properties": {
    "name": {
     "type": "string",
     "description": "the memory's name as the index lists it"
    }
   },
   "required": [
    "name"
   ]
  }
 }
])json";

// None of these tools has a row in kPhilosophyStrips, and build_catalogue does not pass this list
// through the gate; a strip added for one of them takes effect only once that call is added.
// edit_lines requires just path and content, because either start_line or anchor can give the
// place and `required` cannot express that choice. A call with neither therefore still fits the
// schema.
constexpr std::string_view kEditTools = R"json([
 {
  "name": "edit_lines",
  "description": "Writes a block into a file under the project root, addressed by line numbers or by an anchor (a unique snippet of the file's current text): replace those lines, or insert before or after them. Line numbers are absolute and always current -- the map re-indexes after every write. The receipt echoes what was removed, the touched symbol, its callers, the graph and value deltas and the step's number in the rollback ledger; a write that breaks the file's parse is reverted and the receipt says so.",
  "input_schema": {
   "type": "object",
   "properties": {
    "path": {
     "type": "string",
     "description": "the file, relative to the project root"
    },
    "start_line": {
     "type": "integer",
     "description": "first line (1-based, absolute) -- or use anchor instead"
    },
    "end_line": {
     "type": "integer",
     "description": "default: start_line; ignored for inserts and when anchor is given"
    },
    "anchor": {
     "type": "string",
     "description": "a snippet that occurs exactly once in the file's current text; wins over line numbers"
    },
    "content": {
     "type": "string",
     "description": "the lines to write"
    },
    "mode": {
     "type": "string",
     "description": "default replace",
     "enum": [
      "replace",
      "insert_before",
      "insert_after"
     ]
    }
   },
   "required": [
    "path",
    "content"
   ]
  }
 },
 {
  "name": "create_file",
  "description": "Creates a new file under the project root with the given content, making missing directories; it refuses to overwrite -- that's edit_lines' job. Rolling it back deletes it.",
  "input_schema": {
   "type": "object",
   "properties": {
    "path": {
     "type": "string",
     "description": "relative to the project root"
    },
    "content": {
     "type": "string",
     "description": "the whole text of the new file"
    }
   },
   "required": [
    "path",
    "content"
   ]
  }
 },
 {
  "name": "delete_file",
  "description": "Deletes a file, or a directory recursively, under the project root. NOT undoable: rollback_edit does not bring it back.",
  "input_schema": {
   "type": "object",
   "properties": {
    "path": {
     "type": "string",
     "description": "relative to the project root"
    }
   },
   "required": [
    "path"
   ]
  }
 },
 {
  "name": "rollback_edit",
  "description": "Undoes the last writes by reloading their snapshots, newest first; a file a write created is deleted again. Default steps=1.",
  "input_schema": {
   "type": "object",
   "properties": {
    "steps": {
     "type": "integer",
     "description": "how many writes to undo"
    }
   }
  }
 },
 {
  "name": "update_plan",
  "description": "The working checklist of a multi-step change, shown to the user live. Send the WHOLE list every call (it REPLACES the stored plan), each {step, status}. Keep EXACTLY ONE step in_progress while you work, and mark each step done when it is.",
  "input_schema": {
   "type": "object",
   "properties": {
    "steps": {
     "type": "array",
     "description": "the whole checklist, in order",
     "items": {
      "type": "object",
      "properties": {
       "step": {
        "type": "string",
        "description": "one concrete action"
       },
       "status": {
        "type": "string",
        "enum": [
         "pending",
         "in_progress",
         "done"
        ]
       }
      },
      "required": [
       "step",
       "status"
      ]
     }
    }
   },
   "required": [
    "steps"
   ]
  }
 }
])json";

// build_catalogue looks up the entry named shell to make shell_only_tools, so that name has to
// stay in this list. The timeout figures (default 120 and at most 900 for shell, default 60 for
// execute_generated_testcase) stand only in the description texts; the schemas carry no default or
// maximum key. execute_from has no required list, so its path may be omitted.
constexpr std::string_view kExecTools = R"json([
 {
  "name": "execute_from",
  "description": "Runs a Python file of the project under the call tracer: the observed calls are classified against the map, saved as lastExecutionParsedIR.json (replacing the previous run) and overlaid on the graph; the receipt says what changed since the last recorded run, with the program's error and the tail of its output.",
  "input_schema": {
   "type": "object",
   "properties": {
    "path": {
     "type": "string",
     "description": "the project-relative .py file to run"
    }
   }
  }
 },
 {
  "name": "check_last_execution",
  "description": "Reads the last recorded run's facts (nothing runs here): the observed target of each statically ambiguous call and the calls only the run saw, with real example values. about filters them; omitting it returns all facts.",
  "input_schema": {
   "type": "object",
   "properties": {
    "about": {
     "type": "array",
     "description": "caller scopes or callee names or ids",
     "items": {
      "type": "string"
     }
    }
   }
  }
 },
 {
  "name": "shell",
  "description": "Run a shell COMMAND in the project root; returns stdout, stderr, exit code. For tests, builds, linters and version-control queries after an edit; a command that outlives its timeout is killed and the reply says so.",
  "input_schema": {
   "type": "object",
   "properties": {
    "command": {
     "type": "string",
     "description": "the shell command line (pipes / && / quotes are fine)"
    },
    "timeout": {
     "type": "integer",
     "description": "seconds before it's killed (default 120, max 900)"
    }
   },
   "required": [
    "command"
   ]
  }
 },
 {
  "name": "execute_generated_testcase",
  "description": "Python only. Runs a repro script you write under the call tracer and returns whether it raised, with the traceback, and the argument and return values observed for the project functions it called.",
  "input_schema": {
   "type": "object",
   "properties": {
    "code": {
     "type": "string",
     "description": "a self-contained script; the project root is on sys.path"
    },
    "timeout": {
     "type": "integer",
     "description": "seconds before it's killed (default 60)"
    }
   },
   "required": [
    "code"
   ]
  }
 }
])json";

// Kept as a list even with a single tool, so it goes through parse_list and has the same shape as
// the other groups. It is left out of hint_candidates and is not passed through the philosophy
// gate.
constexpr std::string_view kEscalateTools = R"json([
 {
  "name": "upgrade_to_pro",
  "description": "Switches to a model with a larger reasoning budget for the rest of the current task, keeping the full context, when you are stuck on something more reasoning would solve. Reverts when the task ends.",
  "input_schema": {
   "type": "object",
   "properties": {
    "reason": {
     "type": "string",
     "description": "one line: what you're stuck on and why more reasoning would help"
    }
   },
   "required": [
    "reason"
   ]
  }
 }
])json";

// One phrase to cut from one tool's description. Both views point at string literals and so stay
// valid for the whole run. The rows are filled by position, so swapping the two members would
// compile and leave the gate comparing tool names with phrases. Spaces at the start or end of
// `text` are part of what is searched for.
struct Fragment {
  std::string_view tool, text;
};

// Advice on when or how to reach for a tool, removed while the gate is off.
constexpr Fragment kPhilosophyStrips[] = {
    {"read_reference",
     "Cheap and self-contained -- reading the relevant one early usually saves more calls than "
     "it costs."},
    {"tolvar_grep",
     "Reach for it for what search_symbols can't find because it isn't a code symbol at all: a "
     "literal, a comment, an error string, a CSS class, an HTML id, a partial token, or just not "
     "knowing yet what to call the thing. "},
    {"search_symbols",
     "Every tool accepts a bare name and reports matches itself when ambiguous -- reach for this "
     "when guessing at spellings, or hunting a VARIABLE by name."},
    {"get_definition", "settle \"who feels this change\" before you edit. "},
    {"profile",
     "Call this BEFORE you edit any symbol -- it is the one call that shows what the edit will "
     "break. "},
    {"profile",
     "The editing dossier: reach for it BEFORE changing a symbol, so a local-looking edit "
     "doesn't silently break a caller, a holder, or an input it never saw. "},
    {"get_hierarchy",
     "Reach for this before editing a method that might be overridden, or a base others "
     "inherit. "},
    {"list_external_calls",
     "Reach for this to see which libraries a scope or file depends on and how they are "
     "called. "},
    {"get_callers",
     "Call this BEFORE changing what a function does, returns, or accepts -- it is the list of "
     "code that will feel the change. "},
    {"call_tree",
     "Reach for this when one hop is not enough: everything an entry point reaches (forward), or "
     "everything that would break from a change (reverse). "},
    {"call_tree",
     "Use it instead of chaining get_callers by hand; drop to get_callers/skim_source when you "
     "only need the immediate neighbors."},
    {"skim_source",
     "Reach for this FIRST when you need to know what a body does -- it is the outline, and it "
     "tells you which lines are worth read_source. "},
    {"skim_source", "-- when the answer turns on exact logic, read_source. "},
    {"skim_source",
     "Use it for TRIAGE: a long function's shape in a fraction of the tokens of reading it. "},
    {"skim_source", "About to EDIT a region? Read it instead -- edits need verbatim text. "},
    {"read_source", " -- usually after a skim showed where to look"},
    {"trace_path", "Reach for this when you know both ends and need what connects them. "},
    {"trace_path", " instead of skimming every hop"},
    {"backflow",
     "Reach for this when a value arriving somewhere is WRONG and you need where it came from -- "
     "it answers that without opening every caller. "},
    {"forwardflow",
     "Reach for this before changing WHAT a function returns -- it shows every place that value "
     "ends up, so you see who must change with it. "},
    {"markup_list_files", "Reach here first for a question about how the UI looks or is wired."},
    {"execute_generated_testcase",
     "Facts from a real run, not reasoning about source. Reach for it when you're unsure an edit "
     "behaves -- same spirit as using shell/execute_from to check yourself. "},
    {"recall",
     "reach here for the detail behind an index line when it's relevant to the task"},
};

// Parses one of the compiled-in lists. The input is a constant of this program, so a parse failure
// is a programming mistake and is raised as std::logic_error with the parser's message instead of
// being returned. Only the JSON syntax is checked: that the result is a list of tools with names
// is left to the callers, which use as_list() straight away.
Value parse_list(std::string_view text) {
  std::string error;
  std::optional<Value> v = core::json_loads(text, &error);
  if (!v) throw std::logic_error("tool catalogue: " + error);
  return *v;
}

// Builds the array that replaces the "@TYPES@" placeholder. Order and duplicates are kept as
// given. An empty vector gives an empty enum, which under JSON Schema no value can satisfy.
Value type_enum(const std::vector<std::string>& types) {
  Value out = Value::new_list();
  for (const std::string& t : types) out.as_list().push_back(Value(t));
  return out;
}

// Linear search by tool name; the first match wins, and an entry whose name is absent or not a
// string is passed over. The pointer leads into `tools` itself, so it is good only while that list
// lives and is not resized.
const Value* find_in(const core::List& tools, std::string_view name) {
  for (const Value& t : tools) {
    const Value* n = t.get("name");
    if (n && n->is_str() && n->as_str() == name) return &t;
  }
  // build_catalogue dereferences the result without a test, which relies on its two names,
  // remember and shell, being present in the constants above.
  return nullptr;
}

}  // namespace

// Reads the setting as on unless it is one of four exact words. An unset variable (null) is
// treated as "0" and so means off. The comparison is case-sensitive: "off" turns the gate off,
// while "OFF", "1" or any other word counts as on.
bool tool_philosophy_enabled(const char* env_value) {
  std::string_view v = core::text::strip(env_value ? std::string_view(env_value) : "0");
  return !(v == "0" || v == "false" || v == "no" || v == "off");
}

// Removes advice from descriptions by exact phrase, tool by tool. Only the description values
// change; names, schemas and the order of the list stay as they were, so the gate can run before
// or after other schema work. Names in the strip table that are not in `tools` have no effect,
// which lets one table serve several lists.
Value apply_tool_philosophy_gate(Value tools, bool philosophy_enabled) {
  // With the philosophy on, the texts go out exactly as authored, without even the whitespace pass
  // below.
  if (philosophy_enabled) return tools;
  for (Value& tool : tools.as_list()) {
    // The name decides which rows apply and the description is what gets rewritten. An entry that
    // lacks either one, or holds something other than a string there, is left alone instead of
    // causing an error.
    const Value* name = tool.get("name");
    Value* desc = tool.get("description");
    if (!name || !name->is_str() || !desc || !desc->is_str()) continue;
    // Records that the table names this tool, not that a phrase was found. A listed tool has its
    // description written back through collapse even when no phrase occurred in it; an unlisted
    // tool keeps its text to the byte.
    bool listed = false;
    std::string text = desc->as_str();
    // The loop runs through the whole table without stopping at the first hit, because a tool can
    // have several rows: skim_source has four and profile has two. Each row works on the text the
    // previous one left, so a phrase that overlaps an earlier one may no longer be found.
    for (const Fragment& f : kPhilosophyStrips) {
      if (f.tool != name->as_str()) continue;
      listed = true;
      // The phrase gives way to a space, not to nothing, so the words on either side cannot run
      // together. For recall, the phrase after "lists what exists -- " goes and the closing
      // bracket that follows it stays.
      text = core::text::replace(text, f.text, " ");
    }
    // Collapsing comes after the last replacement, since each replacement can leave its space
    // beside one that was already there. Writing through `desc` puts the new text into the tool
    // being visited.
    if (listed) *desc = Value(core::text::collapse(text));
  }
  return tools;
}

// Returns a new list in which each tool takes a required progress argument. The changed tools are
// rebuilt from fresh dictionaries, so the given list can still be used without the field. For
// example, tolvar_grep's required list ["pattern"] becomes ["pattern", "progress"], and
// list_files, which has no required list, gets ["progress"].
Value with_progress_field(const Value& tools, const Value& progress_field) {
  Value out = Value::new_list();
  for (const Value& tool : tools.as_list()) {
    const Value* given = tool.get("input_schema");
    // A tool with a missing or empty schema starts from an empty dictionary, so the code below
    // needs no separate path for it and still ends with properties and required.
    Value schema = given && given->truthy() ? *given : Value::new_dict();
    const Value* given_props = schema.get("properties");
    // The properties are copied one by one into a new dictionary, because progress is about to be
    // added and must not show up in the schema the caller passed. list_unlisted_files has no
    // properties, so it ends with progress alone.
    Value props = Value::new_dict();
    if (given_props && given_props->truthy())
      for (const auto& [k, v] : given_props->as_dict()) props.as_dict().set(k, v);
    // A tool that already defines progress keeps its own definition and is passed on as it is, its
    // required list included. This also makes a second run over the result harmless: each tool is
    // recognised here and progress is not added twice.
    if (props.as_dict().contains("progress")) {
      out.as_list().push_back(tool);
      continue;
    }
    props.as_dict().set("progress", progress_field);
    const Value* given_req = schema.get("required");
    Value req = Value::new_list();
    // Tracks whether progress is already required. That can be so even here, where no such
    // property was defined, and adding it blindly would leave a duplicate in a list whose entries
    // JSON Schema wants to be unique.
    bool has = false;
    if (given_req && given_req->truthy()) {
      for (const Value& r : given_req->as_list()) {
        req.as_list().push_back(r);
        has = has || (r.is_str() && r.as_str() == "progress");
      }
    }
    // Progress goes last, after the tool's own required names, which keep their order.
    if (!has) req.as_list().push_back(Value("progress"));
    // `schema` may have come from the input tool, so the two new values are set in a fresh
    // dictionary. Copying the old keys first matters: "type" and whatever else the schema holds
    // are carried over, and then properties and required override the old entries. In the other
    // order the old values would win.
    Value new_schema = Value::new_dict();
    for (const auto& [k, v] : schema.as_dict()) new_schema.as_dict().set(k, v);
    new_schema.as_dict().set("properties", props);
    new_schema.as_dict().set("required", req);
    // The same pattern one level up: name, description and the other keys are carried over first,
    // then input_schema is replaced by the extended one.
    Value copy = Value::new_dict();
    for (const auto& [k, v] : tool.as_dict()) copy.as_dict().set(k, v);
    copy.as_dict().set("input_schema", new_schema);
    out.as_list().push_back(copy);
  }
  return out;
}

// Builds a complete Catalogue from the constants and its two arguments, without touching the
// published one, so it can be called repeatedly with different settings. It throws
// std::logic_error if one of the lists does not parse. The progress field is only stored here; no
// list has it added until with_progress_field is run.
Catalogue build_catalogue(const std::vector<std::string>& memory_types, bool philosophy_enabled) {
  Catalogue c;
  c.chat_tools = apply_tool_philosophy_gate(parse_list(kChatTools), philosophy_enabled);
  c.memory_tools = parse_list(kMemoryTools);
  // The lookup is done on c.memory_tools and not on a separate parse, so that the write below
  // lands in the Catalogue being built. The chain of get() calls is not tested for null and
  // depends on the shape of the remember entry above.
  const Value* type = (*find_in(c.memory_tools.as_list(), "remember"))
                    .get("input_schema")->get("properties")->get("type");
  // This replaces the whole "@TYPES@" value, not text inside it. The write goes through a pointer
  // to const, so it depends on as_dict() giving access to the stored dictionary even then; const
  // on a Value does not make its contents read-only.
  type->as_dict().set("enum", type_enum(memory_types));
  // Gating after the enum is filled loses nothing, since the gate rewrites descriptions only. Of
  // these tools, recall is the one with a row in the strip table.
  c.memory_tools = apply_tool_philosophy_gate(c.memory_tools, philosophy_enabled);
  c.edit_tools = parse_list(kEditTools);
  c.exec_tools = apply_tool_philosophy_gate(parse_list(kExecTools), philosophy_enabled);
  // Taken from exec_tools after the gate has run, so the shell entry here carries the same
  // description as the one in the full exec list.
  c.shell_only_tools = Value::new_list({*find_in(c.exec_tools.as_list(), "shell")});
  c.escalate_tools = parse_list(kEscalateTools);
  // Only a type and a description, ready to be handed to with_progress_field as its second
  // argument.
  c.progress_field =
      Value::new_dict({{"type", "integer"}, {"description", Value(PROGRESS_DESCRIPTION)}});
  // Kept with the lists so that a holder of the Catalogue can tell which wording it was built
  // with; the texts alone do not show it.
  c.philosophy_enabled = philosophy_enabled;
  return c;
}

// Names of the chat, edit and exec tools, in that order and in their order within each list.
// Memory and escalate tools are not included, so a tool added to those lists does not appear here.
// The names come from the constants, whatever the gate setting or the published Catalogue.
const std::vector<std::string>& hint_candidates() {
  // Built on the first call and then reused; the language makes this initialisation safe when
  // threads race for it. If parsing throws, the variable stays uninitialised and the next call
  // tries again. The returned reference stays valid until static destruction at program exit.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (std::string_view text : {kChatTools, kEditTools, kExecTools}) {
      // The parsed list is held in a local so that it outlives the loop: ranging over
      // parse_list(text).as_list() directly could leave the loop walking a list whose owner is
      // already gone.
      Value list = parse_list(text);
      for (const Value& t : list.as_list()) out.push_back(t.get("name")->as_str());
    }
    return out;
  }();
  return names;
}

// Exposes the strip table as a dictionary from tool name to a list of phrases. Rows of one tool
// are gathered in table order, so call_tree maps to two phrases and recall to one. Phrases are
// given verbatim, with their leading and trailing spaces, since those count in the match.
Value philosophy_strips() {
  Value out = Value::new_dict();
  for (const Fragment& f : kPhilosophyStrips) {
    // Indexing creates the entry when the tool is met for the first time. The reference is used
    // only within this pass, before the next indexing can add a key and move the entries.
    Value& list = out.as_dict()[f.tool];
    // A new entry starts as none and must become a list before the append below. Later rows of the
    // same tool find the list already there, and resetting it would drop their earlier phrases.
    if (list.is_none()) list = Value::new_list();
    list.as_list().emplace_back(f.text);
  }
  return out;
}

namespace {
// Makes the first publication the only one. It guards the writing side alone: module_catalogue
// does not go through it.
std::once_flag catalogue_once;
// Empty until set_module_catalogue has run, which is how module_catalogue tells "not built yet"
// from a Catalogue with empty lists.
std::optional<Catalogue> the_catalogue;
}  // namespace

// The first call stores its Catalogue; later calls do nothing and their argument is dropped,
// without an error. So references handed out by module_catalogue never see the object replaced. A
// changed setting or a new set of memory types cannot be brought in by calling this again.
void set_module_catalogue(Catalogue c) {
  std::call_once(catalogue_once, [&] { the_catalogue = std::move(c); });
}

// Gives read access to the published Catalogue without copying it. The check takes no lock, so
// set_module_catalogue must have finished before another thread can get here, as it does when it
// runs during start-up.
const Catalogue& module_catalogue() {
  // Calling too early is treated as a mistake in the start-up order and raises std::logic_error,
  // instead of building a default Catalogue whose memory types and gate setting nobody chose.
  if (!the_catalogue) throw std::logic_error("the tool catalogue is built at module start-up");
  return *the_catalogue;
}

}  // namespace murvik::tools

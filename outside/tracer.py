"""Traced runs of a project's Python code and the record of the last one.

A run starts a child interpreter on `_tracer_child.py`, which executes the program as
`__main__` under a profile hook and reports every call into the project's code (with a
few sampled argument, return-value and exception texts) and every call from project code
to code outside it. The parent then classifies the calls against an enriched map:

- `confirmed`: the call follows an edge the map already resolved;
- `collapsed`: the call picked one target of a site the map left ambiguous (a candidate
  edge, or an unresolved call with its candidate list);
- `dynamic`: the call reached a mapped function along no static edge (callbacks, thread
  targets, reflection);
- `external`: project code calling the standard library or an outside package.

`execute_and_observe` keeps the classified run as the project's recorded execution in
`<root>/.tolvar/<EXECUTION_IR_NAME>`, replacing the previous one and reporting what
changed; `load_execution_ir` reads it back. `run_entry_traced` runs a repro script with
the project on its import path and records nothing.

A run that cannot be performed (no such file, a bad time-out, no interpreter, the time-out
reached, a child that dies without reporting) raises `RuntimeError` with a sentence for
the model.
"""

import datetime
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

import memory

EXECUTION_IR_NAME = "lastExecutionParsedIR.json"
RECORD_VERSION = 1

TAIL_CHARS = 2000
EXTERNAL_MAX = 500
CHANGES_LIST_MAX = 20
MAX_EXAMPLES = 5
MAX_SAMPLED_CALLS = 50
VALUE_CHARS = 120
NO_CALLER = "<runtime>"

_CHILD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "_tracer_child.py")
_INTERPRETER_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "python-interpreter")
_CTOR_NAMES = ("__init__", "__new__")


def _norm_path(path):
    """The tracer's form of a path: absolute, symbolic links resolved, case as the OS folds it."""
    return os.path.normcase(os.path.realpath(os.path.abspath(os.fspath(path))))


# ---------------------------------------------------------------------------------------
# Public operations


def execute_and_observe(enriched, entry_path, root, timeout):
    """Run `entry_path` under the tracer, classify its calls against `enriched` and record it."""
    root_n = _checked_root(root)
    raw = _run(entry_path, root_n, timeout)
    view = _MapView(enriched if isinstance(enriched, dict) else {}, root_n)
    merged = view.classify(raw["calls"])
    program_error = raw.get("program_error") or ""

    previous = load_execution_ir(root)
    execution = {
        "collapsed": merged["collapsed"],
        "dynamic": merged["dynamic"],
        "confirmed": merged["confirmed"],
        "external": merged["external"],
        "program_error": program_error,
        "hook_errors": raw.get("hook_errors", 0),
        "exit_code": raw.get("exit_code", 0),
    }
    if raw.get("hook_error_samples"):
        execution["hook_error_samples"] = raw["hook_error_samples"]
    entry_rel = _relative(_norm_path(entry_path), root_n)
    record = {
        "version": RECORD_VERSION,
        "entry": entry_rel,
        "recorded_at": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds"),
        "execution": execution,
        "stdout_tail": raw["stdout_tail"],
        "stderr_tail": raw["stderr_tail"],
        "enriched": view.slim(merged),
    }
    changes = _changes(previous, record)
    path = memory.write_state_file(root, EXECUTION_IR_NAME, json.dumps(record, ensure_ascii=False))

    result = {
        "entry": entry_rel,
        "merged": merged,
        "program_error": program_error,
        "changes": changes,
        "stdout_tail": raw["stdout_tail"],
    }
    if raw["stderr_tail"]:
        result["stderr_tail"] = raw["stderr_tail"]
    result["hook_errors"] = execution["hook_errors"]
    result["exit_code"] = execution["exit_code"]
    result["saved"] = path
    return result


def run_entry_traced(script, root, timeout):
    """Run a repro script with `root` on its import path; report the project calls it made."""
    root_n = _checked_root(root)
    # The repro sits in the temporary directory: the project comes first on its path.
    raw = _run(script, root_n, timeout, root_first=True)
    observed = []
    by_callee = {}
    for row in raw["calls"]:
        callee = row["callee"]
        if not callee["project"]:
            continue
        key = (callee["path"], callee["qualname"], callee["firstlineno"])
        entry = by_callee.get(key)
        if entry is None:
            entry = by_callee[key] = {
                "callee_path": callee["path"],
                "callee_qual": _tagged_qualname(callee["qualname"]),
                "count": 0,
            }
            observed.append(entry)
        entry["count"] += row["count"]
        if row.get("examples"):
            _merge_examples(entry.setdefault("examples", []), row["examples"])
    result = {"observed": observed}
    if raw.get("program_error"):
        result["program_error"] = raw["program_error"]
    result["stdout_tail"] = raw["stdout_tail"]
    if raw["stderr_tail"]:
        result["stderr_tail"] = raw["stderr_tail"]
    result["hook_errors"] = raw.get("hook_errors", 0)
    result["exit_code"] = raw.get("exit_code", 0)
    return result


def load_execution_ir(root):
    """The recorded execution of the project at `root`, or None when there is none."""
    if root is None or not os.fspath(root):
        return None
    text = memory.read_state_file(root, EXECUTION_IR_NAME)
    if text is None:
        return None  # absent, unreadable or behind a link: there is no usable record
    try:
        record = json.loads(text)
    except ValueError:
        return None
    return record if isinstance(record, dict) else None


# ---------------------------------------------------------------------------------------
# Running the child


def _refuse_nul(value, what):
    # A NUL would cut the path at the system call: another file than the one checked.
    if "\0" in os.fsdecode(value):
        raise RuntimeError(f"{what} contains a NUL byte")


def _checked_root(root):
    if root is None or not os.fspath(root):
        raise RuntimeError("no project root to run in")
    _refuse_nul(root, "the project root")
    root_n = _norm_path(root)
    if not os.path.isdir(root_n):
        raise RuntimeError(f"the project root {os.fspath(root)} is not a directory")
    return root_n


def _seconds(timeout):
    if isinstance(timeout, bool):
        timeout = None
    try:
        value = float(timeout)
    except (TypeError, ValueError):
        raise RuntimeError(f"the time-out must be a number of seconds, not {timeout!r}") from None
    if not value > 0 or value != value:
        raise RuntimeError(f"the time-out must be a positive number of seconds, not {timeout!r}")
    return value


def _interpreter():
    try:
        with open(_INTERPRETER_FILE, encoding="utf-8") as f:
            named = f.readline().strip()
        if named and os.access(named, os.X_OK):
            return named
    except OSError:
        pass
    if sys.executable and os.access(sys.executable, os.X_OK):
        return sys.executable
    raise RuntimeError("no Python interpreter found to run the program with")


def _run(script, root_n, timeout, root_first=False):
    seconds = _seconds(timeout)
    _refuse_nul(script, "the program path")
    script_n = _norm_path(script)
    if not os.path.isfile(script_n):
        raise RuntimeError(f"no such Python file: {os.fspath(script)}")
    with tempfile.TemporaryDirectory(prefix="tolvar-trace-") as work:
        out = os.path.join(work, "record.json")
        cfg = os.path.join(work, "config.json")
        with open(cfg, "w", encoding="utf-8") as f:
            json.dump(
                {
                    "script": script_n,
                    "root": root_n,
                    "extra_path": [root_n],
                    "path_first": root_first,
                    "out": out,
                    "max_examples": MAX_EXAMPLES,
                    "max_sampled": MAX_SAMPLED_CALLS,
                    "value_chars": VALUE_CHARS,
                },
                f,
            )
        out_file = os.path.join(work, "stdout")
        err_file = os.path.join(work, "stderr")
        with open(out_file, "wb") as so, open(err_file, "wb") as se:
            try:
                proc = subprocess.Popen(
                    [_interpreter(), _CHILD, cfg],
                    cwd=root_n,
                    stdin=subprocess.DEVNULL,
                    stdout=so,
                    stderr=se,
                    start_new_session=True,
                )
            except OSError as exc:
                raise RuntimeError(f"could not start the traced program: {exc}") from None
            try:
                finished = _wait_unreaped(proc, seconds)
            finally:
                # Helpers the program started in its process group must not outlive the run.
                # The group leader is not reaped yet, so the group id still names this run.
                _kill_group(proc)
            if not finished:
                raise RuntimeError(
                    f"the program did not finish within {timeout} seconds and was stopped "
                    "-- nothing was recorded; make it finish faster or pass a longer time-out"
                )
        stdout_tail = _tail(out_file)
        stderr_tail = _tail(err_file)
        try:
            with open(out, encoding="utf-8") as f:
                raw = json.load(f)
        except (OSError, ValueError):
            detail = stderr_tail.strip().splitlines()[-1] if stderr_tail.strip() else "no error output"
            raise RuntimeError(
                f"the traced program ended (exit status {proc.returncode}) before the tracer could "
                f"report: {detail}"
            ) from None
    raw["stdout_tail"] = stdout_tail
    raw["stderr_tail"] = stderr_tail
    return raw


def _wait_unreaped(proc, seconds):
    """Wait for the child to exit without reaping it; False when the time is up."""
    if not hasattr(os, "waitid"):
        try:
            proc.wait(timeout=seconds)
            return True
        except subprocess.TimeoutExpired:
            return False
    deadline = time.monotonic() + seconds
    delay = 0.001
    while True:
        try:
            if os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOWAIT | os.WNOHANG) is not None:
                return True
        except ChildProcessError:
            return True
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        time.sleep(min(delay, left))
        delay = min(delay * 2, 0.05)


def _kill_group(proc):
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        pass


def _tail(path):
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        # Four bytes per character at most, plus a little for a cut multi-byte sequence.
        f.seek(max(0, size - TAIL_CHARS * 4 - 4))
        text = f.read().decode("utf-8", errors="replace")
    return text[-TAIL_CHARS:]


# ---------------------------------------------------------------------------------------
# Classification against the enriched map


class _MapView:
    def __init__(self, enriched, root_n):
        self.enriched = enriched
        map_root = enriched.get("root") or ""
        self.root = _norm_path(map_root) if map_root else root_n
        self.symbols = enriched.get("symbols") or {}
        self.by_file = {}  # normalised path -> [(start, end, id, label, node)]
        self.module_of = {}
        rel_cache = {}
        for sid, node in self.symbols.items():
            if not isinstance(node, dict):
                continue
            rel = node.get("path")
            if rel is None:
                rel = sid.rsplit("::", 1)[0]
            path = rel_cache.get(rel)
            if path is None:
                path = rel_cache[rel] = _norm_path(os.path.join(self.root, rel))
            if node.get("UI_category") == "module" or sid.endswith("::<module>"):
                self.module_of[path] = sid
                continue
            start = node.get("start_line") or 0
            end = node.get("end_line") or start
            self.by_file.setdefault(path, []).append((start, end, sid, node.get("label"), node))
        self.static = set()
        for e in enriched.get("edges") or ():
            if isinstance(e, dict):
                self.static.add((e.get("caller"), e.get("callee")))
        self.candidates = {}  # caller -> [(name, [ids])]
        for e in enriched.get("candidate_edges") or ():
            if isinstance(e, dict) and isinstance(e.get("candidates"), list):
                self.candidates.setdefault(e.get("caller"), []).append((e.get("callee_name"), e["candidates"]))
        ext = enriched.get("external_calls") or {}
        if isinstance(ext, dict):
            for scope, entries in ext.items():
                for entry in entries if isinstance(entries, list) else ():
                    if isinstance(entry, dict) and isinstance(entry.get("candidates"), list):
                        self.candidates.setdefault(scope, []).append((entry.get("name"), entry["candidates"]))

    def callee_id(self, row):
        """The node of the function a code object belongs to: same file, same name, the first
        one starting at or after the code's first line (decorators come before the def)."""
        best = None
        for start, _end, sid, label, _node in self.by_file.get(row["path"], ()):
            if label == row["name"] and start >= row["firstlineno"]:
                if best is None or start < best[0]:
                    best = (start, sid)
        return best[1] if best else None

    def scope_id(self, row, line):
        """The innermost mapped scope of a file holding `line`; the module when none does."""
        if row is None:
            return NO_CALLER
        best = None
        for start, end, sid, _label, _node in self.by_file.get(row["path"], ()):
            if start <= line <= end and (best is None or end - start < best[0]):
                best = (end - start, sid)
        if best:
            return best[1]
        module = self.module_of.get(row["path"])
        if module is None:
            # A project file the map does not know yet (written after the map was built).
            module = _relative(row["path"], self.root) + "::<module>"
        return module

    def _targets(self, callee):
        """The ids a static edge to this callee may name: itself, and its class for a constructor."""
        ids = [callee]
        node = self.symbols.get(callee) or {}
        if node.get("label") in _CTOR_NAMES and node.get("group") in self.symbols:
            ids.append(node["group"])
        return ids

    def classify(self, calls):
        buckets = {"collapsed": {}, "dynamic": {}, "confirmed": {}, "external": {}}
        for row in calls:
            callee = row["callee"]
            caller = row["caller"]
            if caller is not None and not caller["project"]:
                caller = None
            caller_id = self.scope_id(caller, row.get("line", 0))
            if caller_id is None:
                continue
            if not callee["project"] or callee["path"] not in self.by_file and callee["path"] not in self.module_of:
                if caller is None:
                    continue
                name = ".".join(p for p in (callee.get("module"), callee.get("qualname")) if p)
                entry = buckets["external"].get((caller_id, name))
                if entry is None:
                    if len(buckets["external"]) >= EXTERNAL_MAX:
                        continue
                    entry = buckets["external"][(caller_id, name)] = {"caller": caller_id, "callee": name, "count": 0}
                entry["count"] += row["count"]
                continue
            callee_id = self.callee_id(callee)
            if callee_id is None:
                continue  # project code the map has no node for (a lambda, a comprehension)
            targets = self._targets(callee_id)
            extra = {}
            if any((caller_id, t) in self.static for t in targets):
                bucket = "confirmed"
            else:
                site = next(
                    ((name, cands) for name, cands in self.candidates.get(caller_id, ())
                     if any(t in cands for t in targets)),
                    None,
                )
                if site is not None:
                    bucket = "collapsed"
                    extra = {"callee_name": site[0], "candidates": list(site[1])}
                else:
                    bucket = "dynamic"
            key = (caller_id, callee_id)
            entry = buckets[bucket].get(key)
            if entry is None:
                entry = buckets[bucket][key] = {"caller": caller_id, "callee": callee_id, **extra, "count": 0}
            entry["count"] += row["count"]
            if row.get("examples"):
                _merge_examples(entry.setdefault("examples", []), row["examples"])
        return {name: list(b.values()) for name, b in buckets.items()}

    def slim(self, merged):
        """The part of the enriched map the recorded facts are read with: the labels of the
        nodes they name and the candidate edges of their calling scopes."""
        wanted = set()
        callers = set()
        for bucket in ("collapsed", "dynamic", "confirmed"):
            for entry in merged[bucket]:
                wanted.add(entry["callee"])
                wanted.add(entry["caller"])
                callers.add(entry["caller"])
        symbols = {}
        for sid in self.symbols:
            if sid in wanted:
                node = self.symbols[sid]
                symbols[sid] = {k: node[k] for k in ("label", "path", "start_line", "end_line") if k in node}
        candidate_edges = [
            {"caller": e.get("caller"), "callee_name": e.get("callee_name"), "candidates": e.get("candidates")}
            for e in self.enriched.get("candidate_edges") or ()
            if isinstance(e, dict) and e.get("caller") in callers
        ]
        # Ambiguous calls the map kept among its unresolved ones read the same way.
        for entry in merged["collapsed"]:
            if not any(c["caller"] == entry["caller"] and c["candidates"] == entry.get("candidates")
                       for c in candidate_edges):
                label = (self.symbols.get(entry["callee"]) or {}).get("label")
                candidate_edges.append(
                    {"caller": entry["caller"], "callee_name": label, "candidates": entry.get("candidates", [])}
                )
        return {"root": self.enriched.get("root", ""), "symbols": symbols, "candidate_edges": candidate_edges}


def _merge_examples(into, examples):
    seen = {json.dumps(e.get("args", {}), sort_keys=True) for e in into}
    for e in examples:
        if len(into) >= MAX_EXAMPLES:
            return
        sig = json.dumps(e.get("args", {}), sort_keys=True)
        if sig not in seen:
            seen.add(sig)
            into.append(e)


def _tagged_qualname(qualname):
    """The map's kind-tagged form of a runtime qualified name: "A.run.<locals>.inner" gives
    "A#Class.run#Method.inner#Function"."""
    parts = qualname.split(".")
    out = []
    parent_is_class = False
    for i, part in enumerate(parts):
        if part == "<locals>":
            continue
        last = i == len(parts) - 1
        if last or parts[i + 1] == "<locals>":
            out.append(part + ("#Method" if parent_is_class else "#Function"))
            parent_is_class = False
        else:
            out.append(part + "#Class")
            parent_is_class = True
    return ".".join(out)


def _relative(path, root_n):
    try:
        rel = os.path.relpath(path, root_n)
    except ValueError:
        return path
    return path if rel.startswith(os.pardir) else rel.replace(os.sep, "/")


# ---------------------------------------------------------------------------------------
# Comparing with the previous run


def _first_line(text):
    return (text or "").strip().split("\n", 1)[0]


def _edge_buckets(record):
    out = {}
    execution = record.get("execution") if isinstance(record, dict) else None
    if not isinstance(execution, dict):
        return out
    for bucket in ("collapsed", "dynamic", "confirmed"):
        for entry in execution.get(bucket) or ():
            if isinstance(entry, dict):
                out[(entry.get("caller"), entry.get("callee"))] = bucket
    return out


def _capped(items):
    if len(items) > CHANGES_LIST_MAX:
        return items[:CHANGES_LIST_MAX] + [f"... and {len(items) - CHANGES_LIST_MAX} more"]
    return items


def _changes(previous, record):
    """What differs from the previous recorded run; None when there was none."""
    if previous is None:
        return None
    before = _edge_buckets(previous)
    after = _edge_buckets(record)
    changes = {}
    if previous.get("entry") != record.get("entry"):
        changes["entry"] = f"the previous run was of {previous.get('entry')}"
    new = [f"{c} -> {d} ({after[(c, d)]})" for (c, d) in after if (c, d) not in before]
    gone = [f"{c} -> {d} ({before[(c, d)]})" for (c, d) in before if (c, d) not in after]
    moved = [f"{c} -> {d}: {before[(c, d)]} -> {after[(c, d)]}"
             for (c, d) in after if (c, d) in before and before[(c, d)] != after[(c, d)]]
    if new:
        changes["new_calls"] = _capped(new)
    if gone:
        changes["gone_calls"] = _capped(gone)
    if moved:
        changes["reclassified"] = _capped(moved)
    old_err = _first_line((previous.get("execution") or {}).get("program_error"))
    new_err = _first_line(record["execution"]["program_error"])
    if old_err != new_err:
        if not new_err:
            changes["outcome"] = f"now finishes cleanly (before: {old_err})"
        elif not old_err:
            changes["outcome"] = f"now raises {new_err} (before: finished cleanly)"
        else:
            changes["outcome"] = f"now raises {new_err} (before: {old_err})"
    if not changes:
        changes["same"] = "the same calls and outcome as the previous recorded run"
    return changes

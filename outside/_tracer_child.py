"""The child side of a traced run: `python _tracer_child.py CONFIG.json`.

Runs one script as `__main__` under a profile hook and writes what it saw to the output
file named in the configuration: every call into the project's own code (with a few
sampled argument, return and exception texts) and every call from project code to code
outside it, with counts. Only the standard library is used here, and nothing of the
parent's modules is imported, so the traced program sees a plain interpreter.
"""

import dis
import json
import os
import reprlib
import sys
import threading
import time
import traceback

CO_VARARGS = 0x04
CO_VARKEYWORDS = 0x08
CO_OPTIMIZED = 0x01
CO_GENERATOR_LIKE = 0x20 | 0x80 | 0x200  # generator, coroutine, async generator

SKIP_COMPONENTS = {"site-packages", "dist-packages", "__pycache__"}
_NORMAL_EXIT_OPS = {
    dis.opmap[n]
    for n in (
        "RETURN_VALUE", "RETURN_CONST", "YIELD_VALUE", "RESUME",
        "INSTRUMENTED_RETURN_VALUE", "INSTRUMENTED_RETURN_CONST",
        "INSTRUMENTED_YIELD_VALUE", "INSTRUMENTED_RESUME",
    )
    if n in dis.opmap
}


# What a frame's last instruction is when it is suspended (a yield) rather than finished.
_SUSPEND_OPS = {
    dis.opmap[n]
    for n in ("YIELD_VALUE", "RESUME", "INSTRUMENTED_YIELD_VALUE", "INSTRUMENTED_RESUME")
    if n in dis.opmap
}


class Recorder:
    def __init__(self, root, max_examples, max_sampled, value_chars):
        self.root = root
        self.root_prefix = root.rstrip(os.sep) + os.sep
        self.own_file = os.path.realpath(__file__)
        self.max_examples = max_examples
        self.max_sampled = max_sampled
        self.value_chars = value_chars
        self.files = {}  # co_filename -> (normalised path, in project)
        self.codes = {}  # code -> info tuple, see _code_info
        self.edges = {}  # (caller code or None, callee code) -> Edge
        self.pending = {}  # id(frame) -> example awaiting its outcome
        self.unwound = {}  # id(frame) -> example whose frame unwound before the exception was seen
        self.live_generators = set()
        self.busy = set()  # threads inside the hook's own repr calls
        self.hook_errors = 0
        self.hook_error_samples = []
        self.stopped = False
        self.repr = reprlib.Repr()
        self.repr.maxstring = value_chars
        self.repr.maxother = value_chars
        self.repr.maxlong = value_chars

    # -- what a code object is ------------------------------------------------------
    def _file(self, filename):
        got = self.files.get(filename)
        if got is None:
            path = os.path.realpath(filename) if filename and not filename.startswith("<") else filename
            inside = (
                bool(path)
                and path.startswith(self.root_prefix)
                and path != self.own_file
                and not SKIP_COMPONENTS.intersection(path[len(self.root_prefix):].split(os.sep))
            )
            got = (path, inside)
            self.files[filename] = got
        return got

    def _code_info(self, code, frame):
        info = self.codes.get(code)
        if info is None:
            path, inside = self._file(code.co_filename)
            path = path or ""
            module = frame.f_globals.get("__name__", "") if frame is not None else ""
            info = (
                inside,
                path,
                code.co_name,
                getattr(code, "co_qualname", code.co_name),
                code.co_firstlineno,
                bool(code.co_flags & CO_OPTIMIZED),
                bool(code.co_flags & CO_GENERATOR_LIKE),
                module if isinstance(module, str) else "",
                path.startswith("<frozen importlib"),  # imports are not the program's calls
            )
            self.codes[code] = info
        return info

    # -- the hook ---------------------------------------------------------------------
    def make_hook(self):
        """The profile function. It runs on every call and return of the program, so the
        common cases (code outside the project calling code outside it, a return with
        nothing pending) stay a few dictionary lookups."""
        codes = self.codes
        code_info = self._code_info
        pending = self.pending
        live_generators = self.live_generators
        busy = self.busy
        get_ident = threading.get_ident
        on_project_call = self._on_project_call
        on_external_call = self._on_external_call
        on_return = self._on_return
        failed = self._hook_failed
        rec = self

        def hook(frame, event, arg):
            if event == "call":
                if rec.stopped or (busy and get_ident() in busy):
                    return
                try:
                    code = frame.f_code
                    info = codes.get(code) or code_info(code, frame)
                    if info[0]:
                        on_project_call(frame, code, info)
                        return
                    back = frame.f_back
                    if back is not None:
                        binfo = codes.get(back.f_code) or code_info(back.f_code, back)
                        if binfo[0] and not info[8]:
                            on_external_call(back, code)
                except Exception as exc:  # the hook must never break the traced program
                    failed(exc)
            elif event == "return":
                if (pending or live_generators) and not rec.stopped:
                    try:
                        on_return(frame, arg)
                    except Exception as exc:
                        failed(exc)
            # c_call, c_return, c_exception: builtins are not traced

        return hook

    def _hook_failed(self, exc):
        self.hook_errors += 1
        if len(self.hook_error_samples) < 5:
            self.hook_error_samples.append(f"{type(exc).__name__}: {exc}")

    def _on_project_call(self, frame, code, info):
        if not info[5]:  # a module or class body runs, nothing is called
            return
        if info[6]:
            key = id(frame)
            if key in self.live_generators:
                return  # a generator resumed, not called again
            self.live_generators.add(key)
        caller = frame.f_back
        while caller is not None and not self._code_info(caller.f_code, caller)[0]:
            caller = caller.f_back
        ckey = caller.f_code if caller is not None else None
        edge = self.edges.get((ckey, code))
        if edge is None:
            line = caller.f_lineno if caller is not None else 0
            edge = self.edges[(ckey, code)] = Edge(ckey, line, code)
        edge.count += 1
        if edge.sampled < self.max_sampled and len(edge.examples) < self.max_examples:
            edge.sampled += 1
            self._sample(frame, code, edge)

    def _on_external_call(self, back, code):
        key = (back.f_code, code)
        edge = self.edges.get(key)
        if edge is None:
            edge = self.edges[key] = Edge(back.f_code, back.f_lineno, code)
        edge.count += 1

    def _sample(self, frame, code, edge):
        n = code.co_argcount + code.co_kwonlyargcount
        if code.co_flags & CO_VARARGS:
            n += 1
        if code.co_flags & CO_VARKEYWORDS:
            n += 1
        names = code.co_varnames[:n]
        if names and names[0] in ("self", "cls") and code.co_argcount:
            names = names[1:]
        local = frame.f_locals
        args = {}
        ident = threading.get_ident()
        self.busy.add(ident)
        try:
            for name in names:
                if name in local:
                    args[name] = self._text(local[name])
        finally:
            self.busy.discard(ident)
        sig = tuple(args.items())
        if sig in edge.signatures:
            return
        edge.signatures.add(sig)
        example = {"args": args}
        edge.examples.append(example)
        self.pending[id(frame)] = (example, time.perf_counter())

    def _on_return(self, frame, value):
        key = id(frame)
        if self.live_generators and key in self.live_generators:
            op = frame.f_code.co_code[frame.f_lasti] if frame.f_lasti >= 0 else -1
            if op not in _SUSPEND_OPS:
                self.live_generators.discard(key)
        got = self.pending.pop(key, None)
        if got is None:
            return
        example, started = got
        example["ms"] = round((time.perf_counter() - started) * 1000.0, 3)
        if "raised" in example:
            return
        op = frame.f_code.co_code[frame.f_lasti] if frame.f_lasti >= 0 else -1
        if op in _NORMAL_EXIT_OPS:
            flags = frame.f_code.co_flags & CO_GENERATOR_LIKE
            if flags:
                # The caller got a generator (or coroutine); its first yield is no return value.
                kind = {0x20: "generator", 0x80: "coroutine", 0x200: "async_generator"}.get(flags, "generator")
                example["ret"] = f"<{kind} object {frame.f_code.co_qualname}>"
                return
            ident = threading.get_ident()
            self.busy.add(ident)
            try:
                example["ret"] = self._text(value)
            finally:
                self.busy.discard(ident)
        else:
            if len(self.unwound) > 256:  # frames that unwound without an event: forget them
                self.unwound.clear()
            self.unwound[key] = example

    def on_unwind(self, code, offset, exc):
        """Exception events (where the interpreter offers them): name what a call raised."""
        try:
            frame = sys._getframe(1)
            key = id(frame)
            got = self.pending.get(key)
            example = got[0] if got is not None else self.unwound.pop(key, None)
            if example is not None and "raised" not in example:
                ident = threading.get_ident()
                self.busy.add(ident)
                try:
                    example["raised"] = self._exc_text(exc)
                finally:
                    self.busy.discard(ident)
                example.pop("ret", None)
        except Exception:
            self.hook_errors += 1

    def _text(self, value):
        try:
            text = self.repr.repr(value)
        except Exception as exc:
            text = f"<unrepresentable {type(value).__name__}: {type(exc).__name__}>"
        if len(text) > self.value_chars * 2:
            text = text[: self.value_chars * 2] + "..."
        return text

    def _exc_text(self, exc):
        try:
            msg = str(exc)
        except Exception:
            msg = "<unprintable>"
        text = f"{type(exc).__name__}: {msg}" if msg else type(exc).__name__
        return text[: self.value_chars * 2]

    # -- the record -----------------------------------------------------------------------
    def code_row(self, code):
        if code is None:
            return None
        info = self.codes.get(code)
        if info is None:
            info = self._code_info(code, None)
        return {
            "path": info[1],
            "name": info[2],
            "qualname": info[3],
            "firstlineno": info[4],
            "module": info[7],
            "project": info[0],
        }

    def rows(self):
        out = []
        for edge in list(self.edges.values()):
            row = {
                "caller": self.code_row(edge.caller),
                "line": edge.line,
                "callee": self.code_row(edge.callee),
                "count": edge.count,
            }
            if edge.examples:
                row["examples"] = edge.examples
            out.append(row)
        return out


class Edge:
    __slots__ = ("caller", "line", "callee", "count", "sampled", "examples", "signatures")

    def __init__(self, caller, line, callee):
        self.caller = caller
        self.line = line
        self.callee = callee
        self.count = 0
        self.sampled = 0
        self.examples = []
        self.signatures = set()


def _install_unwind(recorder):
    monitoring = getattr(sys, "monitoring", None)
    if monitoring is None:
        return None
    for tool in (4, 3, 1, 0):
        try:
            monitoring.use_tool_id(tool, "tolvar-tracer")
        except ValueError:
            continue
        monitoring.register_callback(tool, monitoring.events.PY_UNWIND, recorder.on_unwind)
        monitoring.set_events(tool, monitoring.events.PY_UNWIND)
        return tool
    return None


def _remove_unwind(tool):
    if tool is None:
        return
    monitoring = sys.monitoring
    monitoring.set_events(tool, 0)
    monitoring.register_callback(tool, monitoring.events.PY_UNWIND, None)
    monitoring.free_tool_id(tool)


def _program_error(exc):
    """The exception line first, then the traceback without this runner's frames (and, for
    a syntax error, the offending line with its caret)."""
    frames = traceback.extract_tb(exc.__traceback__)
    own = os.path.realpath(__file__)
    keep = [f for f in frames
            if os.path.realpath(f.filename) != own
            and not f.filename.endswith(os.sep + "runpy.py") and f.filename != "<frozen runpy>"]
    parts = "".join(traceback.format_exception_only(type(exc), exc)).splitlines()
    at = next((i for i, line in enumerate(parts) if line and not line[0].isspace()), 0)
    head = parts[at] if parts else type(exc).__name__
    rest = parts[:at] + parts[at + 1:]
    body = ""
    if keep:
        body = "Traceback (most recent call last):\n" + "".join(traceback.format_list(keep))
    if rest:
        body += "\n".join(rest) + "\n"
    return (head + "\n" + body).rstrip("\n")


def main(config_path):
    with open(config_path, encoding="utf-8") as f:
        cfg = json.load(f)
    script = cfg["script"]
    out_path = cfg["out"]
    # Import path as `python script.py` would set it, plus the extra entries asked for.
    sys.path[0] = os.path.dirname(script)
    at = 0 if cfg.get("path_first") else 1
    for extra in cfg.get("extra_path", []):
        if extra in sys.path:
            sys.path.remove(extra)
        sys.path.insert(at, extra)
        at += 1
    sys.argv = [script] + list(cfg.get("args", []))

    rec = Recorder(cfg["root"], cfg.get("max_examples", 5), cfg.get("max_sampled", 50),
                   cfg.get("value_chars", 120))
    program_error = ""
    exit_code = 0
    import runpy

    tool = _install_unwind(rec)
    hook = rec.make_hook()
    threading.setprofile(hook)
    sys.setprofile(hook)
    try:
        runpy.run_path(script, run_name="__main__")
        # Calls made by worker threads count too: wait for the ones the program left running.
        for t in threading.enumerate():
            if t is not threading.current_thread() and not t.daemon:
                t.join()
    except SystemExit as exc:
        code = exc.code
        if code is None or code == 0:
            exit_code = 0
        else:
            exit_code = code if isinstance(code, int) else 1
            program_error = _program_error(exc)
            if not isinstance(code, int):
                print(code, file=sys.stderr)
    except BaseException as exc:
        exit_code = 1
        program_error = _program_error(exc)
    finally:
        rec.stopped = True  # daemon threads may still run: they record nothing more
        sys.setprofile(None)
        threading.setprofile(None)
        if hasattr(threading, "setprofile_all_threads"):
            threading.setprofile_all_threads(None)
        _remove_unwind(tool)
        for stream in (sys.stdout, sys.stderr):
            try:
                stream.flush()
            except Exception:
                pass

    record = {
        "calls": rec.rows(),
        "program_error": program_error,
        "exit_code": exit_code,
        "hook_errors": rec.hook_errors,
        "hook_error_samples": rec.hook_error_samples,
    }
    tmp = out_path + ".part"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(record, f, ensure_ascii=False)
    os.replace(tmp, out_path)
    return exit_code


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

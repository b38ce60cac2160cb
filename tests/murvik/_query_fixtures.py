"""A builder of small hand-made map artifacts for the query tests."""
from murvik import CodeIndex


class Tree:
    def __init__(self):
        self.items = {}           # id -> structure item
        self.top = {}             # path -> top-level items, in order
        self.edges = []
        self.defs = {}
        self.flow = {}
        self.external_calls = {}
        self.references = []
        self.inheritance = []
        self.imports = {}
        self.extra_files = {}

    def _add(self, path, parent, qname, type_, name, start, end, extra):
        item = {"qualified_name": qname, "name": name, "type": type_, "start_line": start,
                "end_line": end if end is not None else start + 2, "children": []}
        item.update(extra)
        if parent is None:
            self.top.setdefault(path, []).append(item)
        else:
            self.items[parent]["children"].append(item)
        node_id = f"{path}::{qname}"
        self.items[node_id] = item
        return node_id

    def _qname(self, parent, tagged):
        return f"{parent.split('::', 1)[1]}.{tagged}" if parent else tagged

    def fn(self, path, name, params=(), start=1, end=None, parent=None, kind=None, **extra):
        kind = kind or ("Method" if parent and "#Class" in parent.rsplit("::", 1)[1].rsplit(
            ".", 1)[-1] else "Function")
        qname = self._qname(parent, f"{name}#{kind}{len(params)}")
        extra.setdefault("parameters", list(params))
        return self._add(path, parent, qname, kind, name, start, end, extra)

    def cls(self, path, name, start=1, end=None, parent=None, **extra):
        return self._add(path, parent, self._qname(parent, f"{name}#Class"), "Class", name,
                         start, end, extra)

    def item(self, path, name, type_, start=1, end=None, parent=None, **extra):
        return self._add(path, parent, self._qname(parent, f"{name}#{type_}"), type_, name,
                         start, end, extra)

    def call(self, caller, callee, *sites):
        """Each site is a line or a (line, args) pair; None for a site without a line."""
        rows = []
        for s in sites:
            line, args = s if isinstance(s, tuple) else (s, None)
            site = {"indent": 4}
            if line is not None:
                site["line"] = line
            if args is not None:
                site["args"] = args
            rows.append(site)
        self.edges.append({"caller": caller, "callee": callee, "sites": rows})

    def assign(self, scope_id, name, line, rhs, kind, **extra):
        """`extra` may carry `scope` (a field write's writer) and `aug`."""
        row = {"line": line, "rhs": rhs, "kind": kind, "indent": 4}
        row.update(extra)
        self.defs.setdefault(scope_id, {}).setdefault(name, []).append(row)

    def flow_line(self, scope, line, text):
        self.flow.setdefault(scope, []).append({"line": line, "text": text, "indent": 4})

    def external(self, scope, name, line, args=None, **extra):
        row = {"name": name, "line": line, "indent": 4}
        if args is not None:
            row["args"] = args
        row.update(extra)
        self.external_calls.setdefault(scope, []).append(row)

    def holder(self, scope, symbol, kind="name", sites=(1,)):
        self.references.append({"scope": scope, "symbol": symbol, "kind": kind,
                                "sites": list(sites)})

    def inherit(self, sub, base):
        self.inheritance.append({"subclass": sub, "base": base})

    def import_(self, path, source, resolved=None, **extra):
        rec = {"source": source}
        if resolved is not None:
            rec["resolved"] = resolved
        rec.update(extra)
        self.imports.setdefault(path, []).append(rec)

    def file(self, path, **record):
        self.extra_files[path] = record

    def artifact(self):
        paths = list(dict.fromkeys([*self.top, *self.imports, *self.extra_files]))
        files = []
        for path in paths:
            rec = {"path": path, "language": "python", "line_count": 200}
            rec.update(self.extra_files.get(path, {}))
            if path in self.top:
                rec["structure"] = self.top[path]
            if path in self.imports:
                rec["imports"] = self.imports[path]
            files.append(rec)
        return {"schema": 3, "root": "", "files": files, "edges": self.edges,
                "references": self.references, "inheritance": self.inheritance,
                "external_calls": self.external_calls, "defs": self.defs, "flow": self.flow}

    def index(self):
        return CodeIndex(self.artifact())


def ids(briefs):
    return [b["id"] for b in briefs]

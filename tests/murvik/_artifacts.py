"""Hand-made map artifacts for the code index tests."""


def item(qname, type_="Function", start=1, end=None, children=(), name=None, **extra):
    """A structure item; `name` defaults to the last tag-free component of `qname`."""
    if name is None:
        name = qname.rsplit(".", 1)[-1].split("#", 1)[0]
    out = {"qualified_name": qname, "name": name, "type": type_, "start_line": start,
           "children": list(children)}
    if end is not None:
        out["end_line"] = end
    out.update(extra)
    return out


def file(path, *items, **extra):
    rec = {"path": path, "language": "python"}
    rec.update(extra)
    if items:
        rec["structure"] = list(items)
    return rec


def edge(caller, callee, *lines):
    return {"caller": caller, "callee": callee,
            "sites": [{"line": n, "indent": 4} for n in lines]}


def artifact(*files, **tables):
    data = {"schema": 3, "root": "", "files": list(files), "edges": []}
    data.update(tables)
    return data


def klass(path, cls, *methods, start=1, end=100):
    """A class item with methods named as given (each a tag-free label)."""
    kids = [item(f"{cls}#Class.{m}#Method1", "Method", start + 1 + i, start + 1 + i)
            for i, m in enumerate(methods)]
    return item(f"{cls}#Class", "Class", start, end, kids)


def method_id(path, cls, m):
    return f"{path}::{cls}#Class.{m}#Method1"


def class_id(path, cls):
    return f"{path}::{cls}#Class"

"""A small hand-made map and a stand-in session for the tool tests."""
import shutil
import tempfile
import types

from murvik import CodeIndex


def _fn(name, qname, start, end, params=(), children=()):
    return {"name": name, "qualified_name": qname, "type": "Function" if "#Function" in qname
            else "Method", "start_line": start, "end_line": end, "parameters": list(params),
            "children": list(children)}


def artifact():
    tint = _fn("tint", "Door#Class.tint#Method2", 14, 20, ("self", "shade"))
    door = {"name": "Door", "qualified_name": "Door#Class", "type": "Class", "start_line": 12,
            "end_line": 30, "children": [tint]}
    files = [
        {"path": "src/vehicle.py", "language": "python", "line_count": 40, "imports": [],
         "structure": [_fn("run", "run#Function0", 1, 10), door]},
        {"path": "src/lib.py", "language": "python", "line_count": 20, "imports": [],
         "structure": [_fn("helper", "helper#Function1", 1, 5, ("x",)),
                       _fn("runner", "runner#Function0", 7, 9)]},
    ]
    edges = [{"caller": "src/vehicle.py::run#Function0",
              "callee": "src/vehicle.py::Door#Class.tint#Method2",
              "sites": [{"line": 5, "args": "'red'", "indent": 4}]}]
    return {"schema": 3, "root": "", "files": files, "edges": edges, "references": [],
            "inheritance": [], "external_calls": {}, "defs": {}, "flow": {}}


TINT = "src/vehicle.py::Door#Class.tint#Method2"
RUN = "src/vehicle.py::run#Function0"


class Rooted:
    """A temporary project root for a test case, removed afterwards."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tolvar-tools-")
        self.index = CodeIndex(artifact(), self.root)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)


def session(**fields):
    s = types.SimpleNamespace(progress=0, live_activity=[], _activity_seq=0, narration=[],
                              escalations=[], **fields)
    s._record_narration = s.narration.append

    def escalate(reason):
        s.escalations.append(reason)
        return {"escalated": True, "reason": reason}
    s.escalate = escalate
    return s

"""A small project tree, its map and environment control for the chat-session tests."""
import os
import shutil
import tempfile

SOURCE = {
    "src/vehicle.py": "def run():\n    d = Door()\n    d.tint('red')\n    return d\n\n\n"
                      "class Door:\n    def tint(self, shade):\n        return shade\n",
    "src/lib.py": "def helper(x):\n    return x + 1\n",
}

VEHICLE_LINES = SOURCE["src/vehicle.py"].count("\n")


def _fn(name, qname, start, end, params=(), children=()):
    return {"name": name, "qualified_name": qname, "type": "Function" if "#Function" in qname
            else "Method", "start_line": start, "end_line": end, "parameters": list(params),
            "children": list(children)}


def artifact():
    tint = _fn("tint", "Door#Class.tint#Method0", 8, 9, ("self", "shade"))
    door = {"name": "Door", "qualified_name": "Door#Class", "type": "Class", "start_line": 7,
            "end_line": 9, "children": [tint]}
    files = [
        {"path": "src/vehicle.py", "language": "python", "line_count": VEHICLE_LINES,
         "imports": [], "structure": [_fn("run", "run#Function0", 1, 4), door]},
        {"path": "src/lib.py", "language": "python", "line_count": 2, "imports": [],
         "structure": [_fn("helper", "helper#Function0", 1, 2, ("x",))]},
    ]
    edges = [{"caller": "src/vehicle.py::run#Function0",
              "callee": "src/vehicle.py::Door#Class.tint#Method0",
              "sites": [{"line": 3, "args": "'red'", "indent": 4}]}]
    return {"schema": 3, "root": "", "files": files, "edges": edges, "references": [],
            "inheritance": [], "external_calls": {}, "defs": {}, "flow": {}}


# Variables a session reads at construction, cleared around every test.
SESSION_ENV = ["TOLVAR_ESCALATE_MODEL", "TOLVAR_ESCALATE_DRYRUN", "TOLVAR_DISABLE_TOOLS",
               "TOLVAR_PROMPT_EXTRA", "NONANTHROPIC_API_KEY", "TOLVAR_TOKEN",
               "ANTHROPIC_API_KEY", "TOLVAR_TOOL_TRACE", "TOLVAR_NO_SCOPE_CARDS",
               "TOLVAR_PROVIDER_TIMEOUT"]


class Project:
    """setUp writes the tree into a fresh directory; tearDown removes it and restores the
    environment."""

    def setUp(self):
        self._saved_env = {k: os.environ.get(k) for k in SESSION_ENV}
        for k in SESSION_ENV:
            os.environ.pop(k, None)
        self.root = tempfile.mkdtemp(prefix="tolvar-chat-")
        for rel, text in SOURCE.items():
            path = os.path.join(self.root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)
        for k, v in self._saved_env.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v

"""Per-repository memory notes and the project state directory.

Every project keeps its state in `<root>/.tolvar`; this module creates that directory on
demand and keeps the memory notes under `<root>/.tolvar/memory/`: one JSON file per note,
named by the note's slug, and `MEMORY.md`, the index of one line per note that a session
pins into its prompt. The index is rebuilt from the note files on every change, so it can
never disagree with them for long; a note file that cannot be read is left out of it.

`remember`, `recall` and `forget` answer with maps meant for the model: a failure the
model can mend (an empty name, an unknown type, no such note) is a map with `error`;
file-system failures raise `OSError`.
"""

import datetime
import json
import os
import re
import tempfile

TYPES = ("convention", "gotcha", "decision", "finding", "preference")
DEFAULT_TYPE = "finding"

TOLVAR_DIR_NAME = ".tolvar"
MEMORY_DIR_NAME = "memory"
INDEX_NAME = "MEMORY.md"
NOTE_SUFFIX = ".json"

SLUG_MAX_CHARS = 80
INDEX_LINE_MAX_CHARS = 300

_SLUG_JUNK_RE = re.compile(r"[^\w]+")
_SPACE_RE = re.compile(r"\s+")


def ensure_tolvar_dir(root):
    """Create `<root>/.tolvar` when missing and return its path as text.

    Only the state directory itself is made: a root that does not exist is an error
    (`FileNotFoundError`), not a reason to create directories elsewhere.
    """
    path = os.path.join(os.fspath(root), TOLVAR_DIR_NAME)
    try:
        os.mkdir(path)
    except FileExistsError:
        if not os.path.isdir(path):
            raise NotADirectoryError(f"{path} exists and is not a directory") from None
    return path


def slugify(name):
    """The note's file stem: lower case word characters joined by hyphens."""
    slug = _SLUG_JUNK_RE.sub("-", str(name).lower()).strip("-_")
    return slug[:SLUG_MAX_CHARS].strip("-_")


def load_index(root):
    """The memory index of the repository at `root`; the empty text when it has none."""
    mem = _memory_dir(root)
    try:
        with open(os.path.join(mem, INDEX_NAME), encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        pass
    # Notes without an index (an interrupted refresh): rebuild it from the notes.
    if os.path.isdir(mem) and _note_files(mem):
        return _refresh_index(mem)
    return ""


def remember(root, name, description, body, type):
    """Save one note (or update the note with the same slug) and refresh the index."""
    name = _one_line(name)
    slug = slugify(name)
    if not slug:
        return {"error": "pass a `name` with at least one letter or digit -- it becomes the note's slug"}
    kind = str(type).strip().lower() if type is not None else DEFAULT_TYPE
    if not kind:
        kind = DEFAULT_TYPE
    if kind not in TYPES:
        return {"error": f"unknown memory type {kind!r} -- use one of: {', '.join(TYPES)}"}
    description = _one_line(description)
    body = "" if body is None else str(body)

    mem = os.path.join(ensure_tolvar_dir(root), MEMORY_DIR_NAME)
    os.makedirs(mem, exist_ok=True)
    path = os.path.join(mem, slug + NOTE_SUFFIX)
    now = _now()
    old = _read_note(path)
    note = {
        "name": name,
        "slug": slug,
        "type": kind,
        "description": description,
        "body": body,
        "created": old.get("created", now) if old else now,
        "updated": now,
    }
    write_atomic(path, json.dumps(note, ensure_ascii=False, indent=2))
    _refresh_index(mem)
    return {
        "saved": slug,
        "type": kind,
        "note": ("updated the existing memory" if old else "saved a new memory") + "; the index is refreshed",
    }


def recall(root, name):
    """The full text of one note, found by its name (or anything with the same slug)."""
    slug = slugify(name)
    note = _read_note(os.path.join(_memory_dir(root), slug + NOTE_SUFFIX)) if slug else None
    if note is None:
        return _missing(root, name)
    return {
        "name": note.get("name", slug),
        "type": note.get("type", DEFAULT_TYPE),
        "description": note.get("description", ""),
        "body": note.get("body", ""),
        "updated": note.get("updated", ""),
    }


def forget(root, name):
    """Delete one note and refresh the index."""
    slug = slugify(name)
    mem = _memory_dir(root)
    path = os.path.join(mem, slug + NOTE_SUFFIX)
    if not slug or not os.path.isfile(path):
        return _missing(root, name)
    os.remove(path)
    _refresh_index(mem)
    return {"forgotten": slug, "note": "deleted; the index is refreshed"}


def list_notes(root):
    """Every readable note of the repository, oldest first."""
    mem = _memory_dir(root)
    notes = []
    for fname in _note_files(mem):
        note = _read_note(os.path.join(mem, fname))
        if note is not None:
            notes.append(note)
    notes.sort(key=lambda n: (str(n.get("created", "")), str(n.get("slug", ""))))
    return notes


def _memory_dir(root):
    return os.path.join(os.fspath(root), TOLVAR_DIR_NAME, MEMORY_DIR_NAME)


def _note_files(mem):
    try:
        return sorted(f for f in os.listdir(mem) if f.endswith(NOTE_SUFFIX))
    except (FileNotFoundError, NotADirectoryError):
        return []


def _read_note(path):
    try:
        with open(path, encoding="utf-8") as f:
            note = json.load(f)
    except (OSError, ValueError):
        return None
    return note if isinstance(note, dict) else None


def _refresh_index(mem):
    lines = []
    for note in list_notes(os.path.dirname(os.path.dirname(mem))):
        line = f"- {note.get('name', note.get('slug', ''))} [{note.get('type', DEFAULT_TYPE)}]"
        if note.get("description"):
            line += ": " + str(note["description"])
        if len(line) > INDEX_LINE_MAX_CHARS:
            line = line[: INDEX_LINE_MAX_CHARS - 3] + "..."
        lines.append(line)
    text = "\n".join(lines)
    index = os.path.join(mem, INDEX_NAME)
    if lines:
        write_atomic(index, text + "\n")
        return text + "\n"
    try:
        os.remove(index)
    except FileNotFoundError:
        pass
    return ""


def _missing(root, name):
    names = [str(n.get("name", n.get("slug", ""))) for n in list_notes(root)]
    out = {"error": f"no memory named {str(name)!r}"}
    if names:
        out["error"] += " -- recall one of the names in `available`"
        out["available"] = names
    else:
        out["error"] += " -- this repository has no memories yet"
    return out


def _one_line(text):
    return _SPACE_RE.sub(" ", "" if text is None else str(text)).strip()


def _now():
    return datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds")


def write_atomic(path, text):
    """Replace the file at `path` with `text` (UTF-8) in one step: a crash mid-write leaves
    the old file, never half a new one."""
    fd, tmp = tempfile.mkstemp(dir=os.path.dirname(path), prefix=".tmp-", suffix=".part")
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(tmp, path)
    except BaseException:
        try:
            os.remove(tmp)
        except OSError:
            pass
        raise

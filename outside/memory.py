"""Per-repository memory notes and the project state directory.

Every project keeps its state in `<root>/.tolvar`; this module creates that directory on
demand and keeps the memory notes under `<root>/.tolvar/memory/`: one JSON file per note,
named by the note's slug, and `MEMORY.md`, the index of one line per note that a session
pins into its prompt. The index is rebuilt from the note files on every change, so it can
never disagree with them for long; a note file that cannot be read is left out of it.

`remember`, `recall` and `forget` answer with maps meant for the model: a failure the
model can mend (an empty name, a name holding a NUL, an unknown type, no such note) is a
map with `error`, and so is a `.tolvar` or `.tolvar/memory` that is a symbolic link (a
repository can commit one): notes are never kept or read through a link. Other
file-system failures raise `OSError`.

Every file is opened relative to the descriptor of its directory, each directory entered
from the root without following a link, so a link swapped in after a check is never
written through; `write_state_file` and `read_state_file` do the same for the other
files kept in `.tolvar` (the tracer's recorded run).
"""

import datetime
import json
import os
import re
import stat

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


class StateLinkError(OSError):
    """The state directory, or a directory in it, is a symbolic link."""


_DIR_FLAGS = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | getattr(os, "O_CLOEXEC", 0)


def _refuse_nul(text, what):
    if "\0" in os.fsdecode(text):
        raise ValueError(f"{what} contains a NUL byte")


def _open_dirs(root, names, create):
    """The descriptor of `root`/`names[0]`/..., each entered without following a link.

    None when a level is missing and `create` is false. A level that is a link raises
    StateLinkError naming it; one that is no directory, NotADirectoryError.
    """
    root = os.fspath(root)
    _refuse_nul(root, "the project root")
    try:
        fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY | getattr(os, "O_CLOEXEC", 0))
    except (FileNotFoundError, NotADirectoryError):
        if create:
            raise
        return None
    shown = root
    try:
        for name in names:
            shown = os.path.join(shown, name)
            if create:
                try:
                    os.mkdir(name, dir_fd=fd)
                except FileExistsError:
                    pass
            try:
                nxt = os.open(name, _DIR_FLAGS, dir_fd=fd)
            except FileNotFoundError:
                if create:
                    raise
                os.close(fd)
                return None
            except (NotADirectoryError, OSError) as e:
                if _is_link_at(fd, name):
                    raise StateLinkError(
                        f"{shown} is a symbolic link -- the project's state is never kept or "
                        "read through a link (remove the link and the directory is made anew)"
                    ) from None
                if isinstance(e, NotADirectoryError):
                    raise NotADirectoryError(f"{shown} exists and is not a directory") from None
                raise
            os.close(fd)
            fd = nxt
        return fd
    except BaseException:
        os.close(fd)
        raise


def _is_link_at(fd, name):
    try:
        return stat.S_ISLNK(os.stat(name, dir_fd=fd, follow_symlinks=False).st_mode)
    except OSError:
        return False


def ensure_tolvar_dir(root):
    """Create `<root>/.tolvar` when missing and return its path as text.

    Only the state directory itself is made: a root that does not exist is an error
    (`FileNotFoundError`), not a reason to create directories elsewhere. A `.tolvar` that
    is a symbolic link raises StateLinkError (an OSError) and is left as it is.
    """
    os.close(_open_dirs(root, [TOLVAR_DIR_NAME], create=True))
    return os.path.join(os.fspath(root), TOLVAR_DIR_NAME)


def slugify(name):
    """The note's file stem: lower case word characters joined by hyphens."""
    slug = _SLUG_JUNK_RE.sub("-", str(name).lower()).strip("-_")
    return slug[:SLUG_MAX_CHARS].strip("-_")


def load_index(root):
    """The memory index of the repository at `root`; the empty text when it has none (or
    when its state directory is a link, which is never read)."""
    try:
        fd = _open_dirs(root, [TOLVAR_DIR_NAME, MEMORY_DIR_NAME], create=False)
    except StateLinkError:
        return ""
    if fd is None:
        return ""
    try:
        text = _read_text_at(fd, INDEX_NAME)
        if text is not None:
            return text
        # Notes without an index (an interrupted refresh): rebuild it from the notes.
        if _note_files_at(fd):
            return _refresh_index_at(fd)
        return ""
    finally:
        os.close(fd)


def remember(root, name, description, body, type):
    """Save one note (or update the note with the same slug) and refresh the index."""
    if _holds_nul(name):
        return _nul_error()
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

    try:
        fd = _open_dirs(root, [TOLVAR_DIR_NAME, MEMORY_DIR_NAME], create=True)
    except StateLinkError as e:
        return {"error": str(e)}
    try:
        return _remember_in(fd, name, slug, kind, description, body)
    finally:
        os.close(fd)


def _remember_in(fd, name, slug, kind, description, body):
    now = _now()
    old = _read_note_at(fd, slug + NOTE_SUFFIX)
    note = {
        "name": name,
        "slug": slug,
        "type": kind,
        "description": description,
        "body": body,
        "created": old.get("created", now) if old else now,
        "updated": now,
    }
    _write_at(fd, slug + NOTE_SUFFIX, json.dumps(note, ensure_ascii=False, indent=2))
    _refresh_index_at(fd)
    return {
        "saved": slug,
        "type": kind,
        "note": ("updated the existing memory" if old else "saved a new memory") + "; the index is refreshed",
    }


def recall(root, name):
    """The full text of one note, found by its name (or anything with the same slug)."""
    if _holds_nul(name):
        return _nul_error()
    slug = slugify(name)
    try:
        fd = _open_dirs(root, [TOLVAR_DIR_NAME, MEMORY_DIR_NAME], create=False)
    except StateLinkError as e:
        return {"error": str(e)}
    note = None
    if fd is not None:
        try:
            note = _read_note_at(fd, slug + NOTE_SUFFIX) if slug else None
        finally:
            os.close(fd)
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
    if _holds_nul(name):
        return _nul_error()
    slug = slugify(name)
    try:
        fd = _open_dirs(root, [TOLVAR_DIR_NAME, MEMORY_DIR_NAME], create=False)
    except StateLinkError as e:
        return {"error": str(e)}
    if fd is None:
        return _missing(root, name)
    try:
        fname = slug + NOTE_SUFFIX
        if not slug or not _is_file_at(fd, fname):
            return _missing(root, name)
        os.remove(fname, dir_fd=fd)
        _refresh_index_at(fd)
    finally:
        os.close(fd)
    return {"forgotten": slug, "note": "deleted; the index is refreshed"}


def list_notes(root):
    """Every readable note of the repository, oldest first."""
    try:
        fd = _open_dirs(root, [TOLVAR_DIR_NAME, MEMORY_DIR_NAME], create=False)
    except (StateLinkError, NotADirectoryError):
        return []
    if fd is None:
        return []
    try:
        return _notes_at(fd)
    finally:
        os.close(fd)


def _notes_at(fd):
    notes = []
    for fname in _note_files_at(fd):
        note = _read_note_at(fd, fname)
        if note is not None:
            notes.append(note)
    notes.sort(key=lambda n: (str(n.get("created", "")), str(n.get("slug", ""))))
    return notes


def _note_files_at(fd):
    return sorted(f for f in os.listdir(fd) if f.endswith(NOTE_SUFFIX))


def _is_file_at(fd, name):
    try:
        return stat.S_ISREG(os.stat(name, dir_fd=fd, follow_symlinks=False).st_mode)
    except OSError:
        return False


def _read_text_at(fd, name):
    """The text of the regular file `name` in the directory `fd`; None when it is missing,
    unreadable, not UTF-8 or a link (never followed)."""
    try:
        f = os.open(name, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0), dir_fd=fd)
    except OSError:
        return None
    try:
        if not stat.S_ISREG(os.fstat(f).st_mode):
            return None
        with os.fdopen(f, "rb", closefd=False) as h:
            return h.read().decode("utf-8")
    except (OSError, ValueError):
        return None
    finally:
        os.close(f)


def _read_note_at(fd, name):
    text = _read_text_at(fd, name)
    if text is None:
        return None
    try:
        note = json.loads(text)
    except ValueError:
        return None
    return note if isinstance(note, dict) else None


def _refresh_index_at(fd):
    lines = []
    for note in _notes_at(fd):
        line = f"- {note.get('name', note.get('slug', ''))} [{note.get('type', DEFAULT_TYPE)}]"
        if note.get("description"):
            line += ": " + str(note["description"])
        if len(line) > INDEX_LINE_MAX_CHARS:
            line = line[: INDEX_LINE_MAX_CHARS - 3] + "..."
        lines.append(line)
    text = "\n".join(lines)
    if lines:
        _write_at(fd, INDEX_NAME, text + "\n")
        return text + "\n"
    try:
        os.remove(INDEX_NAME, dir_fd=fd)
    except FileNotFoundError:
        pass
    return ""


def _holds_nul(text):
    return isinstance(text, str) and "\0" in text


def _nul_error():
    return {"error": "`name` contains a NUL byte -- a note's name is plain text; send it without one"}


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


def write_state_file(root, name, text):
    """Replace `<root>/.tolvar/<name>` with `text` (UTF-8) in one step, making `.tolvar`
    when missing, and return the file's path: a crash mid-write leaves the old file, never
    half a new one. `.tolvar` is entered from the root without following a link (one that
    is a link raises StateLinkError), and a link at `name` is replaced, never written
    through."""
    _refuse_nul(name, "the file name")
    fd = _open_dirs(root, [TOLVAR_DIR_NAME], create=True)
    try:
        _write_at(fd, name, text)
    finally:
        os.close(fd)
    return os.path.join(os.fspath(root), TOLVAR_DIR_NAME, name)


def read_state_file(root, name):
    """The text of `<root>/.tolvar/<name>`; None when it is missing, unreadable, not UTF-8,
    or a link or under one (never followed)."""
    try:
        fd = _open_dirs(root, [TOLVAR_DIR_NAME], create=False)
    except (OSError, ValueError):
        return None
    if fd is None:
        return None
    try:
        return _read_text_at(fd, name)
    finally:
        os.close(fd)


def _write_at(fd, name, text):
    """Replace the entry `name` of the directory `fd` with `text` in one step."""
    data = text.encode("utf-8")
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | getattr(os, "O_CLOEXEC", 0)
    for _ in range(100):
        tmp = f".tmp-{os.urandom(6).hex()}.part"
        try:
            f = os.open(tmp, flags, 0o666, dir_fd=fd)
            break
        except FileExistsError:
            continue
    else:
        raise FileExistsError(f"no free temporary name beside {name}")
    try:
        with os.fdopen(f, "wb") as h:
            h.write(data)
        os.replace(tmp, name, src_dir_fd=fd, dst_dir_fd=fd)
    except BaseException:
        try:
            os.remove(tmp, dir_fd=fd)
        except OSError:
            pass
        raise

"""An encoder of the TOON notation: JSON's data model in fewer tokens.

The layout, with two blanks per nesting level:
- a map is one `key: value` line per entry; a nested map is `key:` with its entries
  indented below; an empty map is `key:` alone;
- a list of plain values is one line `key[N]: a,b,c`;
- a list of maps that all have the same keys and only plain values is a table:
  `key[N]{f1,f2}:` followed by one comma-separated row per map;
- any other list is `key[N]:` followed by one `- item` line per element; a map element
  puts its first entry on the hyphen line and the rest aligned under it;
- at the top level the same forms appear without a key (`[N]: ...`).

Plain values: `null`, `true`, `false`, numbers in decimal without an exponent, and
strings, quoted with JSON-style escapes only when they could be misread (empty, padded,
looking like a number or a keyword, holding a delimiter, a quote, a bracket, a colon or a
control character, or starting with a hyphen).

Tuples are lists. Keys that are not strings are coerced as JSON does; any other value
(sets, bytes, arbitrary objects) and self-containing structures raise, so the caller can
fall back to plain JSON.
"""

import math
import re
from decimal import Decimal

__all__ = ["encode", "DELIMITER", "INDENT"]

DELIMITER = ","
INDENT = "  "

_BARE_KEY_RE = re.compile(r"^[A-Za-z_][A-Za-z0-9_.]*$")
_NUMBER_LIKE_RE = re.compile(r"^-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?$|^0\d+$")
_NEEDS_QUOTE_RE = re.compile(r'[:"\\\[\]{}#,\x00-\x1f\x7f]')
_ESCAPES = {'"': '\\"', "\\": "\\\\", "\n": "\\n", "\r": "\\r", "\t": "\\t"}


def encode(value):
    """The TOON text of `value`, lines joined by newlines, no trailing newline."""
    lines = []
    active = set()
    if isinstance(value, dict):
        _map_lines(value, 0, lines, active)
    elif isinstance(value, (list, tuple)):
        _list_lines(None, value, 0, lines, active)
    else:
        lines.append(_primitive(value))
    return "\n".join(lines)


def _is_primitive(v):
    return v is None or isinstance(v, (str, bool, int, float))


def _primitive(v):
    if v is None:
        return "null"
    if v is True:
        return "true"
    if v is False:
        return "false"
    if isinstance(v, int):
        return str(int(v))
    if isinstance(v, float):
        return _number(v)
    if isinstance(v, str):
        return _string(v)
    raise TypeError(f"Object of type {type(v).__name__} has no TOON form")


def _number(f):
    if math.isnan(f) or math.isinf(f):
        return "null"
    if f == 0:
        return "0"
    text = repr(f)
    if "e" in text or "E" in text:
        text = format(Decimal(text), "f")
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return text


def _string(s):
    if (
        not s
        or s != s.strip()
        or s in ("true", "false", "null")
        or s.startswith("-")
        or _NUMBER_LIKE_RE.match(s)
        or _NEEDS_QUOTE_RE.search(s)
    ):
        return _quoted(s)
    return s


def _quoted(s):
    out = []
    for ch in s:
        esc = _ESCAPES.get(ch)
        if esc is not None:
            out.append(esc)
        elif ch < " " or ch == "\x7f":
            out.append(f"\\u{ord(ch):04x}")
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def _key(k):
    if isinstance(k, str):
        text = k
    elif k is True:
        text = "true"
    elif k is False:
        text = "false"
    elif k is None:
        text = "null"
    elif isinstance(k, int):
        text = str(int(k))
    elif isinstance(k, float):
        text = _number(k) if math.isfinite(k) else repr(k)
    else:
        raise TypeError(f"keys must be str, int, float, bool or None, not {type(k).__name__}")
    return text if _BARE_KEY_RE.match(text) else _quoted(text)


def _enter(obj, active):
    if id(obj) in active:
        raise ValueError("Circular reference detected")
    active.add(id(obj))


def _map_lines(d, depth, lines, active):
    _enter(d, active)
    for k, v in d.items():
        _field_lines(_key(k), v, depth, lines, active)
    active.discard(id(d))


def _field_lines(key, v, depth, lines, active):
    pad = INDENT * depth
    if isinstance(v, dict):
        lines.append(f"{pad}{key}:")
        _map_lines(v, depth + 1, lines, active)
    elif isinstance(v, (list, tuple)):
        _list_lines(key, v, depth, lines, active)
    else:
        lines.append(f"{pad}{key}: {_primitive(v)}")


def _table_fields(items):
    """The shared keys of a list of maps that can be written as a table, else None."""
    if not items or not all(isinstance(it, dict) and it for it in items):
        return None
    fields = list(items[0].keys())
    wanted = set(fields)
    for it in items:
        if len(it) != len(fields) or set(it.keys()) != wanted:
            return None
        if not all(_is_primitive(v) for v in it.values()):
            return None
    return fields


def _list_lines(key, items, depth, lines, active):
    pad = INDENT * depth
    head = f"{pad}{key or ''}[{len(items)}]"
    _enter(items, active)
    if all(_is_primitive(v) for v in items):
        row = DELIMITER.join(_primitive(v) for v in items)
        lines.append(f"{head}: {row}" if items else f"{head}:")
    else:
        fields = _table_fields(items)
        if fields is not None:
            lines.append(head + "{" + DELIMITER.join(_key(f) for f in fields) + "}:")
            row_pad = INDENT * (depth + 1)
            for it in items:
                lines.append(row_pad + DELIMITER.join(_primitive(it[f]) for f in fields))
        else:
            lines.append(f"{head}:")
            for it in items:
                _item_lines(it, depth + 1, lines, active)
    active.discard(id(items))


def _item_lines(v, depth, lines, active):
    pad = INDENT * depth
    if isinstance(v, dict):
        if not v:
            lines.append(f"{pad}-")
            return
        # The entries sit one level deeper than the hyphen; the first moves onto its line.
        start = len(lines)
        _map_lines(v, depth + 1, lines, active)
        lines[start] = pad + "- " + lines[start][len(pad) + len(INDENT):]
    elif isinstance(v, (list, tuple)):
        start = len(lines)
        _list_lines(None, v, depth + 1, lines, active)
        lines[start] = pad + "- " + lines[start][len(pad) + len(INDENT):]
    else:
        lines.append(f"{pad}- {_primitive(v)}")

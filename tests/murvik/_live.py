"""Project trees on disk and stand-in chat sessions for the re-analysis tests."""
import contextlib
import io
import os
import pathlib
import tempfile
import types

# A fixed cache key, so no test writes a key file under the user's configuration.
TEST_CACHE_KEY = "5e" * 32


class Tree:
    """A project directory that is removed when the test ends."""

    def __init__(self, test, files=None):
        tmp = tempfile.TemporaryDirectory()
        test.addCleanup(tmp.cleanup)
        self.root = str(pathlib.Path(tmp.name).resolve())
        # Every write gets a modification time of its own: two writes within one tick of
        # the file system's clock would otherwise look unchanged to a stat.
        self._clock = os.stat(self.root).st_mtime_ns
        for rel, text in (files or {}).items():
            self.write(rel, text)

    def path(self, rel):
        return os.path.join(self.root, rel)

    def read(self, rel):
        return pathlib.Path(self.root, rel).read_text(encoding="utf-8")

    def write(self, rel, text):
        p = pathlib.Path(self.root, rel)
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_text(text, encoding="utf-8")
        self._clock += 1_000_000
        os.utime(p, ns=(self._clock, self._clock))

    def rewrite_same_stat(self, rel, text):
        """New content of the same size under the old modification time."""
        p = self.path(rel)
        st = os.stat(p)
        assert len(text.encode()) == st.st_size, "the stand-in must keep the size"
        pathlib.Path(p).write_text(text, encoding="utf-8")
        os.utime(p, ns=(st.st_atime_ns, st.st_mtime_ns))

    def touch(self, rel):
        """A new modification time, the content as it is."""
        st = os.stat(self.path(rel))
        os.utime(self.path(rel), ns=(st.st_atime_ns, st.st_mtime_ns + 1_000_000_000))

    def remove(self, rel):
        os.unlink(self.path(rel))


def session(root=None, **fields):
    """The fields of a chat session the re-analysis reads; editing when `root` is given."""
    s = types.SimpleNamespace(**fields)
    if root is not None:
        s.edit_config = {"root": root}
    return s


@contextlib.contextmanager
def env(**values):
    """Environment variables set (a value of None removes one) for the block."""
    saved = {k: os.environ.get(k) for k in values}
    try:
        for k, v in values.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v
        yield
    finally:
        for k, v in saved.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v


@contextlib.contextmanager
def captured_stderr():
    buf = io.StringIO()
    with contextlib.redirect_stderr(buf):
        yield buf


def source_of(artifact, rel):
    """The docstring of a file's record: how the tests see which text was parsed."""
    for f in artifact["files"]:
        if f["path"] == rel:
            return f.get("docstring")
    return None

"""The cache cipher through its module: the container format against a reference built
from the host's hmac and zlib, tampering, legacy plain caches and the key setting."""

import contextlib
import hashlib
import hmac
import json
import os
import stat
import tempfile
import unittest
import zlib

import cipher

INTEGRITY = "encrypted cache failed its integrity check (wrong key or corrupt file)"
KEY_A = "00112233445566778899aabbccddeeff" * 2
KEY_B = "ffeeddccbbaa99887766554433221100" * 2


def ref_keystream(key, nonce, n):
    out = b""
    i = 0
    while len(out) < n:
        out += hmac.new(key, nonce + i.to_bytes(8, "big"), hashlib.sha256).digest()
        i += 1
    return out[:n]


def ref_open(key, data):
    nonce, tag, ct = data[4:20], data[20:36], data[36:]
    assert hmac.compare_digest(hmac.new(key, nonce + ct, hashlib.sha256).digest()[:16], tag)
    payload = bytes(x ^ y for x, y in zip(ct, ref_keystream(key, nonce, len(ct))))
    return json.loads(zlib.decompress(payload).decode("utf-8"))


def ref_seal(key, obj, nonce):
    payload = zlib.compress(json.dumps(obj, separators=(",", ":")).encode("utf-8"), 6)
    ct = bytes(x ^ y for x, y in zip(payload, ref_keystream(key, nonce, len(payload))))
    tag = hmac.new(key, nonce + ct, hashlib.sha256).digest()[:16]
    return b"QMK1" + nonce + tag + ct


def host_keystream(key, nonce, n):
    keyed = hmac.new(key, nonce, hashlib.sha256)

    def block(i):
        h = keyed.copy()
        h.update(i.to_bytes(8, "big"))
        return h.digest()

    return b"".join(block(i) for i in range((n + 31) // 32))[:n]


def host_xor(data, stream):
    return (int.from_bytes(data, "big") ^ int.from_bytes(stream, "big")).to_bytes(len(data), "big")


def host_seal_stream(key, stream, nonce):
    """A container around a given zlib stream, as the host would seal it."""
    ct = host_xor(stream, host_keystream(key, nonce, len(stream)))
    return b"QMK1" + nonce + hmac.new(key, nonce + ct, hashlib.sha256).digest()[:16] + ct


def host_stream(key, data):
    nonce, ct = data[4:20], data[36:]
    return host_xor(ct, host_keystream(key, nonce, len(ct)))


def big_value(n):
    """Records by path, some megabytes of JSON text that compress about as a cache does."""
    words = [os.urandom(4).hex() for _ in range(500)]
    return {"version": 2, "results": {
        f"pkg/m{i}.py": {"defs": [{"name": words[(i * 7 + d) % 500], "line": d, "doc": "x, y"}
                                  for d in range(i % 9)],
                         "text": os.urandom(200).hex(), "tags": words[i % 500:i % 500 + 5]}
        for i in range(n)}}


@contextlib.contextmanager
def jobs_setting(value):
    saved = os.environ.get("TOLVAR_JOBS")
    os.environ["TOLVAR_JOBS"] = value
    try:
        yield
    finally:
        if saved is None:
            os.environ.pop("TOLVAR_JOBS", None)
        else:
            os.environ["TOLVAR_JOBS"] = saved


class KeyedTest(unittest.TestCase):
    """Every test runs with a private home and configuration directory."""

    def setUp(self):
        self._saved = {k: os.environ.get(k) for k in ("HOME", "XDG_CONFIG_HOME", "TOLVAR_CACHE_KEY")}
        self.tmp = tempfile.TemporaryDirectory()
        self.home = os.path.join(self.tmp.name, "home")
        self.xdg = os.path.join(self.tmp.name, "xdg")
        os.makedirs(self.home)
        os.environ["HOME"] = self.home
        os.environ["XDG_CONFIG_HOME"] = self.xdg
        os.environ.pop("TOLVAR_CACHE_KEY", None)

    def tearDown(self):
        for k, v in self._saved.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v
        self.tmp.cleanup()

    def use_key(self, hex_key):
        os.environ["TOLVAR_CACHE_KEY"] = hex_key
        return bytes.fromhex(hex_key)


class ContainerTest(KeyedTest):
    VALUES = [
        None, True, 0, -7, 2**63 - 1, 1.5, 1e16, "", "plain", "é中𝄞\x7f\u2028",
        [], {}, [1, [2, [3, {"x": None}]]],
        {"z": 1, "a": 2, "m": {"k": [True, False]}},
    ]

    def test_round_trip_keeps_values_and_key_order(self):
        for v in self.VALUES:
            with self.subTest(v=v):
                out = cipher.decrypt(cipher.encrypt(v))
                self.assertEqual(out, v)
                if isinstance(v, dict):
                    self.assertEqual(list(out), list(v))

    def test_round_trip_coerces_as_json_does(self):
        v = {1: (1, 2), True: "t", None: [()], 2.5: "f"}
        self.assertEqual(cipher.decrypt(cipher.encrypt(v)), json.loads(json.dumps(v)))

    def test_container_matches_reference_format(self):
        key = self.use_key(KEY_A)
        v = {"files": ["a.py", "b/é.go"], "n": 3, "nested": {"deep": [1.0, None]}}
        c = cipher.encrypt(v)
        self.assertEqual(c[:4], cipher._MAGIC)
        self.assertEqual(cipher._MAGIC, b"QMK1")
        self.assertEqual(ref_open(key, c), v)
        payload = zlib.compress(json.dumps(v, separators=(",", ":")).encode(), 6)
        self.assertEqual(len(c), 36 + len(payload))
        # and a container sealed by the reference opens
        self.assertEqual(cipher.decrypt(ref_seal(key, v, os.urandom(16))), v)

    def test_each_container_has_its_own_nonce(self):
        a, b = cipher.encrypt([1, 2, 3]), cipher.encrypt([1, 2, 3])
        self.assertNotEqual(a[4:20], b[4:20])
        self.assertEqual(cipher.decrypt(a), cipher.decrypt(b))

    def test_any_changed_byte_fails_the_check(self):
        c = cipher.encrypt({"k": "value"})
        for i in range(4, len(c)):
            bad = bytearray(c)
            bad[i] ^= 0x01
            with self.subTest(offset=i):
                with self.assertRaises(ValueError) as cm:
                    cipher.decrypt(bytes(bad))
                self.assertEqual(str(cm.exception), INTEGRITY)

    def test_short_and_cut_containers_fail_the_check(self):
        c = cipher.encrypt(["x"] * 10)
        for data in (b"QMK1", b"QMK1" + b"\0" * 31, c[:36], c[:-1], c + b"\0"):
            with self.subTest(n=len(data)):
                with self.assertRaises(ValueError) as cm:
                    cipher.decrypt(data)
                self.assertEqual(str(cm.exception), INTEGRITY)

    def test_other_key_fails_the_check(self):
        self.use_key(KEY_A)
        c = cipher.encrypt({"a": 1})
        self.use_key(KEY_B)
        with self.assertRaises(ValueError) as cm:
            cipher.decrypt(c)
        self.assertEqual(str(cm.exception), INTEGRITY)

    def test_legacy_plaintext(self):
        self.assertEqual(cipher.decrypt('{"a": [1, "é"]}'.encode()), {"a": [1, "é"]})
        self.assertEqual(cipher.decrypt(bytearray(b"[1]")), [1])
        with self.assertRaises(json.JSONDecodeError):
            cipher.decrypt(b"")
        with self.assertRaises(json.JSONDecodeError):
            cipher.decrypt(b"QMK")
        with self.assertRaises(UnicodeDecodeError):
            cipher.decrypt(b'"\xff"')
        damaged = bytearray(cipher.encrypt({"a": 1}))
        damaged[0] ^= 0x20
        with self.assertRaises(ValueError):
            cipher.decrypt(bytes(damaged))

    def test_large_payload(self):
        v = [{"path": f"src/m{i}.py", "text": os.urandom(60).hex()} for i in range(20000)]
        self.assertEqual(cipher.decrypt(cipher.encrypt(v)), v)

    def test_large_containers_open_both_ways(self):
        # Several segments of compressed text: the host's zlib opens what is sealed now, and
        # a stream compressed whole (as caches were written before) still opens, on one
        # thread or several.
        key = self.use_key(KEY_A)
        v = big_value(7000)
        text = json.dumps(v, separators=(",", ":")).encode()
        self.assertGreater(len(text), 4 * 2**20)
        sealed = cipher.encrypt(v)
        self.assertEqual(zlib.decompress(host_stream(key, sealed)), text)
        whole = host_seal_stream(key, zlib.compress(text, 6), os.urandom(16))
        for jobs in ("1", "3"):
            with self.subTest(jobs=jobs), jobs_setting(jobs):
                self.assertEqual(cipher.decrypt(sealed), v)
                self.assertEqual(cipher.decrypt(whole), v)
                self.assertEqual(cipher.decrypt(text), v)

    def test_damaged_streams_fail_as_the_host_reports(self):
        key = self.use_key(KEY_A)
        stream = host_stream(key, cipher.encrypt(big_value(7000)))
        flipped = bytearray(stream)
        flipped[len(stream) * 3 // 5] ^= 0x10
        cases = {
            "check value": stream[:-1] + bytes([stream[-1] ^ 1]),
            "cut short": stream[: len(stream) // 2],
            "cut at a segment's end": stream[: stream.index(b"\0\0\xff\xff", 100) + 4],
            "changed byte": bytes(flipped),
        }
        for name, damaged in cases.items():
            try:
                zlib.decompress(damaged)
            except zlib.error as e:
                expected = str(e)
            else:
                continue
            with self.subTest(name):
                with self.assertRaises(ValueError) as cm:
                    cipher.decrypt(host_seal_stream(key, damaged, os.urandom(16)))
                self.assertEqual(str(cm.exception), expected)

    def test_unencodable_values_raise_type_error(self):
        for v in ({1, 2}, b"bytes", object(), {"k": {1}}):
            with self.subTest(v=type(v)):
                with self.assertRaises(TypeError):
                    cipher.encrypt(v)

    def test_non_bytes_input_is_refused(self):
        with self.assertRaises(TypeError):
            cipher.decrypt("text")


class PrimitivesTest(KeyedTest):
    def test_hmac_and_keystream_against_host(self):
        key = self.use_key(KEY_A)
        self.assertEqual(cipher._hmac(b"abc"), hmac.new(key, b"abc", hashlib.sha256).digest())
        nonce = bytes(range(16))
        self.assertEqual(cipher._keystream(nonce, 0), b"")
        self.assertEqual(cipher._keystream(nonce, -3), b"")
        ks = cipher._keystream(nonce, 33)
        blocks = [hmac.new(key, nonce + i.to_bytes(8, "big"), hashlib.sha256).digest() for i in (0, 1)]
        self.assertEqual(ks, blocks[0] + blocks[1][:1])
        self.assertEqual(cipher._keystream(nonce, 1000), ref_keystream(key, nonce, 1000))

    def test_keystream_across_block_and_run_boundaries(self):
        key = self.use_key(KEY_B)
        run = 64 * 1024
        lengths = [1, 31, 32, 33, run - 1, run, run + 1, 2 * run + 31, 5 * run + 7]
        for nonce in (bytes(range(16)), b"odd"):
            ref = host_keystream(key, nonce, max(lengths))
            for jobs in ("1", "4"):
                with jobs_setting(jobs):
                    for n in lengths:
                        with self.subTest(nonce=nonce, jobs=jobs, n=n):
                            self.assertEqual(cipher._keystream(nonce, n), ref[:n])

    def test_xor_as_big_endian_integers(self):
        def ref(a, b):
            return (int.from_bytes(a, "big") ^ int.from_bytes(b, "big")).to_bytes(len(a), "big")

        cases = [(b"", b""), (b"\x00\x01", b"\x00\x01"), (b"\xff\x0f", b"\x0f\xff"),
                 (b"\x01\x02\x03", b"\x05"), (b"\x01", b"\x00\x00\x07"), (b"\x00\x00", b"")]
        for a, b in cases:
            with self.subTest(a=a, b=b):
                self.assertEqual(cipher._xor(a, b), ref(a, b))
        with self.assertRaises(OverflowError):
            cipher._xor(b"\x01", b"\x01\x00")


class KeySettingTest(KeyedTest):
    def key_file(self, base):
        return os.path.join(base, "tolvar", "cache.key")

    def test_key_file_is_created_private_and_reused(self):
        c = cipher.encrypt({"a": 1})
        path = self.key_file(self.xdg)
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        key = bytes.fromhex(open(path).read().strip())
        self.assertEqual(len(key), 32)
        self.assertEqual(ref_open(key, c), {"a": 1})
        self.assertEqual(cipher.decrypt(cipher.encrypt([2])), [2])
        self.assertEqual(bytes.fromhex(open(path).read().strip()), key)

    def test_home_config_without_absolute_xdg(self):
        for xdg in (None, "", "relative/dir"):
            with self.subTest(xdg=xdg):
                if xdg is None:
                    os.environ.pop("XDG_CONFIG_HOME", None)
                else:
                    os.environ["XDG_CONFIG_HOME"] = xdg
                cipher.encrypt(1)
                self.assertTrue(os.path.exists(self.key_file(os.path.join(self.home, ".config"))))
        self.assertFalse(os.path.exists(self.xdg))

    def test_environment_key_wins_and_creates_no_file(self):
        key = self.use_key(KEY_A.upper())
        self.assertEqual(ref_open(key, cipher.encrypt("x")), "x")
        self.assertFalse(os.path.exists(self.xdg))

    def test_empty_environment_key_means_unset(self):
        os.environ["TOLVAR_CACHE_KEY"] = ""
        cipher.encrypt(1)
        self.assertTrue(os.path.exists(self.key_file(self.xdg)))

    def test_malformed_environment_key_is_an_error(self):
        for bad in ("abc", KEY_A + "0", KEY_A[:-1] + "g", " " + KEY_A):
            with self.subTest(bad=bad):
                os.environ["TOLVAR_CACHE_KEY"] = bad
                with self.assertRaises(ValueError) as cm:
                    cipher.encrypt(1)
                self.assertIn("TOLVAR_CACHE_KEY", str(cm.exception))
                with self.assertRaises(ValueError):
                    cipher.decrypt(b"QMK1" + b"\0" * 40)
        self.assertFalse(os.path.exists(self.xdg))
        # plain caches need no key
        self.assertEqual(cipher.decrypt(b"[1]"), [1])

    def test_malformed_key_file_is_an_error(self):
        path = self.key_file(self.xdg)
        os.makedirs(os.path.dirname(path))
        with open(path, "w") as f:
            f.write("not a key\n")
        with self.assertRaises(ValueError) as cm:
            cipher.encrypt(1)
        self.assertIn(path, str(cm.exception))
        self.assertEqual(open(path).read(), "not a key\n")

    def test_unusable_key_directory_is_an_os_error(self):
        with open(os.path.join(self.tmp.name, "file"), "w"):
            pass
        os.environ["XDG_CONFIG_HOME"] = os.path.join(self.tmp.name, "file")
        with self.assertRaises(OSError):
            cipher.encrypt(1)


if __name__ == "__main__":
    unittest.main()

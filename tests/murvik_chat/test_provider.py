"""The provider transport against a fake provider on 127.0.0.1: what goes over the wire,
how replies and event streams are read, errors as murvik.APIError, and a host signal
ending a request that waits."""
import json
import os
import pickle
import signal
import socket
import threading
import time
import unittest
from unittest import mock

import murvik
from fake_provider import (FakeProvider, Reply, anthropic_reply, http_error, openai_chunk,
                           openai_stream, sse_body, text_block, tool_call_delta,
                           tool_use_block, usage_chunk)

REQUEST = {"model": "claude-fake", "max_tokens": 20000,
           "messages": [{"role": "user", "content": [{"type": "text", "text": "h\u00e9llo \U0001f600",
                                                      "cache_control": {"type": "ephemeral"}}]}]}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class ProviderTestCase(unittest.TestCase):
    def setUp(self):
        self.fake = FakeProvider()
        self.addCleanup(self.fake.close)

    def api_error(self, call, *args):
        with self.assertRaises(murvik.APIError) as cm:
            call(*args)
        return cm.exception


class AnthropicTest(ProviderTestCase):
    def test_request_as_sent_and_reply_decoded(self):
        content = [text_block("Looking."),
                   tool_use_block("tu_1", "get_definition", {"name_or_id": "f", "n": [1, 2.5]})]
        usage = {"input_tokens": 1200, "output_tokens": 300, "cache_read_input_tokens": 50000}
        self.fake.anthropic.append(anthropic_reply(content, stop_reason="max_tokens", usage=usage))
        reply = murvik._anthropic_messages_create(self.fake.url + "/", "sk-ant-1", REQUEST)
        self.assertEqual(reply["content"], content)
        self.assertEqual(reply["stop_reason"], "max_tokens")
        self.assertEqual(reply["usage"], usage)
        (sent,) = self.fake.requests
        self.assertEqual(sent.path, "/v1/messages")
        self.assertEqual(sent.headers["x-api-key"], "sk-ant-1")
        self.assertEqual(sent.headers["anthropic-version"], "2023-06-01")
        self.assertEqual(sent.headers["content-type"], "application/json")
        self.assertNotIn("authorization", sent.headers)
        self.assertNotIn("expect", sent.headers)
        self.assertEqual(sent.json, REQUEST)
        self.assertEqual(list(sent.json), list(REQUEST))  # key order kept on the wire
        self.assertNotIn(b"sk-ant-1", sent.body)

    def test_errors_carry_status_and_body(self):
        cases = [
            (http_error(401, {"type": "error", "error": {"type": "authentication_error"}}), 401,
             '{"type": "error", "error": {"type": "authentication_error"}}'),
            (http_error(529, "overloaded"), 529, "overloaded"),
            (Reply(200, "<html>proxy</html>", "text/html"), 200, "<html>proxy</html>"),
            (Reply(200, "[1, 2]"), 200, "[1, 2]"),
            (Reply(200, b"\xff{"), 200, "\ufffd{"),
            # A 2xx reply of JSON that is no Messages reply: never an empty answer.
            (Reply(200, "{}"), 200, "{}"),
            (Reply(200, '{"type": "error", "error": {"type": "overloaded_error"}}'), 200,
             '{"type": "error", "error": {"type": "overloaded_error"}}'),
            (Reply(200, '{"type": "message", "content": "hi"}'), 200,
             '{"type": "message", "content": "hi"}'),
            (Reply(200, '{"content": [{"type": "text", "text": "a"}, "b"]}'), 200,
             '{"content": [{"type": "text", "text": "a"}, "b"]}'),
            # A redirect is not followed: the request goes nowhere but the configured address.
            (Reply(307, "", headers={"Location": self.fake.url + "/elsewhere"}), 307, ""),
        ]
        for reply, status, body in cases:
            with self.subTest(status=status, body=body):
                self.fake.anthropic.append(reply)
                e = self.api_error(murvik._anthropic_messages_create, self.fake.url, "k", REQUEST)
                self.assertIsInstance(e, Exception)
                self.assertEqual((e.status, e.body), (status, body))
                self.assertEqual(str(e), "the provider answered HTTP %d: %s" % (status, body))
                again = pickle.loads(pickle.dumps(e))
                self.assertEqual((type(again), again.status, again.body), (murvik.APIError, status, body))
        self.assertEqual(len(self.fake.requests), len(cases))

    def test_no_answer_is_status_zero(self):
        e = self.api_error(murvik._anthropic_messages_create,
                           "http://127.0.0.1:%d" % free_port(), "sk-secret", REQUEST)
        self.assertEqual(e.status, 0)
        self.assertTrue(e.body)
        self.assertTrue(str(e).startswith("no answer from the provider: "))
        self.assertNotIn("sk-secret", str(e))
        # Only plain and TLS HTTP are spoken.
        e = self.api_error(murvik._anthropic_messages_create, "file:///etc", "k", REQUEST)
        self.assertEqual(e.status, 0)

    def test_key_with_line_break_sends_nothing(self):
        e = self.api_error(murvik._anthropic_messages_create, self.fake.url,
                           "sk-1\r\nX-Injected: yes", REQUEST)
        self.assertEqual(e.status, 0)
        self.assertNotIn("sk-1", str(e))
        self.assertEqual(self.fake.requests, [])

    def test_base_url_from_environment(self):
        saved = os.environ.get("ANTHROPIC_BASE_URL")
        self.addCleanup(lambda: os.environ.__setitem__("ANTHROPIC_BASE_URL", saved)
                        if saved is not None else os.environ.pop("ANTHROPIC_BASE_URL", None))
        for value, expected in [(None, "https://api.anthropic.com"), ("", "https://api.anthropic.com"),
                                (self.fake.url, self.fake.url)]:
            if value is None:
                os.environ.pop("ANTHROPIC_BASE_URL", None)
            else:
                os.environ["ANTHROPIC_BASE_URL"] = value
            self.assertEqual(murvik._anthropic_base_url(), expected)


TOOL_STREAM = [
    openai_chunk(reasoning="think"),
    openai_chunk(content="Hel"),
    openai_chunk(tool_calls=[tool_call_delta(1, id="c2", name="grep", arguments='{"query"')]),
    openai_chunk(tool_calls=[tool_call_delta(0, id="c1", name="get_definition", arguments='{"na')]),
    openai_chunk(tool_calls=[tool_call_delta(1, arguments=': "x"}'), tool_call_delta(0, arguments='me_or_id": "\u00e9"}')]),
    openai_chunk(content="lo", finish_reason="tool_calls"),
    usage_chunk(5000, 200, cached_tokens=4096),
]


def sse_lines(lines, newline):
    return "".join(line + newline for line in lines).encode()


class OpenAIStreamTest(ProviderTestCase):
    def stream(self, base=None, key="sk-or-1", request=None):
        return murvik._openai_stream_chat(base or self.fake.url + "/v1", key,
                                          request or {"model": "m", "stream": True})

    def test_request_as_sent_and_chunks_in_order(self):
        self.fake.openai.append(openai_stream(TOOL_STREAM))
        request = {"model": "m", "messages": [{"role": "system", "content": "s"}], "max_tokens": 20000,
                   "tools": [], "tool_choice": "auto", "stream": True, "stream_options": {"include_usage": True}}
        self.assertEqual(self.stream(request=request), TOOL_STREAM)
        (sent,) = self.fake.requests
        self.assertEqual(sent.path, "/v1/chat/completions")
        self.assertEqual(sent.headers["authorization"], "Bearer sk-or-1")
        self.assertEqual(sent.headers["accept"], "text/event-stream")
        self.assertNotIn("x-api-key", sent.headers)
        self.assertEqual(sent.json, request)
        self.assertEqual(list(sent.json), list(request))

    def test_any_cut_and_line_end_gives_the_same_chunks(self):
        chunks = [openai_chunk(content="a\u00e9\U0001f600"), openai_chunk(finish_reason="length"),
                  usage_chunk(1, 2)]
        for newline in ("\n", "\r\n", "\r"):
            for split in (None, 1, 2, 5):
                with self.subTest(newline=repr(newline), split=split):
                    self.fake.openai.append(openai_stream(chunks, newline=newline, split=split))
                    self.assertEqual(self.stream(), chunks)

    def test_comments_fields_and_multi_line_data(self):
        first, second = openai_chunk(content="x"), openai_chunk(content="y")
        lines = ["\ufeff: keep-alive", "event: message", "id: 7", "retry: 10",
                 'data:{"choices": [', 'data: {"index": 0, "delta": {"content": "x"},',
                 'data: "finish_reason": null}],', 'data: "id": "chatcmpl-fake",',
                 'data: "object": "chat.completion.chunk"}', "",
                 ":", "", "event: ping", "", "data: " + json.dumps(second), ""]
        for newline in ("\n", "\r\n"):
            with self.subTest(newline=repr(newline)):
                self.fake.openai.append(Reply(body=sse_lines(lines, newline), content_type="text/event-stream"))
                got = self.stream()
                self.assertEqual(got, [first, second])

    def test_stream_ends_at_done_or_at_its_end(self):
        one, two = openai_chunk(content="1"), openai_chunk(content="2")
        cases = [
            # Nothing after [DONE] is read, not even a broken event.
            (sse_body([one, "[DONE]", "not json"], done=False), [one]),
            (sse_body([one, two], done=False), [one, two]),
            # The last event's blank line never came.
            (sse_body([one], done=False) + b"data: " + json.dumps(two).encode(), [one, two]),
            (b"", []),
            (b": only a comment\n\n", []),
        ]
        for body, expected in cases:
            with self.subTest(body=body[-30:]):
                self.fake.openai.append(Reply(body=body, content_type="text/event-stream"))
                self.assertEqual(self.stream(), expected)

    def test_errors_carry_status_and_body(self):
        in_stream = json.dumps({"error": {"message": "upstream failed", "code": 502}})
        cases = [
            (http_error(429, {"error": {"message": "slow down"}}), 429, '{"error": {"message": "slow down"}}'),
            (openai_stream([openai_chunk(content="a"), in_stream]), 200, in_stream),
            (openai_stream([openai_chunk(content="a"), "not json"]), 200, "not json"),
            (openai_stream(["[1]"]), 200, "[1]"),
            # Chunks of the wrong shape.
            (openai_stream(['{"choices": "abc"}']), 200, '{"choices": "abc"}'),
            (openai_stream(['{"choices": [1]}']), 200, '{"choices": [1]}'),
            (openai_stream(['{"choices": [{"delta": "x"}]}']), 200, '{"choices": [{"delta": "x"}]}'),
            (openai_stream(['{"choices": [{"delta": {"content": 5}}]}']), 200,
             '{"choices": [{"delta": {"content": 5}}]}'),
            (openai_stream(['{"choices": [{"delta": {"tool_calls": {"index": 0}}}]}']), 200,
             '{"choices": [{"delta": {"tool_calls": {"index": 0}}}]}'),
            # A 2xx reply that is no event stream at all.
            (Reply(200, '{"error": "bad model"}'), 200, '{"error": "bad model"}'),
            (Reply(200, "<html>\n<body>proxy</body>\n</html>", "text/html"), 200,
             "<html>\n<body>proxy</body>\n</html>"),
        ]
        for reply, status, body in cases:
            with self.subTest(status=status, body=body):
                self.fake.openai.append(reply)
                e = self.api_error(self.stream)
                self.assertEqual((e.status, e.body), (status, body))

    def test_null_stands_for_absent(self):
        chunks = [{"choices": None, "usage": None}, {"error": None, "choices": []},
                  {"choices": [{"index": 0, "delta": None, "finish_reason": None}]},
                  {"choices": [{"delta": {"content": None, "reasoning_content": None,
                                          "tool_calls": None}}]}]
        self.fake.openai.append(openai_stream(chunks))
        self.assertEqual(self.stream(), chunks)

    def test_stream_broken_midway_is_status_zero(self):
        self.fake.openai.append(openai_stream([openai_chunk(content="a")], done=False, cut=True))
        e = self.api_error(self.stream)
        self.assertEqual(e.status, 0)
        self.assertTrue(e.body)
        e = self.api_error(self.stream, "http://127.0.0.1:%d/v1" % free_port())
        self.assertEqual(e.status, 0)


SILENCE = "no data came from the provider for 1 s; the request was ended"
BOUND = "the reply passed the 64 MB bound; it was not read further"


class LimitTest(ProviderTestCase):
    """A request ends when no connection comes or no byte moves for TOLVAR_PROVIDER_TIMEOUT
    seconds, and when its reply passes 64 MB."""

    def anthropic(self, base=None):
        return murvik._anthropic_messages_create(base or self.fake.url, "k", REQUEST)

    def openai(self):
        return murvik._openai_stream_chat(self.fake.url, "k", {"stream": True})

    def test_silence_ends_the_request(self):
        def stalled():
            yield sse_body([openai_chunk(content="a")], done=False)
            self.fake._released.wait(30)
            yield sse_body([openai_chunk(content="b")])
        cases = [("held reply", self.fake.anthropic, Reply(hold=True), self.anthropic),
                 ("held stream", self.fake.openai, Reply(hold=True), self.openai),
                 ("stream stalled midway", self.fake.openai,
                  Reply(content_type="text/event-stream", pieces=stalled()), self.openai)]
        for what, queue, reply, call in cases:
            with self.subTest(what), mock.patch.dict(os.environ, {"TOLVAR_PROVIDER_TIMEOUT": " 1 "}):
                queue.append(reply)
                e = self.api_error(call)
                self.assertEqual((e.status, e.body), (0, SILENCE))

    def test_no_connection_within_the_limit(self):
        # A listener whose backlog is full leaves every further connect unanswered.
        listener = socket.socket()
        self.addCleanup(listener.close)
        listener.bind(("127.0.0.1", 0))
        listener.listen(0)
        for _ in range(4):
            waiting = socket.socket()
            self.addCleanup(waiting.close)
            waiting.setblocking(False)
            waiting.connect_ex(listener.getsockname())
        with mock.patch.dict(os.environ, {"TOLVAR_PROVIDER_TIMEOUT": "1"}):
            e = self.api_error(self.anthropic, "http://127.0.0.1:%d" % listener.getsockname()[1])
        self.assertEqual((e.status, e.body), (0, "no connection to the provider within 1 s"))

    def test_a_reply_past_the_bound_is_refused(self):
        event = sse_body([openai_chunk(content="x" * 65536)], done=False)

        def endless():
            while True:
                yield event
        self.fake.anthropic.append(Reply(body=b'{"content": [], "pad": "' + b"x" * (65 << 20) + b'"}'))
        e = self.api_error(self.anthropic)
        self.assertEqual((e.status, e.body), (200, BOUND))
        self.fake.openai.append(Reply(content_type="text/event-stream", pieces=endless()))
        e = self.api_error(self.openai)
        self.assertEqual((e.status, e.body), (200, BOUND))
        # An error page is bounded the same way.
        self.fake.anthropic.append(http_error(502, b"x" * (65 << 20)))
        e = self.api_error(self.anthropic)
        self.assertEqual((e.status, e.body), (502, BOUND))


class Interrupted(Exception):
    pass


class InterruptTest(ProviderTestCase):
    """A request that waits keeps the interpreter lock free and ends on a host signal."""

    def interrupted_after(self, seconds, call):
        def on_alarm(signum, frame):
            raise Interrupted()
        previous = signal.signal(signal.SIGALRM, on_alarm)
        self.addCleanup(signal.signal, signal.SIGALRM, previous)
        ticks = []
        stop = threading.Event()
        ticker = threading.Thread(target=lambda: [ticks.append(1) for _ in iter(lambda: stop.wait(0.01), True)])
        ticker.start()
        start = time.monotonic()
        signal.setitimer(signal.ITIMER_REAL, seconds)
        try:
            with self.assertRaises(Interrupted):
                call()
        finally:
            signal.setitimer(signal.ITIMER_REAL, 0)
            stop.set()
            ticker.join()
        self.assertGreater(len(ticks), 5)  # another thread ran while the request waited
        return time.monotonic() - start

    def test_signal_ends_a_held_reply(self):
        self.fake.anthropic.append(Reply(hold=True))
        took = self.interrupted_after(0.3, lambda: murvik._anthropic_messages_create(self.fake.url, "k", REQUEST))
        self.assertLess(took, 5)

    def test_signal_ends_a_slow_stream(self):
        self.fake.openai.append(openai_stream([openai_chunk(content="a")] * 50, delay=0.2))
        took = self.interrupted_after(0.5, lambda: murvik._openai_stream_chat(self.fake.url, "k", {}))
        self.assertLess(took, 5)


if __name__ == "__main__":
    unittest.main()

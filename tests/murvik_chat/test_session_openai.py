"""A ChatSession on the OpenAI-compatible streamed wire format, against the fake provider
behind the `tolvar` row: chunk assembly, the transcript and live fields, tool passes, a reply
cut by the output limit, usage, provider errors and interjections."""
import os
import threading
import time
import unittest

from fake_provider import FakeProvider, Reply, http_error, openai_chunk, openai_stream, \
    sse_body, tool_call_delta, usage_chunk

# The proxy row's address is read when the module loads.
FAKE = FakeProvider()
os.environ["TOLVAR_PROXY_URL"] = FAKE.url + "/v1"

import murvik  # noqa: E402

from _chatfix import Project, artifact  # noqa: E402


def tearDownModule():
    FAKE.close()


CONTINUE = ("(your response hit the 20000-token output limit -- continue: keep the preamble "
            "short, and if you were writing a large file, split it into smaller "
            "edit_lines/create_file calls across turns instead of one big one)")


class OpenAICase(Project):
    def setUp(self):
        super().setUp()
        FAKE.openai.clear()
        FAKE.requests.clear()
        FAKE._released.clear()
        os.environ["TOLVAR_TOKEN"] = "proxy-token"

    def session(self, **kw):
        return murvik.ChatSession(artifact(), "tolvar", self.root, **kw)

    def sent(self, i):
        return FAKE.requests[i].json


class StreamTest(OpenAICase, unittest.TestCase):
    def test_tool_pass_then_answer(self):
        s = self.session()
        FAKE.openai.append(openai_stream([
            openai_chunk(reasoning="  I should look.  "),
            openai_chunk(content="Checking `run`."),
            # Slots arrive interleaved; a later id or name replaces an earlier one.
            openai_chunk(tool_calls=[tool_call_delta(1, id="c-early", name="read_source",
                                                     arguments='{"name_or_id"')]),
            openai_chunk(tool_calls=[tool_call_delta(0, id="c0", name="get_definition",
                                                     arguments='{"name_or_id": "run"}')]),
            openai_chunk(tool_calls=[tool_call_delta(1, id="c1", arguments=': "helper"}')]),
            openai_chunk(tool_calls=[tool_call_delta(2, arguments="{}")]),  # no id: dropped
            openai_chunk(tool_calls=[tool_call_delta(3, id="c3", name="update_plan",
                                                     arguments='{"steps": []}')]),
            openai_chunk(finish_reason="tool_calls"),
            usage_chunk(5000, 200, cached_tokens=4096),
        ]))
        FAKE.openai.append(openai_stream([openai_chunk(content="## Done\n`run` calls `tint`."),
                                          openai_chunk(finish_reason="stop"),
                                          usage_chunk(10, 5, prompt_cache_hit_tokens=7)]))
        answer = s.ask("what does run do?")
        self.assertEqual(answer, "## Done\n`run` calls `tint`.")

        first = self.sent(0)
        self.assertEqual(list(first), ["model", "messages", "max_tokens", "tools", "tool_choice",
                                       "stream", "stream_options"])
        self.assertEqual((first["model"], first["max_tokens"], first["tool_choice"],
                          first["stream"], first["stream_options"]),
                         ("deepseek-flash", 20000, "auto", True, {"include_usage": True}))
        self.assertEqual(first["tools"], s.tools_openai)
        self.assertEqual(FAKE.requests[0].headers["authorization"], "Bearer proxy-token")
        self.assertEqual(FAKE.requests[0].path, "/v1/chat/completions")

        reply = self.sent(1)["messages"][2]
        self.assertEqual(reply["content"], "Checking `run`.")
        self.assertEqual([(c["id"], c["function"]["name"], c["function"]["arguments"])
                          for c in reply["tool_calls"]],
                         [("c0", "get_definition", '{"name_or_id": "run"}'),
                          ("c1", "read_source", '{"name_or_id": "helper"}'),
                          ("c3", "update_plan", '{"steps": []}')])
        tools = self.sent(1)["messages"][3:]
        self.assertEqual([(m["role"], m["tool_call_id"]) for m in tools],
                         [("tool", "c0"), ("tool", "c1"), ("tool", "c3")])
        self.assertIn("def helper(x):", tools[1]["content"])

        self.assertEqual(s.transcript, "I should look.\n>> get_definition run\n"
                                       ">> read_source helper\n\n")
        self.assertEqual((s.latest_reasoning, s.turn_live_estimate), ("", 0))
        self.assertEqual(s.usage, {"input_tokens": 5010, "output_tokens": 205,
                                   "cache_read_tokens": 4103, "cache_write_tokens": 0})
        self.assertEqual(s.turn_output_tokens, 205)
        self.assertEqual(len(s.live_narration), 1)
        self.assertEqual(s.messages[-1], {"role": "assistant", "content": answer})
        self.assertIn("<h2>Done</h2>", murvik.md_to_html(answer))

    def test_cut_reply_drops_its_calls(self):
        s = self.session()
        FAKE.openai.append(openai_stream([
            openai_chunk(tool_calls=[tool_call_delta(0, id="a", name="list_files",
                                                     arguments="{}")]),
            openai_chunk(tool_calls=[tool_call_delta(1, id="b", name="list_files",
                                                     arguments="{}")]),
            openai_chunk(finish_reason="length")]))
        FAKE.openai.append(openai_stream([openai_chunk(reasoning="  only thoughts  "),
                                          openai_chunk(finish_reason="stop")]))
        # No content: the answer is the trimmed reasoning.
        self.assertEqual(s.ask("go"), "only thoughts")
        msgs = self.sent(1)["messages"]
        self.assertEqual(msgs[2:], [{"role": "assistant", "content": ""},
                                    {"role": "user", "content": CONTINUE}])
        self.assertEqual(s.live_activity, [])

    def test_unparseable_arguments_run_with_none(self):
        s = self.session()
        FAKE.openai.append(openai_stream([
            openai_chunk(tool_calls=[tool_call_delta(0, id="a", name="get_definition",
                                                     arguments='{"name_or_id": "run"')]),
            openai_chunk(finish_reason="tool_calls")]))
        FAKE.openai.append(openai_stream([openai_chunk(finish_reason="stop")]))
        self.assertEqual(s.ask("go"), "")
        msgs = self.sent(1)["messages"]
        self.assertEqual(msgs[2]["tool_calls"][0]["function"]["arguments"], '{"name_or_id": "run"')
        self.assertIn("KeyError: 'name_or_id'", msgs[3]["content"])
        self.assertEqual(s.transcript, ">> get_definition\n\n")

    def test_estimate_while_streaming(self):
        s = self.session()
        body = sse_body([openai_chunk(content="x" * 23), openai_chunk(finish_reason="stop")])
        pieces = [p + b"\n\n" for p in body.split(b"\n\n") if p]
        FAKE.openai.append(Reply(content_type="text/event-stream", pieces=pieces, delay=1.5))
        out = {}
        worker = threading.Thread(target=lambda: out.setdefault("a", s.ask("q")))
        worker.start()
        seen = []
        deadline = time.time() + 20
        while time.time() < deadline and s.turn_live_estimate != 4:
            time.sleep(0.005)
        seen.append(s.turn_live_estimate)
        FAKE.release()
        worker.join(20)
        self.assertEqual(seen, [4])
        self.assertEqual((out.get("a"), s.turn_live_estimate), ("x" * 23, 0))

    def test_errors_reach_the_host(self):
        s = self.session()
        FAKE.openai.append(http_error(401, {"error": {"message": "bad token"}}))
        with self.assertRaises(murvik.APIError) as cm:
            s.ask("q")
        self.assertEqual(cm.exception.status, 401)
        self.assertFalse(s.answering)
        self.assertEqual([m["role"] for m in s.messages], ["system", "user"])
        # A stream broken midway keeps what streamed in the live fields.
        FAKE.openai.append(openai_stream([openai_chunk(reasoning="half")], done=False, cut=True))
        with self.assertRaises(murvik.APIError):
            s.ask("q2")
        self.assertEqual(s.latest_reasoning, "half")

    def test_no_answer_from_a_stream_of_the_wrong_shape_or_size(self):
        event = sse_body([openai_chunk(content="x" * 65536)], done=False)

        def endless():
            while True:
                yield event
        cases = [
            (openai_stream(['{"choices": {"0": {}}}']), (200, '{"choices": {"0": {}}}')),
            (Reply(content_type="text/event-stream", pieces=endless()),
             (200, "the reply passed the 64 MB bound; it was not read further")),
        ]
        for reply, (status, body) in cases:
            with self.subTest(body=body[:30]):
                s = self.session()
                FAKE.openai.append(reply)
                with self.assertRaises(murvik.APIError) as cm:
                    s.ask("q")
                self.assertEqual((cm.exception.status, cm.exception.body), (status, body))
                self.assertFalse(s.answering)

    def test_interjection_after_tool_messages(self):
        s = self.session()
        first = openai_stream([
            openai_chunk(tool_calls=[tool_call_delta(0, id="a", name="list_files",
                                                     arguments="{}")]),
            openai_chunk(finish_reason="tool_calls")])
        first.hold = True
        FAKE.openai.append(first)
        FAKE.openai.append(openai_stream([openai_chunk(content="ok"),
                                          openai_chunk(finish_reason="stop")]))
        out = {}
        worker = threading.Thread(target=lambda: out.setdefault("a", s.ask("q")))
        worker.start()
        deadline = time.time() + 10
        while not FAKE.requests and time.time() < deadline:
            time.sleep(0.01)
        s.add_interjection("stop that", "src/lib.py")
        FAKE.release()
        worker.join(10)
        self.assertEqual(out.get("a"), "ok")
        last = self.sent(1)["messages"][-1]
        self.assertEqual(last["role"], "user")
        self.assertTrue(last["content"].endswith(
            '\n- "stop that"  [referencing on the map: src/lib.py]'))


if __name__ == "__main__":
    unittest.main()

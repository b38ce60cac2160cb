"""A ChatSession on the Anthropic Messages wire format, against the fake provider: the
request, the tool passes, the cache breakpoint, a reply cut by the output limit, usage,
provider errors, escalation, compaction, interjections and edits."""
import os
import shutil
import tempfile
import threading
import time
import unittest
import weakref
from unittest import mock

import murvik

from _chatfix import Project, artifact
from fake_provider import FakeProvider, Reply, anthropic_reply, http_error, text_block, \
    tool_use_block

CONTINUE = ("(your response hit the 20000-token output limit before any tool call completed -- "
            "continue: keep the preamble short, and if you were writing a large file, split it "
            "into smaller edit_lines/create_file calls across turns instead of one big one)")


def marked(content):
    return [i for i, b in enumerate(content) if isinstance(b, dict) and "cache_control" in b]


class AnthropicCase(Project):
    def setUp(self):
        super().setUp()
        self.fake = FakeProvider()
        self._base = os.environ.get("ANTHROPIC_BASE_URL")
        os.environ["ANTHROPIC_BASE_URL"] = self.fake.url
        os.environ["ANTHROPIC_API_KEY"] = "test-key"

    def tearDown(self):
        self.fake.close()
        if self._base is None:
            os.environ.pop("ANTHROPIC_BASE_URL", None)
        else:
            os.environ["ANTHROPIC_BASE_URL"] = self._base
        super().tearDown()

    def session(self, **kw):
        return murvik.ChatSession(artifact(), kw.pop("model", "sonnet"), self.root, **kw)

    def sent(self, i):
        return self.fake.requests[i].json


class ConversationTest(AnthropicCase, unittest.TestCase):
    def test_tool_pass_then_answer(self):
        s = self.session()
        self.fake.anthropic.append(anthropic_reply(
            [text_block("Looking at `run`."),
             tool_use_block("tu_1", "get_definition", {"name_or_id": "run", "progress": 30}),
             tool_use_block("tu_2", "read_source", {"name_or_id": "helper"})],
            stop_reason="tool_use",
            usage={"input_tokens": 1200, "output_tokens": 300, "cache_read_input_tokens": 50000,
                   "cache_creation_input_tokens": 800}))
        self.fake.anthropic.append(anthropic_reply(
            [text_block("## Answer\n`run` makes a `Door`."), text_block("| a | b |\n|---|---|\n| 1 | 2 |")],
            usage={"input_tokens": 10, "output_tokens": 5}))
        answer = s.ask("what does run do?")
        self.assertEqual(answer, "## Answer\n`run` makes a `Door`.\n| a | b |\n|---|---|\n| 1 | 2 |")

        first, second = self.sent(0), self.sent(1)
        self.assertEqual(list(first), ["model", "max_tokens", "system", "thinking", "tools",
                                       "messages"])
        self.assertEqual(first["model"], "claude-sonnet-5")
        self.assertEqual(first["max_tokens"], 20000)
        self.assertEqual(first["system"], [{"type": "text", "text": s.system_prompt,
                                            "cache_control": {"type": "ephemeral"}}])
        self.assertEqual(first["thinking"], {"type": "disabled"})
        self.assertEqual([t["name"] for t in first["tools"]], [t["name"] for t in s.tools])
        self.assertEqual(self.fake.requests[0].headers["x-api-key"], "test-key")
        # The breakpoint sits on the newest user message only.
        self.assertEqual(first["messages"], [{"role": "user", "content": [
            {"type": "text", "text": "what does run do?", "cache_control": {"type": "ephemeral"}}]}])
        q, reply, results = second["messages"]
        self.assertEqual(marked(q["content"]), [])
        self.assertEqual(reply["content"][1]["input"], {"name_or_id": "run", "progress": 30})
        self.assertEqual([r["tool_use_id"] for r in results["content"]], ["tu_1", "tu_2"])
        self.assertEqual(marked(results["content"]), [1])
        self.assertIn('"src/vehicle.py::run#Function0"', results["content"][0]["content"])
        self.assertIn("--- source ---\ndef helper(x):", results["content"][1]["content"])

        self.assertEqual(len(s.messages), 4)
        self.assertEqual(s.usage, {"input_tokens": 1210, "output_tokens": 305,
                                   "cache_read_tokens": 50000, "cache_write_tokens": 800})
        self.assertEqual((s.turn_output_tokens, s.progress, s.answering), (305, 30, False))
        self.assertEqual([n["seq"] for n in s.live_narration], [1])
        self.assertIn('data-nav-id="src/vehicle.py::run#Function0"', s.live_narration[0]["html"])
        self.assertEqual([a["targets"] for a in s.live_activity],
                         [["src/vehicle.py::run#Function0"], ["src/lib.py::helper#Function0"]])
        # The host renders the answer and links the names it knows.
        html = s.index.linkify(murvik.md_to_html(answer))
        self.assertIn("<h2>Answer</h2>", html)
        self.assertIn("<table>", html)
        self.assertIn('data-nav-id="src/vehicle.py::run#Function0"', html)

        # The next question resets the turn but keeps the session's totals.
        self.fake.anthropic.append(anthropic_reply([], usage={"output_tokens": 100}))
        self.assertEqual(s.ask("and?"), "")
        self.assertEqual((s.turn_output_tokens, s.usage["output_tokens"]), (100, 405))
        self.assertEqual((s.live_narration, s.live_activity, s.progress), ([], [], 0))
        self.assertEqual(marked(self.sent(2)["messages"][2]["content"]), [])

    def test_cut_reply_runs_no_tool_and_asks_to_continue(self):
        s = self.session()
        self.fake.anthropic.append(anthropic_reply(
            [text_block("Writing"), tool_use_block("tu_1", "get_definition", {"name_or_id": "run"})],
            stop_reason="max_tokens"))
        self.fake.anthropic.append(anthropic_reply([tool_use_block("tu_2", "list_files", {})],
                                                   stop_reason="max_tokens"))
        self.fake.anthropic.append(anthropic_reply([text_block("done")]))
        self.assertEqual(s.ask("go"), "done")
        third = self.sent(2)["messages"]
        self.assertEqual([m["role"] for m in third], ["user", "assistant", "user", "assistant",
                                                      "user"])
        self.assertEqual(third[1]["content"], [{"type": "text", "text": "Writing"}])
        self.assertEqual(third[2]["content"], [{"type": "text", "text": CONTINUE}])
        # A cut reply of nothing but a call keeps a text so the reply is not empty.
        self.assertEqual([b["type"] for b in third[3]["content"]], ["text"])
        self.assertEqual(s.live_activity, [])

    def test_provider_error_reaches_the_host(self):
        os.environ["TOLVAR_ESCALATE_MODEL"] = "opus"
        s = self.session()
        self.fake.anthropic.append(anthropic_reply(
            [tool_use_block("tu_1", "upgrade_to_pro", {"reason": "deep"})], stop_reason="tool_use"))
        self.fake.anthropic.append(http_error(429, {"error": {"message": "slow down"}}))
        with self.assertRaises(murvik.APIError) as cm:
            s.ask("q")
        self.assertEqual(cm.exception.status, 429)
        self.assertIn("slow down", cm.exception.body)
        self.assertEqual(self.sent(1)["model"], "claude-opus-5")
        # Lowered, restored, and the question kept; the failed pass appended no reply.
        self.assertEqual((s.answering, s.model_id, s.escalated), (False, "claude-sonnet-5", False))
        self.assertEqual(s.escalation_reason, "deep")
        self.assertEqual([m["role"] for m in s.messages], ["user", "assistant", "user"])


    def test_no_answer_without_a_usable_reply(self):
        # Each ends the question with APIError: nothing reads as an empty answer, and no
        # wait lasts for ever.
        cases = [
            ("no key", {"ANTHROPIC_API_KEY": None}, [], (0, "ANTHROPIC_API_KEY is not set")),
            ("empty key", {"ANTHROPIC_API_KEY": ""}, [], (0, "ANTHROPIC_API_KEY is not set")),
            ("empty map", {}, [Reply(200, "{}")], (200, "{}")),
            ("error event with 200", {}, [Reply(200, '{"type": "error"}')],
             (200, '{"type": "error"}')),
            ("silent provider", {"TOLVAR_PROVIDER_TIMEOUT": "1"}, [Reply(hold=True)],
             (0, "no data came from the provider for 1 s; the request was ended")),
        ]
        for what, env, replies, (status, body) in cases:
            with self.subTest(what):
                self.fake.requests.clear()
                self.fake.anthropic.extend(replies)
                with mock.patch.dict(os.environ):
                    for k, v in env.items():
                        if v is None:
                            os.environ.pop(k)
                        else:
                            os.environ[k] = v
                    s = self.session()
                    with self.assertRaises(murvik.APIError) as cm:
                        s.ask("q")
                self.assertEqual((cm.exception.status, cm.exception.body), (status, body))
                self.assertEqual(len(self.fake.requests), len(replies))
                self.assertFalse(s.answering)
                self.assertEqual(s.messages, [{"role": "user", "content": [
                    {"type": "text", "text": "q", "cache_control": {"type": "ephemeral"}}]}]
                    if replies else [{"role": "user", "content": "q"}])


class AskFrameTest(AnthropicCase, unittest.TestCase):
    def test_kickoff_is_served_from_the_orientation_cache(self):
        s = self.session()
        self.fake.anthropic.append(anthropic_reply(
            [tool_use_block("t", "set_selection", {"names": ["run"]})], stop_reason="tool_use"))
        self.fake.anthropic.append(anthropic_reply([text_block("Orientation.")]))
        self.assertEqual(s.ask(murvik.CHAT_KICKOFF), "Orientation.")
        history = s.messages
        s._pending_run_notice = "main.py"
        s.progress = 55
        # Unchanged files, same model: no request, no history, the notice still pending.
        self.assertEqual(s.ask(murvik.CHAT_KICKOFF), "Orientation.")
        self.assertEqual(len(self.fake.requests), 2)
        self.assertEqual(s.messages, history)
        self.assertEqual((s._pending_run_notice, s.progress, s.pending_selection),
                         ("main.py", 0, []))
        # With an active context the kickoff is an ordinary question.
        self.fake.anthropic.append(anthropic_reply([text_block("fresh")]))
        self.assertEqual(s.ask(murvik.CHAT_KICKOFF, "some context"), "fresh")

    def test_run_notice_prefixes_the_question(self):
        s = self.session()
        s._pending_run_notice = "app.py"
        self.fake.anthropic.append(anthropic_reply([text_block("a")]))
        s.ask("what ran?")
        text = self.sent(0)["messages"][0]["content"][0]["text"]
        self.assertEqual(text, "[RUNTIME: the user just ran app.py from the graph -- a fresh "
                               "execution is recorded (lastExecutionParsedIR.json). If they ask "
                               "about runtime/observed/traced values or what actually ran, call "
                               "check_last_execution to read it; don't say you have no runs.]"
                               "\n\nwhat ran?")
        self.assertIsNone(s._pending_run_notice)
        s._pending_run_notice = ""
        self.fake.anthropic.append(anthropic_reply([text_block("b")]))
        s.ask("again")
        self.assertEqual(self.sent(1)["messages"][2]["content"][0]["text"], "again")
        self.assertEqual(s._pending_run_notice, "")


class ThreadsTest(AnthropicCase, unittest.TestCase):
    def test_interjection_while_ask_waits(self):
        s = self.session()
        first = anthropic_reply([tool_use_block("tu_1", "list_files", {})], stop_reason="tool_use")
        first.hold = True
        self.fake.anthropic.append(first)
        self.fake.anthropic.append(anthropic_reply([text_block("ok")]))
        out = {}
        worker = threading.Thread(target=lambda: out.setdefault("answer", s.ask("look")))
        worker.start()
        deadline = time.time() + 10
        while not self.fake.requests and time.time() < deadline:
            time.sleep(0.01)
        # The host polls and talks while the request waits.
        self.assertTrue(s.answering)
        self.assertEqual(s.messages[0]["role"], "user")
        s.add_interjection("  also check lib  ", ["src/lib.py::helper#Function0"])
        s.add_interjection("   ")
        self.assertEqual(len(s.pending_interjections), 1)
        self.fake.release()
        worker.join(10)
        self.assertEqual(out.get("answer"), "ok")
        results = self.sent(1)["messages"][2]["content"]
        self.assertEqual([b["type"] for b in results], ["tool_result", "text"])
        self.assertEqual(results[1]["text"],
                         "The user sent you the following while you were working -- reply with "
                         "in_flight_message, then continue your current work OR change course as "
                         "their message warrants:\n- \"also check lib\"  [referencing on the map: "
                         "src/lib.py::helper#Function0]")
        self.assertEqual(marked(results), [1])
        self.assertEqual(s.pending_interjections, [])

    def test_ctrl_c_ends_a_waiting_request(self):
        import signal
        os.environ["TOLVAR_ESCALATE_MODEL"] = "opus"
        s = self.session()
        s.escalate("x")
        held = anthropic_reply([text_block("never")])
        held.hold = True
        self.fake.anthropic.append(held)

        def interrupt():
            deadline = time.time() + 10
            while not self.fake.requests and time.time() < deadline:
                time.sleep(0.01)
            os.kill(os.getpid(), signal.SIGINT)
        threading.Thread(target=interrupt).start()
        with self.assertRaises(KeyboardInterrupt):
            s.ask("wait")
        self.assertFalse(s.answering)
        self.assertEqual(s.model_id, "claude-sonnet-5")

    def test_queued_interjection_joins_the_next_question(self):
        s = self.session()
        s.add_interjection("first")
        self.fake.anthropic.append(anthropic_reply([text_block("ok")]))
        s.ask("q")
        self.assertTrue(self.sent(0)["messages"][0]["content"][0]["text"].startswith(
            "q\n\nThe user sent you the following while you were working"))

    def test_compaction_of_old_results(self):
        s = self.session()
        history = []
        for i in range(12):
            history.append({"role": "assistant", "content": [
                tool_use_block("old%d" % i, "read_source", {"name_or_id": "run"})]})
            history.append({"role": "user", "content": [
                {"type": "tool_result", "tool_use_id": "old%d" % i, "content": "x" * 50000}]})
        s.messages = history
        self.fake.anthropic.append(anthropic_reply([text_block("ok")]))
        s.ask("q")
        sent = self.sent(0)["messages"]
        self.assertEqual(len(sent), 25)
        self.assertEqual(sent[1]["content"][0]["content"],
                         "[context-evicted] read_source(run) result dropped to save context -- "
                         "re-call if you still need it")
        self.assertEqual(sent[-2]["content"][0]["content"], "x" * 50000)


class SweepTest(AnthropicCase, unittest.TestCase):
    def test_editing_session_takes_in_outside_changes(self):
        s = self.session(edit_config={"root": self.root})
        self.fake.anthropic.append(anthropic_reply([text_block("one")]))
        self.fake.anthropic.append(anthropic_reply([text_block("two")]))
        self.fake.anthropic.append(anthropic_reply([text_block("three")]))
        before = s.index
        self.assertEqual(s.ask("q1"), "one")
        # The first question re-analysed the tree and saved the parse cache, off its path.
        self.assertTrue(s.turn_committed_write)
        self.assertIsNot(s.index, before)
        self.assertIsInstance(s._parse_cache, murvik.ParseCache)
        murvik._wait_for_checkpoints()
        saved = murvik.load_incremental_cache(self.root)
        self.assertEqual(sorted(saved["results"]), sorted(s._parse_cache["results"]))
        self.assertEqual(s.edited_originals, {})
        self.assertEqual(s._touched_scopes, [])
        same = s.index
        s.ask("q2")
        self.assertFalse(s.turn_committed_write)
        self.assertIs(s.index, same)
        with open(os.path.join(self.root, "src", "extra.py"), "w") as f:
            f.write("def extra():\n    return 1\n")
        s.ask("q3")
        self.assertTrue(s.turn_committed_write)
        self.assertIn("src/extra.py::extra#Function", s.index.nodes)

    def test_read_only_session_never_sweeps(self):
        s = self.session()
        self.fake.anthropic.append(anthropic_reply([text_block("one")]))
        before = s.index
        s.ask("q")
        self.assertIs(s.index, before)
        self.assertFalse(hasattr(s, "_parse_cache"))


class Watched(list):
    """A row of a host's artifact whose end a test can see (a plain list cannot be watched)."""


class ReleaseTest(AnthropicCase, unittest.TestCase):
    """What a session lets go of as soon as nobody can reach it through the session: the
    host's artifact once the host has dropped it, and the host view of a replaced index."""

    def eventually_gone(self, *refs):
        # The release runs on a thread of its own, off the question's path.
        deadline = time.monotonic() + 60
        while any(r() is not None for r in refs) and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertEqual([r() for r in refs], [None] * len(refs))

    def watched_artifact(self):
        data = artifact()
        data["references"] = Watched()
        return data, weakref.ref(data["references"])

    def test_an_artifact_only_the_session_holds_is_let_go(self):
        data, row = self.watched_artifact()
        s = murvik.ChatSession(data, "sonnet", self.root)
        del data
        self.fake.anthropic.append(anthropic_reply([text_block("one")]))
        view = s.index
        self.assertEqual(s.ask("q"), "one")
        self.eventually_gone(row)
        self.assertIs(s.index, view)
        self.assertEqual(s.index.raw, artifact())  # the native copy stands in for it
        self.assertIn("src/lib.py::helper#Function0", s.index.nodes)

    def test_an_artifact_the_host_still_holds_stays_the_same_object(self):
        data = artifact()
        s = murvik.ChatSession(data, "sonnet", self.root)
        self.fake.anthropic.append(anthropic_reply([text_block("one")]))
        s.ask("q")
        self.assertIs(s.index.raw, data)

    def test_a_replaced_index_is_let_go_at_once(self):
        data, row = self.watched_artifact()
        s = murvik.ChatSession(data, "sonnet", self.root, edit_config={"root": self.root})
        first = weakref.ref(s.index)
        del data
        self.fake.anthropic.append(anthropic_reply(
            [tool_use_block("e1", "edit_lines", {"path": "src/lib.py", "start_line": 2,
                                                 "content": "    return x + 2"})],
            stop_reason="tool_use"))
        self.fake.anthropic.append(anthropic_reply([text_block("done")]))
        self.fake.anthropic.append(anthropic_reply([text_block("complete")]))
        # The question's sweep replaces the first index; the edit replaces the next one,
        # which the host never read.
        s.ask("change helper")
        self.eventually_gone(first, row)
        self.assertIn("x + 2", s.index.read_source("helper")["source"])
        held = s.index
        murvik.run_index_tool(held, "edit_lines", {"path": "src/lib.py", "start_line": 2,
                                                   "content": "    return x + 3"}, s)
        self.assertIsNot(s.index, held)  # a view the host holds is the host's to drop
        self.assertIn("src/lib.py::helper#Function", held.nodes)  # and still answers
        murvik._wait_for_checkpoints()


class EditTest(AnthropicCase, unittest.TestCase):
    def test_edits_in_an_editing_session(self):
        s = self.session(edit_config={"root": self.root})
        lib = os.path.join(self.root, "src", "lib.py")
        # Two line edits of one file in one reply run bottom-up; results keep the reply's order.
        self.fake.anthropic.append(anthropic_reply(
            [tool_use_block("e1", "edit_lines", {"path": "src/lib.py", "start_line": 1,
                                                 "content": "def helper(x, y=1):"}),
             tool_use_block("e2", "edit_lines", {"path": "src/lib.py", "start_line": 2,
                                                 "content": "    return x + y"})],
            stop_reason="tool_use"))
        self.fake.anthropic.append(anthropic_reply([text_block("changed")]))
        self.fake.anthropic.append(anthropic_reply([text_block("complete")]))
        self.assertEqual(s.ask("let helper take a step"), "complete")
        # The clean review shows the changed scope's card once, then the turn ends.
        cards = self.sent(2)["messages"][-1]["content"][0]["text"]
        self.assertTrue(cards.startswith("Your edits compile. Before you answer"), cards)
        self.assertIn('{"scope": "src/lib.py::helper#Function", "profile": ', cards)
        self.assertTrue(s.turn_committed_write)
        with open(lib) as f:
            self.assertEqual(f.read(), "def helper(x, y=1):\n    return x + y\n")
        results = self.sent(1)["messages"][2]["content"]
        self.assertEqual([r["tool_use_id"] for r in results], ["e1", "e2"])
        self.assertTrue(results[1]["content"].startswith("applied:"), results[1]["content"])
        self.assertEqual(len(s.edit_snapshots), 2)
        self.assertEqual(s.edited_originals, {lib: "def helper(x):\n    return x + 1\n"})
        self.assertEqual(s._touched_scopes, ["src/lib.py::helper#Function"])
        self.assertTrue(s._scope_card_shown)
        self.assertIn("y=1", s.index.read_source("helper")["source"])


    def test_no_review_after_writes_that_were_all_undone(self):
        edit = {"path": "src/lib.py", "start_line": 2, "content": "    return x + 2"}
        cases = [
            ("rolled back", [("edit_lines", edit)], [("rollback_edit", {"steps": 1})]),
            ("written back", [("edit_lines", edit)],
             [("edit_lines", dict(edit, content="    return x + 1"))]),
            ("created then deleted", [("create_file", {"path": "src/new.py", "content": "x = 1\n"}),
                                      ("edit_lines", edit)],
             [("delete_file", {"path": "src/new.py"}),
              ("edit_lines", dict(edit, content="    return x + 1"))]),
        ]
        for what, writes, undos in cases:
            with self.subTest(what):
                s = self.session(edit_config={"root": self.root})
                self.fake.requests.clear()
                for i, calls in enumerate((writes, undos)):
                    self.fake.anthropic.append(anthropic_reply(
                        [tool_use_block("t%d%d" % (i, j), name, args)
                         for j, (name, args) in enumerate(calls)], stop_reason="tool_use"))
                self.fake.anthropic.append(anthropic_reply([text_block("nothing to change")]))
                self.assertEqual(s.ask("try something"), "nothing to change")
                self.assertEqual(len(self.fake.requests), 3)
                self.assertTrue(s.edited_originals)
                self.assertEqual(s._commit_cards_shown, False)
                with open(os.path.join(self.root, "src", "lib.py")) as f:
                    self.assertEqual(f.read(), "def helper(x):\n    return x + 1\n")
                self.assertFalse(os.path.exists(os.path.join(self.root, "src", "new.py")))

    def test_review_sends_errors_back_then_ends(self):
        s = self.session(edit_config={"root": self.root})
        edit = lambda i, text: tool_use_block(i, "edit_lines", {"path": "src/lib.py",
                                                                  "start_line": 2,
                                                                  "content": text})
        self.fake.anthropic.append(anthropic_reply([edit("e1", "    return x + missing_name")],
                                                   stop_reason="tool_use"))
        self.fake.anthropic.append(anthropic_reply([text_block("done")]))
        self.fake.anthropic.append(anthropic_reply([edit("e2", "    return x + 2")],
                                                   stop_reason="tool_use"))
        self.fake.anthropic.append(anthropic_reply([text_block("fixed")]))
        self.assertEqual(s.ask("change helper"), "fixed")
        review = self.sent(2)["messages"][-1]["content"][0]["text"]
        self.assertTrue(review.startswith("Hold on -- your edits don't compile yet."), review)
        self.assertIn("missing_name", review)
        self.assertIn("While you are at it, the blast radius of what you changed", review)
        self.assertEqual(len(self.fake.requests), 4)
        self.assertTrue(s.turn_committed_write)
        self.assertEqual((s._commit_rechecks, s._commit_cards_shown), (1, True))

    def test_review_never_reads_or_writes_through_a_link_out_of_the_root(self):
        # After the edit, and before the end-of-turn review, the edited file became a link
        # to a file outside the root: the review neither checks nor rewrites that file.
        outside = tempfile.mkdtemp(prefix="tolvar-chat-outside-")
        self.addCleanup(shutil.rmtree, outside, True)
        secret = os.path.join(outside, "secret.py")
        with open(secret, "w") as f:
            f.write("token = outside_secret_name\n")
        seen = os.stat(secret)
        lib = os.path.join(self.root, "src", "lib.py")

        def swap_then_answer(_request):
            os.remove(lib)
            os.symlink(secret, lib)
            return anthropic_reply([text_block("done")])

        s = self.session(edit_config={"root": self.root})
        self.fake.anthropic.append(anthropic_reply(
            [tool_use_block("e1", "edit_lines", {"path": "src/lib.py", "start_line": 2,
                                                 "content": "    return x + missing_name"})],
            stop_reason="tool_use"))
        self.fake.anthropic.append(swap_then_answer)
        self.fake.anthropic.append(anthropic_reply([text_block("complete")]))
        s.ask("change helper")
        for r in self.fake.requests:
            self.assertNotIn(b"outside_secret_name", r.body)
        with open(secret) as f:
            self.assertEqual(f.read(), "token = outside_secret_name\n")
        now = os.stat(secret)
        self.assertEqual((now.st_ino, now.st_mtime_ns), (seen.st_ino, seen.st_mtime_ns))


if __name__ == "__main__":
    unittest.main()

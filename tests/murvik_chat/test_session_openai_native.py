"""The output cap's name and the reasoning switch on OpenAI's own endpoint, seen through a
proxy row whose address names that endpoint's host."""
import os
import unittest

from fake_provider import FakeProvider, openai_chunk, openai_stream

FAKE = FakeProvider()
os.environ["TOLVAR_PROXY_URL"] = FAKE.url + "/api.openai.com/v1"

import murvik  # noqa: E402

from _chatfix import Project, artifact  # noqa: E402


def tearDownModule():
    FAKE.close()


class NativeEndpointTest(Project, unittest.TestCase):
    def test_cap_and_reasoning_by_model(self):
        os.environ["TOLVAR_TOKEN"] = "t"
        s = murvik.ChatSession(artifact(), "tolvar", self.root)
        self.assertTrue(s._openai_native)
        for model, effort in [("deepseek-flash", None), ("gpt-5.6-terra", "none")]:
            s.model_id = model
            FAKE.openai.append(openai_stream([openai_chunk(content="a"),
                                              openai_chunk(finish_reason="stop")]))
            s.ask("q")
            sent = FAKE.requests[-1].json
            self.assertEqual(sent["max_completion_tokens"], 20000)
            self.assertNotIn("max_tokens", sent)
            self.assertEqual(sent.get("reasoning_effort"), effort)


if __name__ == "__main__":
    unittest.main()

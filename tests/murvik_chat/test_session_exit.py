"""The interpreter exits cleanly while a question waits on the provider in a daemon thread,
whichever wire format it speaks and whatever the request is doing."""
import os
import subprocess
import sys
import unittest

import murvik

HERE = os.path.dirname(os.path.abspath(__file__))

CHILD = r"""
import os, threading, time
from fake_provider import FakeProvider, Reply, openai_chunk, openai_stream
fake = FakeProvider()
os.environ.update(TOLVAR_PROXY_URL=fake.url + "/v1", TOLVAR_TOKEN="t",
                  ANTHROPIC_BASE_URL=fake.url, ANTHROPIC_API_KEY="k")
import murvik
from _chatfix import artifact

fake.anthropic.append(Reply(hold=True))                                          # waits
fake.openai.append(openai_stream([openai_chunk(content="hello")] * 100, delay=0.2))  # trickles
sessions = [murvik.ChatSession(artifact(), alias) for alias in ("sonnet", "tolvar")]
for s in sessions:
    threading.Thread(target=s.ask, args=("q",), daemon=True).start()
deadline = time.time() + 20
while (len(fake.requests) < 2 or sessions[1].turn_live_estimate == 0) and time.time() < deadline:
    time.sleep(0.01)


class SlowTeardown:
    # Holds the exiting interpreter for a second, so both requests poll while it goes.
    def __init__(self):
        self.sleep = time.sleep

    def __del__(self):
        self.sleep(1)


keep = SlowTeardown()
print("exiting with", len(fake.requests), "requests waiting", flush=True)
"""


class ExitTest(unittest.TestCase):
    def test_exit_while_ask_waits(self):
        env = dict(os.environ)
        env["PYTHONPATH"] = os.pathsep.join([os.path.dirname(murvik.__file__), HERE])
        out = subprocess.run([sys.executable, "-c", CHILD], env=env, capture_output=True,
                             text=True, timeout=120)
        self.assertEqual((out.returncode, out.stderr), (0, ""))
        self.assertEqual(out.stdout, "exiting with 2 requests waiting\n")


if __name__ == "__main__":
    unittest.main()

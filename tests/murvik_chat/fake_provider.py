"""A fake model provider on 127.0.0.1 for tests: both wire formats, replies from a script.

    from fake_provider import (FakeProvider, anthropic_reply, text_block, tool_use_block,
                               openai_stream, openai_chunk, tool_call_delta, usage_chunk,
                               http_error)

    with FakeProvider() as fake:        # sets NO_PROXY/no_proxy while it runs
        # Anthropic Messages: POST {fake.url}/v1/messages, one scripted reply per request
        fake.anthropic.append(anthropic_reply(
            [text_block("Looking."), tool_use_block("tu_1", "get_definition", {"name_or_id": "f"})],
            stop_reason="tool_use", usage={"input_tokens": 12, "output_tokens": 3}))
        fake.anthropic.append(anthropic_reply([text_block("cut")], stop_reason="max_tokens"))
        # OpenAI-compatible: POST {any base under fake.url}/chat/completions, streamed
        fake.openai.append(openai_stream([
            openai_chunk(content="Hel"),
            openai_chunk(tool_calls=[tool_call_delta(0, id="c1", name="grep", arguments='{"que')]),
            openai_chunk(tool_calls=[tool_call_delta(0, arguments='ry": "x"}')]),
            openai_chunk(finish_reason="tool_calls"),      # or "length" for a cut reply
            usage_chunk(5000, 200, cached_tokens=4096),
        ]))
        fake.openai.append(http_error(429, {"error": {"message": "slow down"}}))
        os.environ["ANTHROPIC_BASE_URL"] = fake.url
        ... run the code under test ...
        first = fake.requests[0]    # .wire ("anthropic" / "openai"), .path, .headers
                                    # (lower-case names), .body (bytes), .json (parsed)

A queue entry may also be a function of the recorded request that returns the reply.
A request with no scripted reply left gets HTTP 500 with a text saying so. `Reply` builds
anything else: a body sent in pieces (`pieces`, with `delay` seconds between them), a
stream cut midway (`cut=True`), or a reply held back until `fake.release()` (`hold=True`).
"""
import collections
import http.server
import json
import os
import threading

_LOOPBACK = "127.0.0.1"


class Reply:
    """One scripted answer. `body` is sent whole with a Content-Length; `pieces` (a list
    of bytes) are sent as chunks of a chunked reply, flushed one by one."""

    def __init__(self, status=200, body=b"", content_type="application/json", pieces=None,
                 delay=0.0, cut=False, hold=False, headers=None):
        self.status = status
        self.body = body.encode() if isinstance(body, str) else body
        self.content_type = content_type
        self.pieces = pieces
        self.delay = delay
        self.cut = cut
        self.hold = hold
        self.headers = headers or {}


class Recorded:
    def __init__(self, wire, path, headers, body):
        self.wire = wire
        self.path = path
        self.headers = headers
        self.body = body
        try:
            self.json = json.loads(body)
        except ValueError:
            self.json = None


def text_block(text):
    return {"type": "text", "text": text}


def tool_use_block(id, name, input):
    return {"type": "tool_use", "id": id, "name": name, "input": input}


def anthropic_reply(content, stop_reason="end_turn", usage=None, model="claude-fake"):
    return Reply(body=json.dumps({
        "id": "msg_fake", "type": "message", "role": "assistant", "model": model,
        "content": content, "stop_reason": stop_reason, "stop_sequence": None,
        "usage": usage if usage is not None else {"input_tokens": 0, "output_tokens": 0},
    }))


def tool_call_delta(index, id=None, name=None, arguments=None):
    """One tool-call fragment; only the parts given are sent, as providers do."""
    delta = {"index": index}
    if id is not None:
        delta["id"] = id
        delta["type"] = "function"
    function = {}
    if name is not None:
        function["name"] = name
    if arguments is not None:
        function["arguments"] = arguments
    if function:
        delta["function"] = function
    return delta


def openai_chunk(content=None, reasoning=None, tool_calls=None, finish_reason=None):
    delta = {}
    if content is not None:
        delta["content"] = content
    if reasoning is not None:
        delta["reasoning_content"] = reasoning
    if tool_calls is not None:
        delta["tool_calls"] = tool_calls
    return {"id": "chatcmpl-fake", "object": "chat.completion.chunk",
            "choices": [{"index": 0, "delta": delta, "finish_reason": finish_reason}]}


def usage_chunk(prompt_tokens, completion_tokens, cached_tokens=None, **extra):
    """The last chunk of a stream with include_usage: empty choices and the usage."""
    usage = {"prompt_tokens": prompt_tokens, "completion_tokens": completion_tokens,
             "total_tokens": prompt_tokens + completion_tokens}
    if cached_tokens is not None:
        usage["prompt_tokens_details"] = {"cached_tokens": cached_tokens}
    usage.update(extra)
    return {"id": "chatcmpl-fake", "object": "chat.completion.chunk", "choices": [],
            "usage": usage}


def sse_body(chunks, done=True, newline="\n"):
    """The event-stream text of the chunks (maps are sent as JSON, texts as they are)."""
    out = []
    for c in list(chunks) + (["[DONE]"] if done else []):
        data = c if isinstance(c, str) else json.dumps(c)
        out.append("".join("data: " + line + newline for line in data.split("\n")) + newline)
    return "".join(out).encode()


def openai_stream(chunks, done=True, newline="\n", split=None, delay=0.0, cut=False):
    """A streamed reply: one piece per event, or pieces of `split` bytes."""
    body = sse_body(chunks, done, newline)
    if split:
        pieces = [body[i:i + split] for i in range(0, len(body), split)]
    else:
        pieces = [p + newline.encode() * 2 for p in body.split(newline.encode() * 2) if p]
    return Reply(content_type="text/event-stream", pieces=pieces, delay=delay, cut=cut)


def http_error(status, body):
    if isinstance(body, (dict, list)):
        return Reply(status=status, body=json.dumps(body))
    return Reply(status=status, body=body, content_type="text/plain")


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def do_POST(self):
        fake = self.server.fake
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        path = self.path
        wire = ("anthropic" if path.endswith("/v1/messages")
                else "openai" if path.endswith("/chat/completions") else None)
        headers = {k.lower(): v for k, v in self.headers.items()}
        record = Recorded(wire, path, headers, body)
        with fake._lock:
            fake.requests.append(record)
        queue = fake.anthropic if wire == "anthropic" else fake.openai if wire else None
        if queue is None:
            reply = Reply(404, "fake provider: no such endpoint " + path, "text/plain")
        else:
            try:
                reply = queue.popleft()
            except IndexError:
                reply = Reply(500, "fake provider: no scripted reply for " + wire, "text/plain")
            if callable(reply):
                reply = reply(record)
        if reply.hold:
            fake._released.wait(30)
        self._send(reply, fake)

    def _send(self, reply, fake):
        self.close_connection = True
        self.send_response(reply.status)
        self.send_header("Content-Type", reply.content_type)
        self.send_header("Connection", "close")
        for k, v in reply.headers.items():
            self.send_header(k, v)
        if reply.pieces is None:
            self.send_header("Content-Length", str(len(reply.body)))
            self.end_headers()
            self.wfile.write(reply.body)
            return
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        for piece in reply.pieces:
            if reply.delay:
                fake._released.wait(reply.delay)
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.flush()
        if not reply.cut:
            self.wfile.write(b"0\r\n\r\n")


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that went away (an interrupted request) is no failure of ours


class FakeProvider:
    def __init__(self):
        self.anthropic = collections.deque()
        self.openai = collections.deque()
        self.requests = []
        self._lock = threading.Lock()
        self._released = threading.Event()
        self._saved_env = {k: os.environ.get(k) for k in ("NO_PROXY", "no_proxy")}
        for k in self._saved_env:
            os.environ[k] = "127.0.0.1,localhost"
        self._server = _Server((_LOOPBACK, 0), _Handler)
        self._server.fake = self
        self.url = "http://%s:%d" % (_LOOPBACK, self._server.server_address[1])
        self._thread = threading.Thread(target=self._server.serve_forever, args=(0.05,), daemon=True)
        self._thread.start()

    def release(self):
        """Lets every held reply (and every delayed piece) go at once."""
        self._released.set()

    def close(self):
        self.release()
        self._server.shutdown()
        self._server.server_close()
        self._thread.join()
        for k, v in self._saved_env.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

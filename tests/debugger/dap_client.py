"""A small Debug Adapter Protocol client for the debugger tests: it talks to
`corvane-run --dap` over pipes, or to the window's debug port over TCP."""

import json
import os
import queue
import re
import socket
import subprocess
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
TIMEOUT = 20


class Client:
    def __init__(self, reader, writer, proc=None):
        self.reader = reader
        self.writer = writer
        self.proc = proc
        self.seq = 1
        self.inbox = queue.Queue()
        self.events = []
        self.output = {}
        threading.Thread(target=self._read, daemon=True).start()

    @classmethod
    def adapter(cls, runner):
        """corvane-run --dap on the client's pipes."""
        proc = subprocess.Popen([runner, "--dap"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        return cls(proc.stdout, proc.stdin, proc)

    @classmethod
    def connect(cls, port):
        """The window's debug port."""
        sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        sock.settimeout(None)
        client = cls(sock.makefile("rb"), sock.makefile("wb"))
        client.sock = sock
        return client

    def close(self):
        """Goes away without a word, as an editor that crashed."""
        self.sock.shutdown(socket.SHUT_RDWR)
        self.sock.close()

    def _read(self):
        out = self.reader
        while True:
            header = b""
            while not header.endswith(b"\r\n\r\n"):
                try:
                    c = out.read(1)
                except OSError:
                    c = b""
                if not c:
                    self.inbox.put(None)
                    return
                header += c
            n = int(re.search(rb"Content-Length: *(\d+)", header).group(1))
            self.inbox.put(json.loads(out.read(n)))

    def _next(self):
        msg = self.inbox.get(timeout=TIMEOUT)
        assert msg is not None, "the adapter closed its output"
        if msg["type"] == "event":
            if msg["event"] == "output":
                cat = msg["body"]["category"]
                self.output[cat] = self.output.get(cat, "") + msg["body"]["output"]
            self.events.append(msg)
        return msg

    def wait_closed(self):
        """Reads until the other end closes the connection."""
        while self.inbox.get(timeout=TIMEOUT) is not None:
            pass

    def send(self, command, **arguments):
        msg = {"seq": self.seq, "type": "request", "command": command, "arguments": arguments}
        self.seq += 1
        body = json.dumps(msg).encode()
        self.writer.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.writer.flush()
        return msg["seq"]

    def send_raw(self, body):
        """Sends a body as it is, however malformed."""
        body = body.encode()
        self.writer.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.writer.flush()

    def answers_before(self, seq):
        """The responses that arrive before the one to request `seq`."""
        before = []
        while True:
            msg = self._next()
            if msg["type"] != "response":
                continue
            if msg["request_seq"] == seq and msg["command"] == "threads":
                return before
            before.append(msg)

    def response_to(self, seq):
        """The next response naming request `seq` (0: one whose seq was unusable)."""
        while True:
            msg = self._next()
            if msg["type"] == "response" and msg["request_seq"] == seq:
                return msg

    def request(self, command, ok=True, **arguments):
        seq = self.send(command, **arguments)
        while True:
            msg = self._next()
            if msg["type"] == "response" and msg["request_seq"] == seq:
                assert msg["success"] == ok, (command, msg)
                return msg.get("body", {}) if ok else msg["message"]

    def event(self, name):
        for i, e in enumerate(self.events):
            if e["event"] == name:
                return self.events.pop(i)["body"]
        while True:
            msg = self._next()
            if msg["type"] == "event" and msg["event"] == name:
                self.events.remove(msg)
                return msg["body"]

    def stopped(self, reason):
        body = self.event("stopped")
        assert body["reason"] == reason, body
        return body

    def frames(self):
        return [(f["name"], f["line"]) for f in self.request("stackTrace", threadId=1)["stackFrames"]]

    def scope(self, frame, name):
        scopes = self.request("scopes", frameId=frame)["scopes"]
        return next(s["variablesReference"] for s in scopes if s["name"] == name)

    def variables(self, ref):
        return {v["name"]: v for v in self.request("variables", variablesReference=ref)["variables"]}

    def evaluate(self, expression, frame=0, context="repl"):
        return self.request("evaluate", expression=expression, frameId=frame, context=context)["result"]

    def initialize(self):
        caps = self.request("initialize", adapterID="corvane", linesStartAt1=True)
        assert caps["supportsConditionalBreakpoints"] and caps["supportsLogPoints"], caps
        assert [f["filter"] for f in caps["exceptionBreakpointFilters"]] == ["error"]
        self.event("initialized")

    def configure(self, script, breakpoints=(), filters=()):
        """setBreakpoints in `script` (a path), the exception filters, configurationDone."""
        shown = self.request("setBreakpoints", source={"path": script}, breakpoints=list(breakpoints))
        self.request("setExceptionBreakpoints", filters=list(filters))
        self.request("configurationDone")
        return [(b["verified"], b["line"]) for b in shown["breakpoints"]]

    def start(self, script, stop_on_entry=False, breakpoints=(), filters=(), args=(), **launch):
        """A launch of `script` (in this folder) through corvane-run."""
        self.initialize()
        path = os.path.join(HERE, script)
        self.request("launch", program=path, args=list(args), stopOnEntry=stop_on_entry, cwd=HERE, **launch)
        return self.configure(path, breakpoints, filters)

    def finish(self, exit_code):
        assert self.event("exited")["exitCode"] == exit_code
        self.event("terminated")
        self.request("disconnect")
        assert self.proc.wait(timeout=TIMEOUT) == 0

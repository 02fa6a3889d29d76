#!/usr/bin/env python3
"""The window as a debug target: `corvane --dap-port N --run SCRIPT` on the
offscreen platform, driven by editors attaching over TCP. The waiting run
starts once the first editor has set its breakpoints; a second editor is
refused while one is attached, and so is one without the window's token
or with messages of the wrong types; an editor that goes away leaves the run
going; a run stopped at a breakpoint can be ended; the next run (the window
reruns the script when its file changes) is debugged by whoever is attached.

  window_attach_test.py CORVANE
"""

import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from dap_client import HERE, Client

CORVANE = sys.argv[1]
BREAK_LINE = 8  # count = count + round;
TOKEN = None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def connect(port, proc):
    deadline = time.time() + 20
    while True:
        try:
            return Client.connect(port)
        except OSError:
            assert proc.poll() is None, "the window ended: %s" % proc.communicate()[1]
            assert time.time() < deadline, "the window never opened its debug port"
            time.sleep(0.1)


def attach(c, script, breakpoints):
    c.initialize()
    c.request("attach", port=0, token=TOKEN)
    assert "launch" in c.request("launch", ok=False, program=script)
    return c.configure(script, [{"line": line} for line in breakpoints])


def read_token(proc):
    """The window tells a terminal user its port and token on standard error."""
    for line in proc.stderr:
        match = re.search(rb"debug port 127\.0\.0\.1:\d+, token ([0-9a-f]{32})", line)
        if match:
            return match.group(1).decode()
    raise AssertionError("the window never told its debug token")


def touch(path):
    """Saves the script again, as an editor does: the window runs it again."""
    with open(path, "rb") as f:
        text = f.read()
    with open(path, "wb") as f:
        f.write(text)


def main():
    home = tempfile.mkdtemp(prefix="corvane-attach-")
    try:
        script = os.path.join(home, "window_target.js")
        shutil.copy(os.path.join(HERE, "window_target.js"), script)
        os.makedirs(os.path.join(home, "config", "corvane"))
        with open(os.path.join(home, "config", "corvane", "window.conf"), "w") as f:
            f.write("[run]\nrerunOnSave=true\n")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_DATA_HOME=os.path.join(home, "data"), HOME=home)
        port = free_port()
        proc = subprocess.Popen([CORVANE, "--dap-port", str(port), "--run", script], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            global TOKEN
            TOKEN = read_token(proc)
            refuse_strangers(port, proc, script)
            run_session(port, proc, script)
        finally:
            proc.terminate()
            proc.wait(timeout=20)
    finally:
        shutil.rmtree(home, ignore_errors=True)


def refuse_strangers(port, proc, script):
    """Who cannot show the token is answered with an error and let go; so are
    messages of the wrong types, and nothing ends the window."""
    for token in (None, "0" * 32):
        c = connect(port, proc)
        c.initialize()
        arguments = {} if token is None else {"token": token}
        assert "token" in c.request("attach", ok=False, **arguments)
        c.wait_closed()
    c = connect(port, proc)
    assert "token" in c.request("evaluate", ok=False, expression="1", frameId=0)
    c.wait_closed()
    for body in ('{"type":1}', '{"seq":"x","type":"request","command":"attach"}',
                 '{"seq":1,"type":"request","command":5}'):
        c = connect(port, proc)
        c.send_raw(body)
        c.send_raw('{"seq":2,"type":"request","command":"attach","arguments":{"token":"%s"}}' % TOKEN)
        c.send_raw('{"seq":3,"type":"request","command":"setBreakpoints","arguments":{"source":{"path":"/dev/zero"},'
                   '"breakpoints":[{"line":1e300}]}}')
        c.send_raw('{"seq":4,"type":"request","command":"disconnect"}')
        c.wait_closed()
    assert proc.poll() is None, "the window ended"


def run_session(port, proc, script):
    # The first editor: the run waiting since start-up is debugged.
    a = connect(port, proc)
    assert attach(a, script, [BREAK_LINE, 3]) == [(True, BREAK_LINE), (True, 3)]

    # A second editor is told why it is not served, then let go, whatever it sends.
    other = connect(port, proc)
    assert "Another debugger is attached" in other.request("initialize", ok=False, adapterID="corvane")
    other.wait_closed()
    other = connect(port, proc)
    other.send_raw('{"seq":"x","type":"request","command":"initialize"}')
    other.wait_closed()

    a.stopped("breakpoint")
    assert a.frames() == [("window_target.js", 3)], a.frames()
    a.request("continue")
    a.stopped("breakpoint")
    frame = a.request("stackTrace", threadId=1)["stackFrames"][0]
    assert frame["line"] == BREAK_LINE and frame["source"]["path"] == script, frame
    names = dict(a.variables(a.scope(0, "Local")), **a.variables(a.scope(0, "Global")))
    assert names["round"]["value"] == "1" and names["finished"]["value"] == "0", names
    assert a.evaluate("count + round") == "1"
    a.request("setBreakpoints", source={"path": script}, breakpoints=[])
    a.request("continue")
    assert a.event("exited")["exitCode"] == 0
    a.event("terminated")
    log = a.output.get("stdout", "")
    assert "round 3" in log and "count 6 after 0" in log and "SCRIPT END" in log, log
    a.request("disconnect")
    a.wait_closed()

    # The next editor debugs the next run; it goes away while the run is
    # stopped, and the run goes on to its end without it.
    b = connect(port, proc)
    attach(b, script, [BREAK_LINE])
    touch(script)
    b.stopped("breakpoint")
    assert b.evaluate("finished") == "1"
    b.close()

    # One more: the run above reached its end (it counted itself), and a
    # run stopped at a breakpoint still ends when asked to.
    time.sleep(0.5)
    c = connect(port, proc)
    attach(c, script, [BREAK_LINE])
    touch(script)
    c.stopped("breakpoint")
    assert c.evaluate("finished") == "2", "the run left by its editor did not reach its end"
    c.request("terminate")
    assert c.event("exited")["exitCode"] == 9
    c.event("terminated")
    assert "round" not in c.output.get("stdout", "").split("SCRIPT BEGIN")[-1]
    c.request("disconnect")
    c.wait_closed()
    assert proc.poll() is None, "the window ended"


main()
print("ok window attach")

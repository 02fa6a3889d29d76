#!/usr/bin/env python3
"""Drives `corvane-run --dap` through real Debug Adapter Protocol sessions:
breakpoints with a condition and a hit count, a logpoint, a breakpoint moved
off an empty line, stepping in, over and out of a function, variables of
nested objects and Bytes, evaluation, setVariable changing what the script
then prints, the exception filter, pausing an endless loop, timers running
out while the run is stopped, exit codes.

  dap_session_test.py CORVANE_RUN
"""

import json
import os
import shutil
import sys
import tempfile
import time

from dap_client import HERE, TIMEOUT, Client

RUN = sys.argv[1]


def adapter():
    return Client.adapter(RUN)


def check_breakpoints_steps_and_variables():
    c = adapter()
    lines = c.start("debug_target.js", args=["--inputs", "2"], breakpoints=[
        {"line": 4, "condition": "a > 0", "hitCondition": "2"},
        {"line": 9, "logMessage": "adding {i} to {total}"},
        {"line": 13},  # empty: moves to the print below it
    ])
    assert lines == [(True, 4), (True, 9), (True, 14)], lines

    # a > 0 holds from the third call on; its second hit is add(3, 3).
    c.stopped("breakpoint")
    assert c.frames() == [("add", 4), ("debug_target.js", 9)], c.frames()
    local = c.variables(c.scope(0, "Local"))
    assert local["a"]["value"] == "3" and local["b"]["value"] == "3", local
    assert c.evaluate("a * 10 + b") == "33"
    # The caller's frame sees its own names.
    assert c.evaluate("i", frame=1) == "3"

    c.request("next")
    c.stopped("step")
    assert c.frames()[0] == ("add", 5), c.frames()
    c.request("stepOut")
    c.stopped("step")
    assert c.frames() == [("debug_target.js", 9)], c.frames()
    c.request("next")
    c.stopped("step")
    assert c.frames() == [("debug_target.js", 8)], c.frames()
    c.request("next")
    c.stopped("step")
    assert c.frames() == [("debug_target.js", 9)], c.frames()
    # Into the function's first statement, its parameters already bound.
    c.request("stepIn")
    c.stopped("step")
    assert c.frames() == [("add", 4), ("debug_target.js", 9)], c.frames()
    assert c.evaluate("a + b") == "10"
    c.request("stepOut")
    c.stopped("step")
    assert c.frames() == [("debug_target.js", 9)], c.frames()

    c.request("continue")
    c.stopped("breakpoint")
    assert c.frames() == [("debug_target.js", 14)], c.frames()
    glob = c.scope(0, "Global")
    box = c.variables(glob)["box"]
    members = c.variables(box["variablesReference"])
    assert members["name"]["value"] == '"box"', members
    assert members["raw"]["value"] == "Bytes(2) 41 5A" and members["raw"]["type"] == "Bytes", members
    inner = c.variables(members["inner"]["variablesReference"])
    assert inner["depth"]["value"] == "2", inner
    items = c.variables(inner["list"]["variablesReference"])
    assert items["0"]["value"] == "1" and items["1"]["value"] == "2", items
    assert c.evaluate("box.inner.depth + 1", context="watch") == "3"
    assert c.evaluate("total", context="hover") == "10"
    assert "not defined" in c.request("evaluate", ok=False, expression="nowhere", frameId=0, context="repl")
    changed = c.request("setVariable", variablesReference=glob, name="shown", value='"after"')
    assert changed["value"] == '"after"', changed

    c.request("continue")
    c.finish(0)
    log = c.output.get("stdout", "")
    assert "shown after" in log and "total 10" in log, log
    logged = [l for l in c.output.get("console", "").splitlines() if l.startswith("adding")]
    assert logged == ["adding 0 to 0", "adding 1 to 0", "adding 2 to 1", "adding 3 to 3", "adding 4 to 6"], logged


def check_exception_filter():
    c = adapter()
    c.start("error_target.js", filters=["error"])
    stop = c.stopped("exception")
    assert "type error" in stop["description"], stop
    # Stopped where the error is raised, before the run unwinds.
    assert c.frames() == [("fail", 2), ("error_target.js", 5)], c.frames()
    assert c.variables(c.scope(0, "Local"))["o"]["value"] == "{}"
    c.request("continue")
    c.finish(3)
    assert "start" in c.output["stdout"] and "never" not in c.output["stdout"], c.output


def check_pause_of_endless_loop():
    c = adapter()
    c.start("loop_target.js", stop_on_entry=True)
    c.stopped("entry")
    assert c.frames() == [("loop_target.js", 1)], c.frames()
    c.request("stackTrace", threadId=1)
    c.request("continue")
    time.sleep(0.3)  # well into the loop
    c.request("pause", threadId=1)
    c.stopped("pause")
    assert c.frames()[0][1] in (2, 3), c.frames()
    assert c.evaluate("n > 0") == "true"
    # Stop while stopped: the run ends as canceled.
    c.request("terminate")
    c.finish(9)


def check_box_lives_while_stopped():
    c = adapter()
    c.start("timer_target.js", breakpoints=[{"line": 5}])
    c.stopped("breakpoint")
    time.sleep(0.5)  # timer 1 runs out meanwhile
    c.request("continue")
    c.finish(0)
    log = c.output.get("stdout", "")
    assert "first 1" in log and "second 2" in log, log


def check_bad_launch():
    c = adapter()
    c.request("initialize", adapterID="corvane")
    message = c.request("launch", ok=False, program=os.path.join(HERE, "missing.js"))
    assert "cannot read" in message, message
    message = c.request("launch", ok=False, program=os.path.join(HERE, "debug_target.js"), args=["--inputs", "9"])
    assert "--inputs" in message, message
    c.request("disconnect")
    assert c.proc.wait(timeout=TIMEOUT) == 0


def check_malformed_messages():
    """Nothing a peer sends ends the adapter: each message is answered with an
    error response or dropped, on the main thread and, while the run is
    stopped, on the script thread; files that are no scripts are refused."""
    c = adapter()
    c.request("initialize", adapterID="corvane")
    target = os.path.join(HERE, "debug_target.js")
    huge = "1e300"
    cases = [  # body, answered with an error (else dropped)
        ('{"type":1}', False),
        ('[1, 2]', False),
        ('{"seq":1,"type":"event","event":"x"}', False),
        ('{"seq":"x","type":"request","command":"threads"}', True),
        ('{"seq":null,"type":"request","command":"threads"}', True),
        ('{"seq":%s,"type":"request","command":"threads"}' % huge, True),
        ('{"seq":3,"type":"request","command":5}', True),
        ('{"seq":4,"type":"request","command":"evaluate","arguments":true}', True),
        ('{"seq":5,"type":"request","command":"scopes","arguments":{"frameId":%s}}' % huge, True),
        ('{"seq":6,"type":"request","command":"variables","arguments":{"variablesReference":-%s}}' % huge, True),
        ('{"seq":7,"type":"request","command":"setBreakpoints","arguments":{"source":{"path":"%s"},'
         '"breakpoints":[{"line":%s}]}}' % (target, huge), True),
        ('{"seq":8,"type":"request","command":"setBreakpoints","arguments":{"source":"x"}}', True),
        ('{"seq":9,"type":"request","command":"setBreakpoints","arguments":{"source":{"path":"%s"},'
         '"breakpoints":[7]}}' % target, True),
        ('{"seq":10,"type":"request","command":"launch","arguments":{"program":"%s","cwd":7}}' % target, True),
        ('{"seq":11,"type":"request","command":"disconnect","arguments":{"terminateDebuggee":"yes"}}', True),
    ]
    for body, answered in cases:
        c.send_raw(body)
        answers = c.answers_before(c.send("threads"))
        assert len(answers) == answered and all(not a["success"] for a in answers), (body, answers)

    # Files that are no scripts: never read whole, never waited for.
    fifo = os.path.join(tempfile.mkdtemp(prefix="corvane-dap-"), "loop.js")
    os.mkfifo(fifo)
    for path in ("/dev/zero", fifo, HERE):
        shown = c.request("setBreakpoints", source={"path": path}, breakpoints=[{"line": 1}])["breakpoints"]
        assert not shown[0]["verified"] and "cannot read" in shown[0]["message"], (path, shown)
    os.unlink(fifo)

    c.request("launch", program=target, args=[], stopOnEntry=True, cwd=HERE)
    c.configure(target)
    c.stopped("entry")
    # Answered from the script thread, after the requests that follow them.
    stopped_cases = [
        '{"seq":null,"type":"request","command":"setVariable","arguments":true}',
        '{"seq":1021,"type":"request","command":"setVariable","arguments":{"variablesReference":%s,"name":"x",'
        '"value":"1"}}' % huge,
        '{"seq":1022,"type":"request","command":"setVariable","arguments":{"variablesReference":1,"name":5,"value":"1"}}',
        '{"seq":1023,"type":"request","command":"variables","arguments":{"variablesReference":12345}}',
        '{"seq":1024,"type":"request","command":"evaluate","arguments":{"expression":"1","frameId":99}}',
        '{"seq":1025,"type":"request","command":"scopes","arguments":{"frameId":-1}}',
    ]
    for body in stopped_cases:
        c.send_raw(body)
        seq = json.loads(body)["seq"] or 0
        answer = c.response_to(seq)
        assert not answer["success"], (body, answer)
    assert c.evaluate("2 * 3") == "6"
    c.request("terminate")
    c.finish(9)


def check_breakpoints_are_kept_per_path():
    """Another file of the same name does not take the running script's breakpoints."""
    other = os.path.join(tempfile.mkdtemp(prefix="corvane-dap-"), "debug_target.js")
    shutil.copy(os.path.join(HERE, "debug_target.js"), other)
    c = adapter()
    c.initialize()
    target = os.path.join(HERE, "debug_target.js")
    c.request("launch", program=target, args=[], cwd=HERE)
    c.request("setBreakpoints", source={"path": target}, breakpoints=[{"line": 14}])
    c.request("setBreakpoints", source={"path": other}, breakpoints=[])
    c.request("configurationDone")
    c.stopped("breakpoint")
    assert c.frames() == [("debug_target.js", 14)], c.frames()
    c.request("terminate")
    c.finish(9)


def check_pause_while_waiting_for_an_event():
    c = adapter()
    c.start("wait_target.js")
    deadline = time.time() + TIMEOUT
    while "waiting" not in c.output.get("stdout", ""):
        assert time.time() < deadline, c.output
        c.request("threads")
        time.sleep(0.05)
    c.request("pause", threadId=1)
    c.stopped("pause")
    assert c.frames() == [("wait_target.js", 3)], c.frames()
    assert c.evaluate("1 + 1") == "2"
    c.request("terminate")
    c.finish(9)


def check_no_debug_launch():
    """noDebug runs the script as corvane-run would; a virtual port's end shows in the Debug Console."""
    c = adapter()
    c.start("timer_target.js", stop_on_entry=True, breakpoints=[{"line": 5}], args=["--uart", "1=pty"],
            noDebug=True)
    c.finish(0)
    assert not any(e["event"] == "stopped" for e in c.events), c.events
    assert "UART1: attach to /dev/pts/" in c.output.get("console", ""), c.output


def check_values_as_shown():
    """A stray byte as the log shows it, elements in pages, the script's globals before the box's."""
    c = adapter()
    c.start("values_target.js", breakpoints=[{"line": 6}])
    c.stopped("breakpoint")
    globals_ = c.request("variables", variablesReference=c.scope(0, "Global"))["variables"]
    names = [v["name"] for v in globals_]
    assert names == ["stray", "bytes", "list", "Built-ins"], names
    shown = {v["name"]: v for v in globals_}
    assert shown["stray"]["value"] == '"ok\\FF"', shown["stray"]
    assert shown["bytes"]["indexedVariables"] == 300 and shown["list"]["indexedVariables"] == 250, shown
    built_ins = c.variables(shown["Built-ins"]["variablesReference"])
    assert "print" in built_ins and "Event" in built_ins and "stray" not in built_ins, built_ins
    for name, first, count, expected in (("bytes", 290, 20, [("290", "0x00")] + [("299", "0x00")]),
                                         ("list", 240, 20, [("240", "480")] + [("249", "498")])):
        page = c.request("variables", variablesReference=shown[name]["variablesReference"], filter="indexed",
                         start=first, count=count)["variables"]
        assert len(page) == 10 and [(page[0]["name"], page[0]["value"]), (page[-1]["name"], page[-1]["value"])] \
            == expected, (name, page)
    c.request("continue")
    c.finish(0)


for check in (check_breakpoints_steps_and_variables, check_exception_filter, check_pause_of_endless_loop,
              check_box_lives_while_stopped, check_bad_launch, check_malformed_messages,
              check_breakpoints_are_kept_per_path, check_pause_while_waiting_for_an_event, check_no_debug_launch,
              check_values_as_shown):
    check()
    print("ok", check.__name__)

#!/usr/bin/env python3
"""Drives `corvane-run --dap` through real Debug Adapter Protocol sessions:
breakpoints with a condition and a hit count, a logpoint, a breakpoint moved
off an empty line, stepping in, over and out of a function, variables of
nested objects and Bytes, evaluation, setVariable changing what the script
then prints, the exception filter, pausing an endless loop, timers running
out while the run is stopped, exit codes.

  dap_session_test.py CORVANE_RUN
"""

import os
import sys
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
    c.request("stepIn")
    c.stopped("step")
    assert c.frames()[0][0] == "add" and c.frames()[1] == ("debug_target.js", 9), c.frames()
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


for check in (check_breakpoints_steps_and_variables, check_exception_filter, check_pause_of_endless_loop,
              check_box_lives_while_stopped, check_bad_launch):
    check()
    print("ok", check.__name__)

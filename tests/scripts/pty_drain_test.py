"""corvane-run --uart 1=pty: a peer reading the announced end gets every byte
the script sent, even those still on their way when the script ends; the
peer reads slowly, so most of them are.

usage: pty_drain_test.py RUNNER
"""
import os
import re
import select
import subprocess
import sys
import tempfile
import time
import tty

SENT = 20000
SCRIPT = "Timer.start(1, 700);\nEvent.get();\nUART.send(1, Bytes.create(%d));\n" % SENT


def main(runner):
    with tempfile.TemporaryDirectory() as work:
        script = os.path.join(work, "burst.js")
        with open(script, "w") as f:
            f.write(SCRIPT)
        run = subprocess.Popen([runner, "--uart", "1=pty", "--timeout", "20", script],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        line = run.stderr.readline()
        m = re.match(r"UART1: attach to (\S+)", line)
        assert m, "no pty announced: %r" % line
        peer = os.open(m.group(1), os.O_RDWR | os.O_NOCTTY)
        tty.setraw(peer)
        got = 0
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if not select.select([peer], [], [], 0.5)[0]:
                if run.poll() is not None:
                    break
                continue
            try:
                chunk = os.read(peer, 256)
            except OSError:  # the end hung up: nothing more will come
                break
            if not chunk:
                break
            got += len(chunk)
            time.sleep(0.004)  # a slow reader: the script ends long before it is done
        os.close(peer)
        status = run.wait(timeout=20)
        assert status == 0, "corvane-run ended with %d: %s" % (status, run.stderr.read())
        assert got == SENT, "the peer read %d of %d bytes" % (got, SENT)
    print("the peer read all %d bytes" % SENT)


if __name__ == "__main__":
    main(sys.argv[1])

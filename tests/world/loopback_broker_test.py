#!/usr/bin/env python3
"""The world's MQTT broker on the real loopback (network: real), used by
mosquitto's own command-line clients while a box script publishes to it:
QoS 0, 1 and 2 both ways, a retained message, and a will.

Usage: loopback_broker_test.py CORVANE_RUN"""
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(port, seconds=10):
    end = time.time() + seconds
    while time.time() < end:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    sys.exit(f"nothing listens on 127.0.0.1:{port}")


def main():
    runner = sys.argv[1]
    port = free_port()
    tmp = tempfile.mkdtemp(prefix="corvane-loopback-")
    world = os.path.join(tmp, "world.yaml")
    script = os.path.join(tmp, "box.js")
    with open(world, "w") as f:
        f.write(f"network: real\npeers:\n  - mqtt-broker: {{host: localhost, port: {port}}}\n")
    with open(os.path.join(HERE, "loopback_broker.js")) as f:
        text = f.read().replace("var PORT = 1883;", f"var PORT = {port};")
    with open(script, "w") as f:
        f.write(text)

    box = subprocess.Popen([runner, "--world", world, "--timeout", "30", script],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    log = []
    reader = threading.Thread(target=lambda: log.extend(box.stdout), daemon=True)
    reader.start()
    failures = []

    def check(what, ok):
        if not ok:
            failures.append(what)

    def client(tool, *args):
        return subprocess.run([tool, "-h", "127.0.0.1", "-p", str(port), *args],
                              capture_output=True, text=True, timeout=20)

    try:
        wait_listening(port)
        # The box's readings at each QoS, the host subscribing at that QoS
        # (the first waits out the modem's 5 s to NET_READY).
        for q in range(3):
            r = client("mosquitto_sub", "-t", f"box/q{q}", "-q", str(q), "-C", "2", "-W", "12" if q == 0 else "5", "-v")
            lines = r.stdout.splitlines()
            check(f"box/q{q} at qos {q}: {r.stdout!r} {r.stderr!r}",
                  len(lines) == 2 and all(re.fullmatch(rf"box/q{q} reading \d+", l) for l in lines))
        # The box's retained status, seen by a host client that comes after it.
        r = client("mosquitto_sub", "-t", "box/status", "--retained-only", "-C", "1", "-W", "5")
        check(f"retained box/status: {r.stdout!r} {r.stderr!r}", r.stdout.strip() == "online")

        for q in range(3):
            r = client("mosquitto_pub", "-t", "host/cmd", "-q", str(q), "-m", f"hello at qos {q}")
            check(f"mosquitto_pub qos {q}: {r.returncode} {r.stderr!r}", r.returncode == 0)
        # A host client with a will dies without DISCONNECT: the broker
        # publishes its will, and the box ends when it has it.
        willer = subprocess.Popen(["stdbuf", "-oL", "mosquitto_sub", "-h", "127.0.0.1", "-p", str(port), "-d", "-t", "quiet",
                                   "--will-topic", "host/will", "--will-payload", "host client gone",
                                   "--will-qos", "1"], stdout=subprocess.PIPE, text=True)
        watchdog = threading.Timer(10, willer.kill)
        watchdog.start()
        for line in willer.stdout:
            if "SUBACK" in line:
                break
        willer.send_signal(signal.SIGKILL)
        willer.wait()
        watchdog.cancel()
        box.wait(timeout=15)
    finally:
        if box.poll() is None:
            box.kill()
            box.wait()
        reader.join(5)

    out = "".join(log)
    for q in range(3):
        check(f"box got hello at qos {q}", f"got host/cmd hello at qos {q}" in out)
    check("box got the will", "got host/will host client gone" in out)
    check(f"box ended by itself (status {box.returncode})", box.returncode == 0 and "SCRIPT END" in out)
    if failures:
        print("box log:\n" + out)
        sys.exit("failed:\n  " + "\n  ".join(failures))
    print("ok")


main()

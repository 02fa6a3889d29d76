#!/usr/bin/env bash
# TCP echo throughput on loopback: a box script that echoes every RECV back
# with Net.send, against a plain socat echo, in one run. A driver listens,
# lets the echoing peer connect, pushes BYTES through it and times the round
# trip of the last byte. Prints both rates and their ratio.
#
#   bench/net_echo.sh [BUILD_DIR] [BYTES]     (defaults: build, 4000000)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bytes=${2:-4000000}
run="$build/cli/corvane-run"
[ -x "$run" ] || { echo "no $run; build corvane-run first" >&2; exit 1; }
command -v socat >/dev/null || { echo "socat is needed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/echo.js" <<'EOF'
Net.init();
Net.connect(0, '127.0.0.1', @PORT@);
while (true) {
  var ev = Event.get();
  if (ev.msg != Event.NET_EVENT) continue;
  if (ev.event == Net.RECV) Net.send(0, ev.data);
  else if (ev.event == Net.CONN_CLOSE || ev.event == Net.CONN_FAIL) break;
}
EOF

cat >"$work/drive.py" <<'EOF'
import socket, subprocess, sys, threading, time

total, peer = int(sys.argv[1]), sys.argv[2:]
srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(('127.0.0.1', 0))
srv.listen(1)
port = srv.getsockname()[1]
proc = subprocess.Popen([a.replace('{port}', str(port)) for a in peer],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
srv.settimeout(30)
conn, _ = srv.accept()
block = bytes((i * 7) & 0xff for i in range(65536))
received = bytearray()

def pump():
    sent = 0
    while sent < total:
        n = min(len(block), total - sent)
        conn.sendall(block[:n])
        sent += n

start = time.monotonic()
t = threading.Thread(target=pump)
t.start()
while len(received) < total:
    chunk = conn.recv(1 << 16)
    if not chunk:
        break
    received += chunk
elapsed = time.monotonic() - start
t.join()
conn.close()
try:
    proc.wait(timeout=10)
except subprocess.TimeoutExpired:
    proc.kill()
expected = bytearray()
while len(expected) < total:
    expected += block[:min(len(block), total - len(expected))]
if received != expected:
    print('echo lost or reordered bytes: %d of %d came back' % (len(received), total), file=sys.stderr)
    sys.exit(1)
print('%.3f' % (total / elapsed / 1e6))
EOF

# The driver puts its port where the peer's command says {port}.
script_rate=$(python3 "$work/drive.py" "$bytes" sh -c \
  "sed 's/@PORT@/'\"\$1\"'/' '$work/echo.js' > '$work/run.js' && exec '$run' --timeout 120 '$work/run.js'" sh '{port}')
socat_rate=$(python3 "$work/drive.py" "$bytes" socat 'TCP:127.0.0.1:{port}' PIPE)
echo "bytes echoed:        $bytes"
echo "box script (MB/s):   $script_rate"
echo "socat echo (MB/s):   $socat_rate"
awk -v a="$script_rate" -v b="$socat_rate" 'BEGIN { printf "script / socat:      %.3f\n", a / b }'

#!/usr/bin/env bash
# The round trip of a WebSocket echo on loopback: a server program on the WebSocket words
# echoes each message of a Python client, which sends the next one only when the echo came
# back, and prints the median and the 90th percentile of the round trips.
# usage: bench/ws_echo.sh [build-dir] [messages]   (defaults: build, 200)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
messages=${2:-200}
case "$build" in /*) ;; *) build=$root/$build ;; esac
work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
"$build/nurokc_high" "$root/bench/ws_echo.nur" >"$work/server.toau" 2>/dev/null
ZORVIK_QUIET=1 ZORVIK_TCP_LOOPBACK=1 timeout 120 "$build/zorvikc" run "$work/server.toau" >"$work/port" &
server=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(head -1 "$work/port")
python3 -I - "$port" "$messages" <<'PY'
import os, socket, statistics, sys, time

port, count = int(sys.argv[1]), int(sys.argv[2])
s = socket.create_connection(("127.0.0.1", port))
s.sendall(b"GET / HTTP/1.1\r\nHost: bench\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
          b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
reply = b""
while b"\r\n\r\n" not in reply:
    reply += s.recv(4096)

def frame(payload, opcode=0x1):
    key = os.urandom(4)
    head = bytes([0x80 | opcode, 0x80 | len(payload)]) + key
    return head + bytes(b ^ key[i % 4] for i, b in enumerate(payload))

def read_exact(n):
    out = b""
    while len(out) < n:
        got = s.recv(n - len(out))
        if not got:
            raise SystemExit("the server closed the connection")
        out += got
    return out

trips = []
for i in range(count):
    text = b"message %d" % i
    t = time.perf_counter()
    s.sendall(frame(text))
    head = read_exact(2)
    if read_exact(head[1] & 0x7F) != text:
        raise SystemExit("wrong echo")
    trips.append(time.perf_counter() - t)
s.sendall(frame(b"\x03\xe8", 0x8))
trips.sort()
print("ws echo round trip over %d messages: median %.3f ms, 90th percentile %.3f ms"
      % (count, statistics.median(trips) * 1e3, trips[int(0.9 * len(trips))] * 1e3))
PY
wait "$server"
server=

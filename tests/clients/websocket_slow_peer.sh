#!/usr/bin/env bash
# A peer that drips a WebSocket frame a byte at a time holds a one-thread server for one
# receive timeout, not a timeout per byte: the read of its frame gives -1 and closes the
# connection, and the next client is served at once. Bash's /dev/tcp is the client.
# Usage: websocket_slow_peer.sh ZORVIKC NUROKC
source "$(dirname "$0")/lib.sh"
RCVTIMEO_MS=500
start_server ws_slow_server.nur
port=$(server_port)

# The opening handshake's request, sent in one write: bash's printf writes a line at a time,
# and the server reads the request with one read, which a loaded machine can run between
# two of those writes.
printf 'GET / HTTP/1.1\r\nHost: test\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n' >"$work/upgrade"

# Opens a connection on descriptor 3 and completes the opening handshake.
connect_upgraded() {
  exec 3<>"/dev/tcp/127.0.0.1/$port" || exit 1
  cat "$work/upgrade" >&3
  local line
  while IFS= read -r -t 5 line <&3; do [ "$line" = $'\r' ] && return; done
  echo "no handshake reply"
  exit 1
}

# The first client announces a masked text frame of 1000 bytes (mask key 0) and sends a byte
# every 100 ms, each well inside the receive timeout, until the server cuts it off.
# The second client connects only once the first has sent its frame's header, however long a
# loaded machine takes to start it: the server must be waiting on the first frame by then.
(
  connect_upgraded
  printf '\x81\xfe\x03\xe8\x00\x00\x00\x00' >&3
  : >"$work/dripping"
  for _ in $(seq 1000); do printf 'a' >&3 2>/dev/null || break; sleep 0.1; done
) &
dripper=$!
for _ in $(seq 100); do [ -e "$work/dripping" ] && break; sleep 0.05; done
sleep 0.2
start=$EPOCHREALTIME
connect_upgraded
printf '\x81\x85\x00\x00\x00\x00hello' >&3
exec 3>&-
check_server $'1\n-1\n-1\n1\nhello'
elapsed_ms=$(( (${EPOCHREALTIME/./} - ${start/./}) / 1000 ))
kill "$dripper" 2>/dev/null
wait "$dripper" 2>/dev/null
# One receive timeout (500 ms) of the first frame, not its thousand bytes at 100 ms each.
[ "$elapsed_ms" -lt 5000 ] || { echo "the second client waited ${elapsed_ms} ms"; exit 1; }
echo "websocket slow peer: ok (second client served after ${elapsed_ms} ms)"

#!/usr/bin/env bash
# Node's WebSocket client talks to a server program on the WebSocket words.
# Usage: node_websocket.sh ZORVIKC NUROKC; status 77 when Node has no WebSocket client.
command -v node >/dev/null || { echo "node is not installed: skipped"; exit 77; }
node --experimental-websocket -e 'if (typeof WebSocket !== "function") process.exit(1)' 2>/dev/null ||
  { echo "this node has no WebSocket client: skipped"; exit 77; }
source "$(dirname "$0")/lib.sh"
start_server ws_server.nur
port=$(server_port)
seen=$(timeout 15 node --experimental-websocket "$here/ws_client.js" "$port" 2>&1 | grep -v ExperimentalWarning | grep -v 'node --trace-warnings')
expect_eq "$seen" $'message: hello from node / echo\nclose: 1000 clean=true' "client"
check_server $'1\nhello from node\n24\n32768\nlast\n1\n0\n1\n1\n0'
echo "node websocket: ok"

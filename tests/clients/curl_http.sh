#!/usr/bin/env bash
# curl fetches a page from a server program on the raw-descriptor TCP words.
# Usage: curl_http.sh ZORVIKC NUROKC; status 77 when curl is not installed.
command -v curl >/dev/null || { echo "curl is not installed: skipped"; exit 77; }
source "$(dirname "$0")/lib.sh"
printf 'streamed body\n' >body.txt
start_server http_server.nur
port=$(server_port)
body=$(curl -sS --max-time 10 -D headers.txt "http://127.0.0.1:$port/hello")
expect_eq "$body" "streamed body" "body"
expect_eq "$(head -1 headers.txt | tr -d '\r')" "HTTP/1.1 200 OK" "status line"
check_server $'1\n84\n14'
echo "curl: ok"

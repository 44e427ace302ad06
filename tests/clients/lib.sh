# Shared by the real-client scripts: a scratch directory, a server program started in the
# background with a time limit, and the port it prints first.
set -u
ZORVIKC=$(realpath "$1") NUROKC=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1
SERVER_LIMIT_S=20

# Compiles and starts the server program $1 (file name under tests/clients); sets $server.
# The receive timeout of its connections is $RCVTIMEO_MS when set, else 5 s.
start_server() {
  "$NUROKC" "$here/$1" >server.toau 2>compile.err || { cat compile.err; exit 1; }
  ZORVIK_QUIET=1 ZORVIK_TCP_LOOPBACK=1 ZORVIK_TCP_RCVTIMEO_MS=${RCVTIMEO_MS:-5000} \
    timeout "$SERVER_LIMIT_S" "$ZORVIKC" run server.toau >server.out 2>server.err &
  server=$!
}

# The port the server printed on its first line, waited for up to 5 s.
server_port() {
  for _ in $(seq 50); do
    [ -s server.out ] && { head -1 server.out; return; }
    sleep 0.1
  done
  echo "the server printed no port" >&2
  exit 1
}

# Waits for the server and compares what it printed after its port with $1.
check_server() {
  wait "$server"
  local status=$?
  server=
  [ "$status" -eq 0 ] || { echo "server status $status"; cat server.err; exit 1; }
  local rest
  rest=$(tail -n +2 server.out)
  [ "$rest" = "$1" ] || { printf 'server printed:\n%s\nexpected:\n%s\n' "$rest" "$1"; exit 1; }
}

expect_eq() {
  [ "$1" = "$2" ] || { printf '%s:\n got: %q\nwant: %q\n' "$3" "$1" "$2"; exit 1; }
}

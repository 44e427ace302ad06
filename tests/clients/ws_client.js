// Node's own WebSocket client against the server program: sends a greeting, then on the echo
// a message over the server's read limit and one more; prints what it sees, in order.
const port = process.argv[2];
const ws = new WebSocket(`ws://127.0.0.1:${port}/chat`);
const limit = setTimeout(() => {
  console.log("timed out");
  process.exit(1);
}, 10000);
ws.onopen = () => ws.send("hello from node");
ws.onmessage = (e) => {
  console.log(`message: ${e.data}`);
  ws.send("x".repeat(40000));
  ws.send("last");
};
ws.onerror = (e) => console.log(`error: ${e.message}`);
ws.onclose = (e) => {
  console.log(`close: ${e.code} clean=${e.wasClean}`);
  clearTimeout(limit);
};

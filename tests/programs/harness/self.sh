echo hello from the runner
echo to stderr >&2
exit 3

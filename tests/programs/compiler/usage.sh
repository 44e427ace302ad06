# No argument: the usage text, nothing on standard output, status 1.
"$NUROKC"

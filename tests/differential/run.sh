#!/usr/bin/env bash
# The differential test of the fast tiers (run.py): random programs through zorvikc and
# zorvikc_reference, every mismatch saved and reduced.
#   tests/differential/run.sh [-n N] [-j J] [-s SEED] [-m MODE] [-b BUILD_DIR] [-o OUT] [-t SECONDS]
#                             [-r REDUCE_SECONDS] [-R REDUCE_MAX] [--zorvikc P] [--reference P]
#                             [--compiler P]
exec python3 "$(dirname "$0")/run.py" "$@"

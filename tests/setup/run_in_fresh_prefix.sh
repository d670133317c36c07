#!/bin/bash
# Runs a Windows program in a Wine prefix made new for this run, with its own
# display and wineserver, and passes on its exit code. Setup's tests install
# into the Windows directory and the registry; a prefix of their own keeps
# that away from every other test, and a new one makes each run a first
# installation.
#   run_in_fresh_prefix.sh PREFIX_DIR PROGRAM [ARGS...]
set -u
prefix=$1; shift
root=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$prefix"
source "$root/scripts/wine-session.sh"
wine_session_start "$prefix"
wine "$@"
status=$?
wine_session_stop
exit $status

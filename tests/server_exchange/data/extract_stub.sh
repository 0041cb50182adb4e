#!/bin/sh
# Stands in for the server's extraction command. Its own words: a path prefix for what it records
# and a delay in seconds; then the arguments the tool adds. It records them one to a line, then
# whatever reaches its standard input, sleeps, and leaves a mark that it ran to the end.
out=$1
delay=$2
shift 2
: > "$out.args"
for a in "$@"; do printf '%s\n' "$a" >> "$out.args"; done
cat > "$out.stdin"
sleep "$delay"
: > "$out.done"

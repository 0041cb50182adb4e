#!/bin/sh
# Records how it was started, into the folder given first: its other arguments one to a line, where
# its standard streams and its other descriptors lead, its environment, its pid and session.
out=$1
shift
: > "$out/args"
for a in "$@"; do printf '%s\n' "$a" >> "$out/args"; done
s0=$(readlink /proc/$$/fd/0) s1=$(readlink /proc/$$/fd/1) s2=$(readlink /proc/$$/fd/2)
printf '%s\n' "$s0" "$s1" "$s2" > "$out/streams"
for f in /proc/$$/fd/*; do readlink "$f"; done > "$out/fds"
env > "$out/env"
set -- $(cat /proc/$$/stat)
echo "$1 $6" > "$out/session"

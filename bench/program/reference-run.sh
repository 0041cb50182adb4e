#!/usr/bin/env bash
# The reference of a timed run by the button: its three server steps done with the curl tool and
# rsh, against the same servers and the same extraction command. The request file goes up as it
# is, the extraction command runs through rsh as root, the CSV comes down in type A.
#   reference-run.sh FTP_PORT REQUEST_FILE OUTPUT_FILE EXTRACTION_COMMAND...
set -euo pipefail
port=$1 request=$2 output=$3
shift 3
url=ftp://127.0.0.1:$port/data
ftp=(curl -sS --ftp-port - --disable-eprt -u anonymous:guest)
"${ftp[@]}" -T "$request" "$url/Quenbry.dat"
rsh -n 127.0.0.1 -l root "$@" result.csv /data Quenbry.dat
"${ftp[@]}" --use-ascii -o "$output" "$url/result.csv"

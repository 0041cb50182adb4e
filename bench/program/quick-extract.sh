#!/bin/sh
# A stand-in for the server's extraction command that answers at once, so that a timed run by the
# button shows the tool's own cost: it writes a short per-second CSV as SAVE_FILE beside the
# request and consumes the request (an anonymous FTP session may not replace a file, so the next
# upload needs the name free). Run as root through rsh, with the FTP root as first argument.
#   quick-extract.sh FTP_ROOT SAVE_FILE FTP_DIRECTORY REQUEST_FILE
set -eu
folder=$1$3
[ -f "$folder/$4" ] || { echo "quick-extract: no request $folder/$4" >&2; exit 2; }
printf 'DATETIME,CH101,CH102,CH205\r\n2024/03/05 08:00:00,101.0,102.0,205.0\r\n' >"$folder/$2.partial"
mv "$folder/$2.partial" "$folder/$2"
rm -f "$folder/$4"

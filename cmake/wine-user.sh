#!/bin/sh
# What ctest starts a cross-built test program with: wine, as one more user of the prefix in
# WINEPREFIX (a shared lock on <prefix>.users for the program's life, the rule of
# tests/windows_platform/run_under_wine.py and tests/windows/WineRun.h), so that no other test
# ends the prefix's wineserver under it. Without WINEPREFIX, plain wine.
if [ -n "${WINEPREFIX:-}" ]; then
  exec flock -s "$WINEPREFIX.users" wine "$@"
fi
exec wine "$@"

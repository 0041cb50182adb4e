#!/usr/bin/env bash
# A private Wine for one run: its own prefix (64-bit, quiet) and code page 932 through a private
# ja_JP locale, so that nothing touches ~/.wine or the system's locales.
#
# Sourced (functions; the caller's shell options are left as they are):
#   source scripts/wine-env.sh
#   quenbry_wine_start DIR     # DIR/prefix and DIR/locale are made when missing; exports WINEPREFIX,
#                              # WINEARCH, WINEDEBUG, LOCPATH, LANG; unsets DISPLAY; ends the
#                              # prefix's wineserver when the shell exits (kept with any EXIT trap
#                              # already set). With QUENBRY_WINE_TEMPLATE=DIR2 a missing prefix is
#                              # a copy of DIR2/prefix (hard links, registry copied), which saves
#                              # wineboot's minute and its 700 MB; without it, wineboot makes one.
#   quenbry_wine_fonts         # Japanese fonts for windows (scripts/wine-fonts.reg); only when asked
#   quenbry_wine_stop          # wineserver -k for the prefix, now
# Run as a program:
#   bash scripts/wine-env.sh run DIR [--fonts] -- COMMAND [ARGS...]   # COMMAND in that Wine
#   bash scripts/wine-env.sh fonts DIR                                 # import the fonts
#   bash scripts/wine-env.sh stop DIR                                  # end its wineserver
# Console programs need no display and no terminal; for a window, set DISPLAY after the start.

quenbry_wine_script_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

quenbry_wine_log() { echo "wine-env: $*" >&2; }

# quenbry_wine_start DIR
quenbry_wine_start() {
  local dir=${1:?quenbry_wine_start: a folder is needed}
  mkdir -p "$dir" || return 1
  dir=$(cd "$dir" && pwd) || return 1
  local tool
  for tool in wine wineboot wineserver localedef; do
    command -v "$tool" >/dev/null 2>&1 || {
      quenbry_wine_log "$tool is missing (bash scripts/install-deps.sh windows)"; return 1; }
  done

  # Code page 932: Wine takes its ANSI code page from the locale. A private locale under LOCPATH
  # gives it without installing ja_JP system-wide; LC_ALL alone would also stop Wine from finding
  # UTF-8 file names.
  if [ ! -e "$dir/locale/ja_JP.UTF-8/LC_CTYPE" ]; then
    mkdir -p "$dir/locale"
    # localedef answers 1 for warnings about the source; the result is checked below instead.
    localedef -i ja_JP -f UTF-8 "$dir/locale/ja_JP.UTF-8" >"$dir/localedef.log" 2>&1 || true
    if [ ! -e "$dir/locale/ja_JP.UTF-8/LC_CTYPE" ]; then
      quenbry_wine_log "cannot make the ja_JP.UTF-8 locale (package locales?):"; cat "$dir/localedef.log" >&2
      return 1
    fi
  fi

  export WINEPREFIX="$dir/prefix" WINEARCH=win64 WINEDEBUG=-all
  export LOCPATH="$dir/locale" LANG=ja_JP.UTF-8
  unset LC_ALL DISPLAY WAYLAND_DISPLAY
  export QUENBRY_WINE_DIR="$dir"

  local template=${QUENBRY_WINE_TEMPLATE:+$QUENBRY_WINE_TEMPLATE/prefix}
  if [ ! -e "$WINEPREFIX/system.reg" ] && [ -n "$template" ] && [ -e "$template/system.reg" ] &&
     [ "$(cd "$template" && pwd)" != "$WINEPREFIX" ]; then
    quenbry_wine_copy "$template" "$WINEPREFIX" || return 1
  fi
  if [ ! -e "$WINEPREFIX/system.reg" ]; then
    # No Mono or Gecko download prompts (no display, no network): console programs need neither.
    # wineboot's output is kept for a failure only; it may wait for no terminal.
    if ! WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i </dev/null >"$dir/wineboot.log" 2>&1; then
      quenbry_wine_log "wineboot -i failed for $WINEPREFIX:"; tail -n 20 "$dir/wineboot.log" >&2
      quenbry_wine_stop
      # Its system.reg may be written already: the next start would take the half-made prefix
      # for a made one.
      rm -rf -- "$WINEPREFIX"
      return 1
    fi
  fi

  quenbry_wine_sandbox

  if [ -z "${quenbry_wine_trap_set:-}" ]; then
    local previous
    previous=$(trap -p EXIT)
    if [ -n "$previous" ]; then
      eval "set -- $previous"   # trap -- 'COMMANDS' EXIT
      # shellcheck disable=SC2064  # the caller's commands are kept as they are now
      trap "quenbry_wine_stop; $3" EXIT
    else
      trap quenbry_wine_stop EXIT
    fi
    quenbry_wine_trap_set=1
  fi
}

# A prefix as a copy of another: files hard-linked (Wine changes none of them in place; programs
# write new files), the registry files copied, since wineserver saves them and nothing may reach the
# original through a link. The original may be in use: wineserver saves its registry whole by a
# rename. A full copy where links cannot be made.
quenbry_wine_copy() {
  local from=$1 to=$2 reg
  rm -rf "$to"
  if ! cp -al "$from" "$to" 2>/dev/null; then
    rm -rf "$to"
    cp -a "$from" "$to" || { quenbry_wine_log "cannot copy $from to $to"; return 1; }
  fi
  for reg in "$to"/*.reg; do
    [ -e "$reg" ] || continue
    cp --remove-destination "$from/${reg##*/}" "$reg" || return 1
  done
}

# wineboot links the user's Desktop, Documents, Downloads, ... to the Linux home folder; a test or a
# demo in this prefix must not write there. Each such link becomes a folder of the prefix.
quenbry_wine_sandbox() {
  local link
  for link in "$WINEPREFIX"/drive_c/users/*/*; do
    [ -L "$link" ] || continue
    case "$(readlink "$link")" in "$WINEPREFIX"/*) continue ;; esac
    rm -f "$link" && mkdir -p "$link" || { quenbry_wine_log "cannot replace the link $link"; return 1; }
  done
}

# Ends the wineserver of the current prefix and waits for it, so that the prefix can be removed.
quenbry_wine_stop() {
  [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ] || return 0
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
}

# The Japanese font replacements: windows show Japanese text instead of boxes. Not needed by
# console programs, so only on request.
quenbry_wine_fonts() {
  [ -n "${WINEPREFIX:-}" ] || { quenbry_wine_log "quenbry_wine_start first"; return 1; }
  local reg="$quenbry_wine_script_dir/wine-fonts.reg"
  if ! wine regedit /S "$(winepath -w "$reg")" </dev/null >"$QUENBRY_WINE_DIR/regedit.log" 2>&1; then
    quenbry_wine_log "cannot import $reg:"; cat "$QUENBRY_WINE_DIR/regedit.log" >&2
    return 1
  fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  usage() { sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
  [ $# -ge 2 ] || usage
  what=$1 dir=$2; shift 2
  case "$what" in
    run)
      fonts=0
      while [ $# -gt 0 ] && [ "$1" != -- ]; do
        case "$1" in --fonts) fonts=1 ;; *) usage ;; esac; shift
      done
      [ $# -ge 2 ] || usage
      shift
      quenbry_wine_start "$dir"
      [ $fonts = 0 ] || quenbry_wine_fonts
      status=0
      "$@" || status=$?
      exit $status ;;
    fonts) quenbry_wine_start "$dir"; quenbry_wine_fonts ;;
    stop)
      [ -d "$dir/prefix" ] || exit 0
      export WINEPREFIX; WINEPREFIX=$(cd "$dir/prefix" && pwd)
      quenbry_wine_stop ;;
    *) usage ;;
  esac
fi

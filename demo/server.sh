#!/usr/bin/env bash
# Starts and stops the demo data server on 127.0.0.1: an FTP service (active mode, port 2121) and
# the rsh service under a private inetd, with the extraction command installed under
# /srv/quenbry-demo. It trusts root from 127.0.0.1 in root's ~/.rhosts while it runs and puts
# that file back as it was on stop.
#
#   bash demo/server.sh start|stop|status
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=/srv/quenbry-demo            # what demo/work/Quenbry.ini names
ftp_root=$root/ftp                # served as "/" by the FTP service
run=$root/run                     # pid files, logs, the inetd config, the ~/.rhosts backup
ftp_port=2121
ftp_user=quenbry
ftp_password=demo
rhosts=/root/.rhosts
trust_line="127.0.0.1 root"

say() { printf 'demo server: %s\n' "$*"; }
die() { printf 'demo server: %s\n' "$*" >&2; exit 1; }

alive() { [ -f "$1" ] && kill -0 "$(cat "$1")" 2>/dev/null; }

listening() { ss -Hltn "sport = :$1" 2>/dev/null | grep -q .; }

wait_listening() {  # wait_listening <port> <pidfile>
  for _ in $(seq 100); do
    listening "$1" && return 0
    alive "$2" || return 1
    sleep 0.1
  done
  return 1
}

descendants() {  # descendants <pid>: every process below pid
  local child
  for child in $(pgrep -P "$1" 2>/dev/null || true); do
    echo "$child"
    descendants "$child"
  done
}

stop_pid() {  # stop_pid <pidfile>: the process, then whatever it left running
  local pidfile=$1 pid
  [ -f "$pidfile" ] || return 0
  pid=$(cat "$pidfile")
  if kill -0 "$pid" 2>/dev/null; then
    # The remote shells under inetd lead sessions of their own: end each descendant's group
    # where it leads one, else the descendant itself.
    local d
    for d in $(descendants "$pid"); do
      if [ "$(ps -o pgid= -p "$d" 2>/dev/null | tr -d ' ')" = "$d" ]; then
        kill -TERM -- "-$d" 2>/dev/null || true
      else
        kill -TERM "$d" 2>/dev/null || true
      fi
    done
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$pidfile"
}

restore_rhosts() {
  if [ -f "$run/rhosts.saved" ]; then
    cp -p "$run/rhosts.saved" "$rhosts" && rm -f "$run/rhosts.saved"
  elif [ -f "$run/rhosts.none" ]; then
    rm -f "$rhosts" "$run/rhosts.none"
  fi
}

stop() {
  stop_pid "$run/inetd.pid"
  stop_pid "$run/ftpd.pid"
  restore_rhosts
}

start() {
  [ "$(id -u)" -eq 0 ] || die "needs root (the rsh service logs in as root)"
  for tool in /usr/sbin/inetd /usr/sbin/in.rshd /usr/bin/rsh; do
    [ -x "$tool" ] || die "$tool is missing: bash scripts/install-deps.sh run"
  done
  /usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null || die "pyftpdlib is missing: bash scripts/install-deps.sh run"

  mkdir -p "$run" "$ftp_root/data" "$root/bin"
  stop   # whatever an earlier start left behind
  listening "$ftp_port" && die "port $ftp_port is taken by another program"
  listening 514 && die "port 514 (rsh) is taken by another rsh service; stop it first"

  install -m 0755 "$here/extract.py" "$root/bin/quenbry-extract"

  /usr/bin/python3 "$here/ftpd.py" --root "$ftp_root" --port "$ftp_port" \
    --user "$ftp_user" --password "$ftp_password" </dev/null >"$run/ftpd.log" 2>&1 &
  echo $! >"$run/ftpd.pid"
  wait_listening "$ftp_port" "$run/ftpd.pid" || { stop; die "the FTP service did not start: see $run/ftpd.log"; }

  if [ -e "$rhosts" ]; then cp -p "$rhosts" "$run/rhosts.saved"; else touch "$run/rhosts.none"; fi
  grep -qxF "$trust_line" "$rhosts" 2>/dev/null || printf '%s\n' "$trust_line" >>"$rhosts"
  chmod 600 "$rhosts"

  printf 'shell stream tcp nowait root /usr/sbin/in.rshd in.rshd\n' >"$run/inetd.conf"
  /usr/sbin/inetd -d "$run/inetd.conf" </dev/null >"$run/inetd.log" 2>&1 &
  echo $! >"$run/inetd.pid"
  wait_listening 514 "$run/inetd.pid" || { stop; die "the rsh service did not start: see $run/inetd.log"; }

  local answer
  answer=$(/usr/bin/rsh -n 127.0.0.1 -l root echo ready 2>&1 || true)
  [ "$answer" = ready ] || { stop; die "rsh to 127.0.0.1 as root does not work: $answer"; }
  say "running: FTP on 127.0.0.1:$ftp_port (user $ftp_user, folder /data = $ftp_root/data), rsh on 127.0.0.1:514"
}

status() {
  alive "$run/ftpd.pid" && say "FTP service running (pid $(cat "$run/ftpd.pid"))" || say "FTP service stopped"
  alive "$run/inetd.pid" && say "rsh service running (pid $(cat "$run/inetd.pid"))" || say "rsh service stopped"
}

case "${1:-}" in
  start) start ;;
  stop) [ -d "$run" ] && stop; say "stopped" ;;
  status) status ;;
  *) echo "usage: $0 start|stop|status" >&2; exit 2 ;;
esac

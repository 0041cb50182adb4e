#!/usr/bin/env bash
# The demo data server's SSH side: a private OpenSSH server on 127.0.0.1:2222 for the program's
# SSH mode, with an account for the extraction, and a working folder demo/work-ssh whose
# Quenbry.ini, key and known_hosts point at it.
#
#   bash demo/sshd.sh start|stop
#
# Needs root. Makes once: the account quenbry-demo (no password, key login only), the host key and
# the operator's key. The known_hosts comes from ssh-keyscan, as the README tells an operator.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
base=/srv/quenbry-demo/ssh
port=2222
user=quenbry-demo
work=$here/work-ssh

start() {
  mkdir -p "$base" /run/sshd
  if ! getent passwd "$user" >/dev/null; then
    useradd --system --create-home --home-dir "$base/home" --shell /bin/sh "$user"
  fi
  usermod -p '*' "$user"   # unlocked for key login without PAM, still no password
  install -d -o "$user" -m 755 "$base/data"
  install -m 755 "$here/extract.py" "$base/quenbry-extract"
  [ -e "$base/host_ed25519" ] || ssh-keygen -q -t ed25519 -N '' -C quenbry-demo-host -f "$base/host_ed25519"
  mkdir -p "$work/keys" "$work/csv" "$work/log"
  [ -e "$work/keys/id_ed25519" ] || ssh-keygen -q -t ed25519 -N '' -C quenbry-demo-operator -f "$work/keys/id_ed25519"
  chmod 600 "$work/keys/id_ed25519"
  install -m 644 "$work/keys/id_ed25519.pub" "$base/authorized_keys"
  cat > "$base/sshd_config" <<CONF
ListenAddress 127.0.0.1
Port $port
HostKey $base/host_ed25519
AuthorizedKeysFile $base/authorized_keys
PidFile $base/sshd.pid
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin no
AllowUsers $user
Subsystem sftp internal-sftp
CONF
  /usr/sbin/sshd -f "$base/sshd_config" -E "$base/log"
  for _ in $(seq 50); do ssh-keyscan -p $port -t ed25519 127.0.0.1 >"$work/known_hosts" 2>/dev/null && [ -s "$work/known_hosts" ] && break; sleep 0.1; done
  [ -s "$work/known_hosts" ] || { echo "sshd: the server did not answer; see $base/log" >&2; exit 1; }
  cat > "$work/Quenbry.ini" <<INI
; Settings for the demo's SSH server that demo/sshd.sh starts on this machine.
[FTP_CONFIG]
FTP_SERVER=127.0.0.1
FTP_DIRECTORY=$base/data

[RSH_CONFIG]
RSH_COMMAND=$base/quenbry-extract

[SAVE_DIRECTORY]
SAVE_PATH=./csv
SAVE_FILE=quenbry.csv

[LOG_DATA]
LOG_PATH=./log
LOG_FLG=0

[QEB_CONFIG]
QEB_COUNT=2
QEB1=101
QEB2=102

[SSH_CONFIG]
SSH_ENABLE=1
SSH_PORT=$port
SSH_USER=$user
SSH_KEY=keys/id_ed25519
SSH_KNOWN_HOSTS=known_hosts
INI
  echo "sshd: 127.0.0.1:$port for $user; working folder $work"
}

stop() {
  if [ -s "$base/sshd.pid" ]; then
    kill "$(cat "$base/sshd.pid")" 2>/dev/null || true
    rm -f "$base/sshd.pid"
  fi
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: bash demo/sshd.sh start|stop" >&2; exit 2 ;;
esac

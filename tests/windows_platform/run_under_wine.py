#!/usr/bin/python3
"""Runs one Windows test program under Wine with the Linux-side servers it needs.

  run_under_wine.py --prefix DIR --locale-dir DIR [--server NAME=FLAGS]... [--path-env NAME=PATH]...
                    [--env NAME=VALUE]... -- PROGRAM.exe [ARGS]...

Each --server starts tests/support/ftp_server.py (Debian's /usr/bin/python3 with pyftpdlib) on a
free port of 127.0.0.1 with its own root folder; FLAGS are the script's options without the
dashes, comma-separated ("raw,stall-after=20000"). A server that freezes itself serves one row
only, so such rows get a server each. The program sees, as Windows paths where they are paths:
  QUENBRY_FTP_<NAME>_PORT, QUENBRY_FTP_<NAME>_ROOT, QUENBRY_FTP_<NAME>_LOG (the command log),
  QUENBRY_FTP_LOGIN_USER, QUENBRY_FTP_LOGIN_PASSWORD, QUENBRY_UNUSED_PORT (nothing listens there),
  QUENBRY_SCRATCH (an empty folder, removed afterwards).
The Wine prefix (made on first use; scripts/test-windows.sh makes it once per build tree) may be
shared by programs run at the same time; it runs with code page 932, and its wineserver is ended
afterwards by the last program that used it. The exit status is the program's.
"""
import argparse
import fcntl
import os
import shutil
import socket
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FTP_SERVER = os.path.join(HERE, "..", "support", "ftp_server.py")
PYTHON = "/usr/bin/python3"
USER = "quenbry"
PASSWORD = "s3cret-pw"
RUN_LIMIT = 600


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def unused_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def ensure_locale(folder):
    target = os.path.join(folder, "ja_JP.UTF-8")
    if os.path.isdir(target):
        return
    os.makedirs(folder, exist_ok=True)
    work = tempfile.mkdtemp(dir=folder)
    subprocess.run(["localedef", "-i", "ja_JP", "-f", "UTF-8", os.path.join(work, "ja_JP.UTF-8")],
                   check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        os.rename(os.path.join(work, "ja_JP.UTF-8"), target)
    except OSError:
        pass   # another run made it meanwhile
    shutil.rmtree(work, ignore_errors=True)


def wine_env(prefix, locale_dir):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env.update({
        "WINEPREFIX": prefix,
        "WINEARCH": "win64",
        "WINEDEBUG": "-all",
        # No desktop entries on the host for the prefix's associations; no Mono or Gecko prompts.
        "WINEDLLOVERRIDES": "winemenubuilder.exe=d;mscoree=;mshtml=",
        "LOCPATH": locale_dir,
        "LANG": "ja_JP.UTF-8",
    })
    env.pop("LC_ALL", None)
    return env


def use_prefix(prefix, env):
    """Makes the prefix when missing and returns a lock file held shared while the program runs."""
    os.makedirs(os.path.dirname(prefix), exist_ok=True)
    users = open(prefix + ".users", "a")
    # Made by one run only, while the others wait.
    fcntl.flock(users, fcntl.LOCK_EX)
    if not os.path.isfile(os.path.join(prefix, "system.reg")):
        os.makedirs(prefix, exist_ok=True)
        subprocess.run(["wineboot", "-i"], env=env, check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=env, check=False)
    fcntl.flock(users, fcntl.LOCK_SH)
    return users


def release_prefix(users, env):
    """Ends the prefix's wineserver (and whatever the program left running) unless another program
    still uses the prefix; that one's own end does it then."""
    try:
        fcntl.flock(users, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        users.close()
        return
    subprocess.run(["wineserver", "-k"], env=env, check=False)
    users.close()


class Server:
    def __init__(self, name, flags, scratch):
        self.name = name
        base = os.path.join(scratch, "ftp-" + name.lower())
        self.root = os.path.join(base, "root")
        self.log = os.path.join(base, "commands.log")
        os.makedirs(self.root)
        args = [PYTHON, FTP_SERVER, "--root", self.root, "--user", USER, "--password", PASSWORD,
                "--log", self.log]
        for flag in filter(None, flags.split(",")):
            key, _, value = flag.partition("=")
            args.append("--" + key)
            if value:
                args.append(value)
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        line = self.process.stdout.readline().decode().strip()
        if not line.isdigit():
            self.stop()
            raise RuntimeError("ftp server %s did not start: %s" % (name, " ".join(args)))
        self.port = int(line)

    def env(self):
        key = "QUENBRY_FTP_%s_" % self.name.upper()
        return {key + "PORT": str(self.port), key + "ROOT": windows_path(self.root),
                key + "LOG": windows_path(self.log)}

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()   # SIGKILL ends a server that froze itself with SIGSTOP too
        self.process.wait()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--prefix", required=True)
    p.add_argument("--locale-dir", required=True)
    p.add_argument("--server", action="append", default=[])
    p.add_argument("--path-env", action="append", default=[])
    p.add_argument("--env", action="append", default=[])
    p.add_argument("command", nargs=argparse.REMAINDER)
    args = p.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        p.error("no program given")

    ensure_locale(args.locale_dir)
    env = wine_env(os.path.abspath(args.prefix), os.path.abspath(args.locale_dir))
    users = use_prefix(env["WINEPREFIX"], env)

    scratch = tempfile.mkdtemp(prefix="quenbry-wine-")
    servers = []
    try:
        for spec in args.server:
            name, _, flags = spec.partition("=")
            servers.append(Server(name, flags, scratch))
            env.update(servers[-1].env())
        for spec in args.path_env:
            name, _, path = spec.partition("=")
            env[name] = windows_path(path)
        for spec in args.env:
            name, _, value = spec.partition("=")
            env[name] = value
        test_scratch = os.path.join(scratch, "test")
        os.makedirs(test_scratch)
        env.update({"QUENBRY_FTP_LOGIN_USER": USER, "QUENBRY_FTP_LOGIN_PASSWORD": PASSWORD,
                    "QUENBRY_UNUSED_PORT": str(unused_port()), "QUENBRY_SCRATCH": windows_path(test_scratch)})
        try:
            result = subprocess.run(["wine"] + command, env=env, timeout=RUN_LIMIT, stdin=subprocess.DEVNULL)
            status = result.returncode
        except subprocess.TimeoutExpired:
            print("run_under_wine: %s ran past %d s" % (command[0], RUN_LIMIT), file=sys.stderr)
            status = 1
    finally:
        for server in servers:
            server.stop()
        release_prefix(users, env)
        shutil.rmtree(scratch, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())

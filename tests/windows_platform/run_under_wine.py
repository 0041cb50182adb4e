#!/usr/bin/python3
"""Runs one Windows test program under Wine with the Linux-side servers it needs.

  run_under_wine.py --prefix DIR --locale-dir DIR [--server NAME=FLAGS]... [--path-env NAME=PATH]...
                    [--env NAME=VALUE]... -- PROGRAM.exe [ARGS]...
  run_under_wine.py --native [--server NAME=FLAGS]... -- PROGRAM [ARGS]...

--native runs a Linux program the same way, without Wine and with the paths as they are, so that
one test program meets the same servers on both platforms.

Each --server starts tests/support/ftp_server.py (Debian's /usr/bin/python3 with pyftpdlib) on a
free port of 127.0.0.1 with its own root folder; FLAGS are the script's options without the
dashes, comma-separated ("raw,stall-after=20000"). A server that freezes itself serves one row
only, so such rows get a server each. The program sees, as Windows paths where they are paths:
  QUENBRY_FTP_<NAME>_PORT, QUENBRY_FTP_<NAME>_ROOT, QUENBRY_FTP_<NAME>_LOG (the command log),
  QUENBRY_FTP_LOGIN_USER, QUENBRY_FTP_LOGIN_PASSWORD, QUENBRY_UNUSED_PORT (nothing listens there),
  QUENBRY_SCRATCH (an empty folder, removed afterwards),
  and QUENBRY_FTP_<NAME>_USER, QUENBRY_FTP_<NAME>_PASSWORD (its login).
Each --vsftpd starts Debian's vsftpd (needs root) the same way, anonymous login into its root,
active mode only; FLAGS: anon-delete (sessions may delete), cmds-denied=A+B (those commands
refused with 550), ascii (TYPE A converts line ends both ways). Its LOG stays empty.
With --native the program is a Linux one, run without Wine.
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


NATIVE = False


def windows_path(path):
    if NATIVE:
        return os.path.abspath(path)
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
    made = os.path.join(prefix, "system.reg")
    # Made by one run only, while the others wait: their shared lock waits for the maker's. The
    # exclusive lock only when the prefix is missing: it waits for every user of a made prefix.
    if not os.path.isfile(made):
        fcntl.flock(users, fcntl.LOCK_EX)
        if not os.path.isfile(made):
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
                key + "LOG": windows_path(self.log), key + "USER": USER, key + "PASSWORD": PASSWORD}

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()   # SIGKILL ends a server that froze itself with SIGSTOP too
        self.process.wait()


VSFTPD = "/usr/sbin/vsftpd"


def accepts(port):
    with socket.socket() as s:
        try:
            s.connect(("127.0.0.1", port))
            return True
        except OSError:
            return False


class Vsftpd:
    def __init__(self, name, flags, scratch):
        import pwd
        import time
        self.name = name
        base = os.path.join(scratch, "vsftpd-" + name.lower())
        self.root = os.path.join(base, "root")
        self.log = os.path.join(base, "commands.log")
        os.makedirs(self.root)
        os.makedirs(os.path.join(base, "empty"))
        open(self.log, "w").close()
        for folder in (scratch, base, self.root):
            os.chmod(folder, 0o755)
        ftp = pwd.getpwnam("ftp")
        # Anonymous sessions store as the ftp user; the root itself may not be writable to them.
        self.upload = os.path.join(self.root, "in")
        os.makedirs(self.upload)
        os.chown(self.upload, ftp.pw_uid, ftp.pw_gid)
        options = {}
        for flag in filter(None, flags.split(",")):
            key, _, value = flag.partition("=")
            options[key] = value
        ascii_mode = "YES" if "ascii" in options else "NO"
        self.port = unused_port()
        conf = os.path.join(base, "vsftpd.conf")
        with open(conf, "w") as f:
            f.write("listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=%d\nbackground=NO\n"
                    "anonymous_enable=YES\nno_anon_password=YES\nanon_root=%s\nlocal_enable=NO\n"
                    "write_enable=YES\nanon_upload_enable=YES\nanon_umask=022\nanon_other_write_enable=%s\n"
                    "pasv_enable=NO\nport_enable=YES\nconnect_from_port_20=NO\nascii_download_enable=%s\n"
                    "ascii_upload_enable=%s\nsecure_chroot_dir=%s\nseccomp_sandbox=NO\nxferlog_enable=NO\n"
                    % (self.port, self.root, "YES" if "anon-delete" in options else "NO", ascii_mode, ascii_mode,
                       os.path.join(base, "empty")))
            if options.get("cmds-denied"):
                f.write("cmds_denied=%s\n" % options["cmds-denied"].replace("+", ","))
        self.process = subprocess.Popen([VSFTPD, conf], stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not accepts(self.port):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("vsftpd %s did not start" % name)
            time.sleep(0.02)

    def env(self):
        key = "QUENBRY_FTP_%s_" % self.name.upper()
        return {key + "PORT": str(self.port), key + "ROOT": windows_path(self.root),
                key + "LOG": windows_path(self.log), key + "USER": "anonymous", key + "PASSWORD": "guest"}

    def stop(self):
        # Each session is a process group of its own, which the listener's end would leave running.
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            if ppid == self.process.pid:
                try:
                    os.killpg(int(entry), 9)
                except OSError:
                    pass
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--native", action="store_true")
    p.add_argument("--prefix")
    p.add_argument("--locale-dir")
    p.add_argument("--server", action="append", default=[])
    p.add_argument("--vsftpd", action="append", default=[])
    p.add_argument("--path-env", action="append", default=[])
    p.add_argument("--env", action="append", default=[])
    p.add_argument("command", nargs=argparse.REMAINDER)
    args = p.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        p.error("no program given")

    global NATIVE
    NATIVE = args.native
    users = None
    if NATIVE:
        env = dict(os.environ)
    else:
        if not args.prefix or not args.locale_dir:
            p.error("--prefix and --locale-dir are needed to run under Wine")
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
        for spec in args.vsftpd:
            name, _, flags = spec.partition("=")
            servers.append(Vsftpd(name, flags, scratch))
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
            result = subprocess.run(([] if NATIVE else ["wine"]) + command, env=env, timeout=RUN_LIMIT, stdin=subprocess.DEVNULL)
            status = result.returncode
        except subprocess.TimeoutExpired:
            print("run_under_wine: %s ran past %d s" % (command[0], RUN_LIMIT), file=sys.stderr)
            status = 1
    finally:
        for server in servers:
            server.stop()
        if not NATIVE:
            release_prefix(users, env)
        shutil.rmtree(scratch, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())

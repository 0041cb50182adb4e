#!/usr/bin/python3
"""Runs every benchmark figure against its reference and prints one table.

    run.py --build-dir DIR [--smoke] [--only 1,5] [--markdown FILE]

Each figure and its reference are measured in alternating rounds in the same run, and the table
gives the median of the rounds' ratios: on a shared, busy machine a slow spell then weighs on both
sides of a pair alike. The in-process figures are Google Benchmark programs under bench/<area>/;
the whole-program figures (5, 6) are timed here, from timestamps on CLOCK_MONOTONIC that the
programs themselves write (bench/program/ShownProbe.cpp, bench/program/standin_soffice.cpp).

What a figure needs it starts and stops: vsftpd and the rsh service through the tests' fixtures
(inside bench_ftp_download for figure 2, and bench_services for figures 6 and 1) and Xvfb for the
windows. Every process started here is ended again, the orphans of a killed one included (this
process is their subreaper). The rsh port, 514, is fixed and the tests use it too: the run waits
for it to be free and holds it only while figures 6 and 1 run.

--smoke: a few seconds, tiny sizes, one round: proves that every figure is still produced; the
goals are shown but not judged. Exit status: 0 every figure produced, 1 one or more missing
(the reason is printed, the programs' logs are kept), 2 usage.
"""

import argparse
import contextlib
import ctypes
import datetime
import json
import os
import platform
import pwd
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PR_SET_CHILD_SUBREAPER = 36
RHOSTS = os.path.join(pwd.getpwuid(0).pw_dir, ".rhosts")
# What the rsh fixture (tests/support/RshService.cpp) leaves beside ~/.rhosts while it runs.
RHOSTS_SAVED = RHOSTS + ".quenbry-test-saved"
RHOSTS_ABSENT = RHOSTS + ".quenbry-test-absent"

FULL = {
    "wait_rounds": 3, "command_seconds": 10, "spin_seconds": 2,
    "ftp_rounds": 5, "large_mb": 200, "small_mb": 20, "ftp_type_i": 1,
    "micro_rounds": 5, "min_time": 0.2,
    "start_rounds": 15, "button_rounds": 7, "warmups": 1,
}
SMOKE = {
    "wait_rounds": 1, "command_seconds": 0.5, "spin_seconds": 0.2,
    "ftp_rounds": 1, "large_mb": 4, "small_mb": 1, "ftp_type_i": 0,
    "micro_rounds": 1, "min_time": 0.01,
    "start_rounds": 1, "button_rounds": 1, "warmups": 0,
}


class Stop(BaseException):
    """SIGTERM, SIGINT or SIGHUP: end the run, clean up."""


class Missing(Exception):
    """A figure could not be produced; the text says why."""


def on_signal(signum, _frame):
    raise Stop("stopped by signal %d" % signum)


def say(text):
    print("bench: " + text, flush=True)


def median(values):
    return statistics.median(values) if values else None


# ---------------------------------------------------------------- processes

class Processes:
    """What this run started, ended again in the end, orphans included."""

    def __init__(self):
        libc = ctypes.CDLL(None, use_errno=True)
        self.subreaper = libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0
        self.own = []   # (Popen, how to stop it)

    def start(self, args, stop="term", **kwargs):
        process = subprocess.Popen(args, **kwargs)
        self.own.append((process, stop))
        return process

    def end(self, process):
        for i, (p, how) in enumerate(self.own):
            if p is process:
                del self.own[i]
                self._end(p, how)
                return

    @staticmethod
    def _end(process, how):
        if process.poll() is not None:
            return
        with contextlib.suppress(OSError):
            if how == "stdin" and process.stdin:
                process.stdin.close()
            else:
                process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()

    def reap_orphans(self):
        """Reaps what ended after its parent did (vsftpd's sessions, remote shells): this process
        adopts them as subreaper. Our own children are left to their Popen."""
        own = {p.pid for p, _ in self.own}
        me = os.getpid()
        for pid, state in descendants(me, depth=1):
            if state == "Z" and pid not in own:
                with contextlib.suppress(ChildProcessError):
                    os.waitpid(pid, os.WNOHANG)

    def end_all(self):
        while self.own:
            process, how = self.own.pop()
            self._end(process, how)
        self.sweep()

    def sweep(self):
        """Every process below this one that is still running, by its id; then the zombies are reaped."""
        left = [pid for pid, state in descendants(os.getpid()) if state != "Z"]
        for pid in left:
            with contextlib.suppress(ProcessLookupError, PermissionError):
                os.kill(pid, signal.SIGKILL)
        if left:
            say("ended %d process(es) left behind: %s" % (len(left), " ".join(map(str, left))))
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            try:
                pid, _ = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                break
            if pid == 0:
                time.sleep(0.05)


def descendants(root, depth=None):
    """(pid, state letter) of every process below root, or only its children with depth=1."""
    parents, states = {}, {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rfind(")") + 2:].split()
        parents[int(name)] = int(fields[1])
        states[int(name)] = fields[0]
    if depth == 1:
        return [(pid, states[pid]) for pid, parent in parents.items() if parent == root]
    found, known, grew = [], {root}, True
    while grew:
        grew = False
        for pid, parent in parents.items():
            if parent in known and pid not in known:
                known.add(pid)
                found.append((pid, states[pid]))
                grew = True
    return found


def rsh_port_busy():
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with contextlib.suppress(OSError), open(table) as f:
            next(f)
            for line in f:
                fields = line.split()
                if fields[3] == "0A" and fields[1].endswith(":0202"):
                    return True
    return False


def wait_for_rsh_port(limit):
    """The rsh service has a fixed port that the tests use too: wait until it is free."""
    if not rsh_port_busy():
        return
    say("port 514 is in use (a test's rsh service?); waiting up to %d s" % limit)
    deadline = time.monotonic() + limit
    while rsh_port_busy():
        if time.monotonic() > deadline:
            raise Missing("port 514 stayed in use for %d s; the rsh service cannot start" % limit)
        time.sleep(1)


def restore_rhosts():
    """After a run that was killed, put root's ~/.rhosts back as the rsh fixture would."""
    if rsh_port_busy():
        return   # someone else's rsh service is running and owns these files now
    if os.path.exists(RHOSTS_SAVED):
        os.replace(RHOSTS_SAVED, RHOSTS)
        with contextlib.suppress(FileNotFoundError):
            os.remove(RHOSTS_ABSENT)
        say("put root's ~/.rhosts back")
    elif os.path.exists(RHOSTS_ABSENT):
        with contextlib.suppress(FileNotFoundError):
            os.remove(RHOSTS)
        os.remove(RHOSTS_ABSENT)
        say("removed the ~/.rhosts that the rsh service had written")


# ---------------------------------------------------------------- Google Benchmark programs

class Bench:
    def __init__(self, build, state, processes, windows_build=None, wine_dir=None):
        self.build, self.state, self.processes = build, state, processes
        self.windows_build, self.wine_dir = windows_build, wine_dir

    def program(self, relative):
        path = os.path.join(self.build, "bench", relative)
        if not os.access(path, os.X_OK):
            raise Missing("%s is not built" % path)
        return path

    def wine_env(self):
        """The environment of a program in the private Wine, or Missing with the reason."""
        if not self.windows_build:
            raise Missing("no Windows build (bash scripts/bench.sh makes one where mingw-w64 and Wine are "
                          "installed: bash scripts/install-deps.sh windows)")
        if not shutil.which("wine"):
            raise Missing("Wine is not installed (bash scripts/install-deps.sh windows)")
        if not self.wine_dir or not os.path.isfile(os.path.join(self.wine_dir, "prefix", "system.reg")):
            raise Missing("no Wine prefix (--wine-dir, made by scripts/wine-env.sh)")
        env = dict(os.environ, WINEPREFIX=os.path.join(self.wine_dir, "prefix"), WINEARCH="win64",
                   WINEDEBUG="-all", WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=;mshtml=")
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "LC_ALL"):
            env.pop(name, None)
        return env

    def windows_program(self, *relative):
        path = os.path.join(self.windows_build, *relative)
        if not os.path.isfile(path):
            raise Missing("%s is not built" % path)
        return path

    def windows_wait(self):
        """(bench_windows_wait.exe, rsh.exe, Wine's environment), or Missing with the reason."""
        env = self.wine_env()
        return (self.windows_program("bench", "windows_wait", "bench_windows_wait.exe"),
                self.windows_program("src", "rsh.exe"), env)

    def windows_sftp(self):
        """(bench_windows_sftp.exe, the environment bench_sftp_download runs it in), or Missing with the reason."""
        env = self.wine_env()
        if not os.path.isfile(os.path.join(self.windows_build, "ssh-deps", ".built")):
            raise Missing("the Windows build has no SSH libraries (bash scripts/build-ssh-windows.sh %s)"
                          % self.windows_build)
        exe = self.windows_program("bench", "windows_sftp", "bench_windows_sftp.exe")
        # What the Wine tests' runner (tests/windows/WineRun.h), which starts it, takes.
        env.update(QUENBRY_WINDOWS_BUILD_DIR=self.windows_build, QUENBRY_WINEPREFIX=env["WINEPREFIX"])
        return exe, env

    def gbench(self, relative, args, timeout, env=None, optional=()):
        """Runs a Google Benchmark program; its benchmarks by family and round. A failed benchmark
        makes the whole program's figures missing, except in the families named in optional: those
        are kept with their error_occurred for the caller."""
        program = self.program(relative)
        name = os.path.basename(program)
        out = os.path.join(self.state, name + ".json")
        log = os.path.join(self.state, name + ".log")
        with open(log, "w") as console:
            process = self.processes.start(
                [program, *args, "--benchmark_out=" + out, "--benchmark_out_format=json"],
                stdout=console, stderr=subprocess.STDOUT, env=env, cwd=self.state)
            try:
                status = process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                raise Missing("%s took longer than %d s:\n%s" % (name, timeout, tail(log)))
            finally:
                self.processes.end(process)
        if status != 0 or not os.path.exists(out):
            raise Missing("%s ended with status %s:\n%s" % (name, status, tail(log)))
        with open(out) as f:
            report = json.load(f)
        runs = {}
        for b in report.get("benchmarks", []):
            m = re.match(r"^(.+?)/round:(\d+)", b.get("run_name", b["name"]))
            if not m:
                continue
            if b.get("error_occurred") and m.group(1) not in optional:
                raise Missing("%s: %s: %s" % (name, b["name"], b.get("error_message", "failed")))
            runs.setdefault(m.group(1), {})[int(m.group(2))] = b
        return runs, log


def tail(path, lines=15):
    with contextlib.suppress(OSError), open(path, errors="replace") as f:
        return "".join(f.readlines()[-lines:])
    return ""


def paired(runs, ours, reference, value):
    """Per-round values of both families, and the median of their per-round ratios."""
    if ours not in runs or reference not in runs:
        raise Missing("no results for %s / %s" % (ours, reference))
    rounds = sorted(set(runs[ours]) & set(runs[reference]))
    if not rounds:
        raise Missing("no round measured both %s and %s" % (ours, reference))
    a = [value(runs[ours][r]) for r in rounds]
    b = [value(runs[reference][r]) for r in rounds]
    return a, b, median([x / y for x, y in zip(a, b)])


def ms(b):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    return b["real_time"] * scale


def mb_per_s(b):
    return b["bytes_per_second"] / 1e6


def cpu_ms(b):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    return b["cpu_time"] * scale


class Row:
    def __init__(self, figure, value, reference, ratio, goal, passed, note="", skipped=False):
        self.figure, self.value, self.reference = figure, value, reference
        self.ratio, self.goal, self.passed, self.note = ratio, goal, passed, note
        self.skipped = skipped


# ---------------------------------------------------------------- the figures

def figure1(bench, p, ctx):
    services(bench, ctx)
    runs, _ = bench.gbench("wait/bench_wait", [
        "--rounds=%d" % p["wait_rounds"], "--command_seconds=%g" % p["command_seconds"],
        "--spin_seconds=%g" % p["spin_seconds"], "--rsh_service=running"],
        timeout=p["wait_rounds"] * 2 * (2 * ctx["rsh_cost"] + 60 + p["command_seconds"] + p["spin_seconds"]))
    ours, spin, ratio = paired(runs, "WaitForExit", "SpinningWait", lambda b: b["tool_cpu_pct"])
    label = next(iter(runs["WaitForExit"].values())).get("label", "")
    value = median(ours)
    note = "%s (an empty rsh call %.2f s); %d rounds, spinning on a %g s command" % (
        label or "?", ctx.get("rsh_cost", 0), len(ours), p["spin_seconds"])
    return [Row("1. tool CPU while waiting for a %g s remote command" % p["command_seconds"],
                "%.3f %%" % value, "spinning wait %.1f %%" % median(spin), "%.4f" % ratio,
                "< 1 %", value < 1.0, note), windows_wait(bench, p, ctx)]


WINDOWS_WAIT_LINE = re.compile(r"^(.*?)\s+wall\s+([\d.]+) s\s+cpu\s+([\d.]+) s\s+([\d.]+) %")


def windows_wait(bench, p, ctx):
    """Figure 1 for the Windows program under Wine: bench_windows_wait.exe waits for rsh.exe running
    a remote command through the same rsh service, by the platform's WaitForExit over a message-loop
    wait and by polling the exit code with Sleep(0), one after the other in each round."""
    title = "1. Windows (Wine): CPU while waiting for a %g s remote command" % p["command_seconds"]
    try:
        exe, rsh, env = bench.windows_wait()
    except Missing as e:
        return Row(title, None, None, None, None, False, "skipped: %s" % e, skipped=True)
    version = subprocess.run(["wine", "--version"], capture_output=True, text=True, env=env, check=False)
    ours, polled = [], []
    try:
        windows_wait_rounds(bench, p, ctx, exe, rsh, env, ours, polled)
    finally:
        stop_wineserver(env)
    value = median(ours)
    ratio = median([a / b for a, b in zip(ours, polled) if b > 0]) if any(polled) else None
    return Row(title, "%.3f %%" % value, "Sleep(0) polling %.1f %%" % median(polled),
               "-" if ratio is None else "%.4f" % ratio, "< 1 %", value < 1.0,
               "rsh.exe 127.0.0.1 -l root 'sleep %g' through the rsh service; %d rounds; %s" % (
                   p["command_seconds"], len(ours), version.stdout.strip() or "Wine"))


def stop_wineserver(env):
    """Its wineserver would otherwise outlive the run for a few seconds."""
    subprocess.run(["wineserver", "-k"], env=env, check=False, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def windows_wait_rounds(bench, p, ctx, exe, rsh, env, ours, polled):
    """Each round: one wait of each kind, each on its own rsh.exe call; their CPU percentages appended."""
    for round_ in range(p["wait_rounds"]):
        log_path = os.path.join(bench.state, "bench_windows_wait-%d.log" % round_)
        with open(log_path, "w") as log:
            process = bench.processes.start(
                ["wine", exe, "%g" % p["command_seconds"], "--rsh", windows_path(rsh), "127.0.0.1", "root"],
                stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=env, cwd=bench.state)
            try:
                status = process.wait(timeout=120 + 4 * (ctx.get("rsh_cost", 0) + p["command_seconds"]))
            except subprocess.TimeoutExpired:
                raise Missing("bench_windows_wait.exe took too long:\n" + tail(log_path))
            finally:
                bench.processes.end(process)
        values = {}
        with open(log_path, errors="replace") as f:
            for line in f:
                m = WINDOWS_WAIT_LINE.match(line.strip())
                if m:
                    values[m.group(1).strip()] = (float(m.group(2)), float(m.group(4)))
        wait = values.get("WaitForExit, message-loop wait")
        spin = values.get("GetExitCodeProcess polled with Sleep(0)")
        if status != 0 or not wait or not spin:
            raise Missing("bench_windows_wait.exe ended with status %s:\n%s" % (status, tail(log_path)))
        if wait[0] < p["command_seconds"]:
            raise Missing("the wait returned after %.2f s, before the %g s remote command had ended" % (
                wait[0], p["command_seconds"]))
        ours.append(wait[1])
        polled.append(spin[1])


def figure2(bench, p, ctx):
    large, small = "%dMB" % p["large_mb"], "%dMB" % p["small_mb"]
    runs, log = bench.gbench("ftp/bench_ftp_download", [
        "--rounds=%d" % p["ftp_rounds"], "--large_mb=%d" % p["large_mb"],
        "--small_mb=%d" % p["small_mb"], "--type_i=%d" % p["ftp_type_i"]],
        timeout=120 + p["ftp_rounds"] * p["large_mb"] * 0.5)
    if not runs:
        raise Missing("bench_ftp_download measured nothing:\n" + tail(log))
    ours, curl, ratio = paired(runs, "FtpDownload/" + large, "curl_typeA/" + large, mb_per_s)
    peak = {}
    for family in ("FtpDownload/" + large, "FtpDownload/" + small, "curl_typeA/" + large, "curl_typeA/" + small):
        peak[family] = max(b["peak_rss_kB"] for b in runs[family].values()) / 1024
    growth = peak["FtpDownload/" + large] - peak["FtpDownload/" + small]
    curl_growth = peak["curl_typeA/" + large] - peak["curl_typeA/" + small]
    type_i = ""
    if "curl_typeI/" + large in runs:
        type_i = "; curl in type I %.0f MB/s" % median(
            [b["bytes_per_second"] / 1e6 for b in runs["curl_typeI/" + large].values()])
    return [
        Row("2. FtpDownload of a %d MB CSV from vsftpd (type A)" % p["large_mb"],
            "%.0f MB/s" % median(ours), "curl --use-ascii %.0f MB/s" % median(curl),
            "%.3f" % ratio, ">= 0.95", ratio >= 0.95, "%d rounds%s" % (len(ours), type_i)),
        Row("2. FtpDownload peak memory, %d MB file vs %d MB file" % (p["large_mb"], p["small_mb"]),
            "%+.1f MB (peak %.1f MB)" % (growth, peak["FtpDownload/" + large]),
            "curl %+.1f MB (peak %.1f MB)" % (curl_growth, peak["curl_typeA/" + large]),
            "-", "growth <= 4 MB", growth <= 4.0,
            "peak resident size of the downloading process"),
    ]


WINE_SFTP = "SshDownload_wine"


def figure7(bench, p, ctx):
    """The SSH mode's download: SshDownload against OpenSSH's sftp tool on the same server; and the
    Windows build's SshDownload under Wine in the same rounds, reported beside them."""
    size = "%dMB" % p["large_mb"]
    args = ["--rounds=%d" % p["ftp_rounds"], "--large_mb=%d" % p["large_mb"]]
    seconds_per_round = p["large_mb"] * 0.5
    env, wine_skipped = None, None
    try:
        exe, env = bench.windows_sftp()
        args.append("--wine_exe=" + exe)
        # Above bench_sftp_download's own limit for a Wine round (120 s + 1 s per MB).
        seconds_per_round += 150 + p["large_mb"]
    except Missing as e:
        wine_skipped = str(e)
    try:
        runs, log = bench.gbench("sftp/bench_sftp_download", args, timeout=120 + p["ftp_rounds"] * seconds_per_round,
                                 env=env, optional=(WINE_SFTP + "/" + size,))
    finally:
        if env:
            stop_wineserver(env)
    if not runs:
        raise Missing("bench_sftp_download measured nothing:\n" + tail(log))
    ours, tool, ratio = paired(runs, "SshDownload/" + size, "sftp_tool/" + size, mb_per_s)
    native = Row("7. SshDownload of a %d MB CSV over SFTP from sshd" % p["large_mb"],
                 "%.0f MB/s" % median(ours), "sftp %.0f MB/s" % median(tool),
                 "%.3f" % ratio, ">= 0.9", ratio >= 0.9, "%d rounds, login included on both sides" % len(ours))
    title = "7. Windows (Wine): SshDownload of a %d MB CSV over SFTP from sshd" % p["large_mb"]
    if wine_skipped:
        return [native, Row(title, None, None, None, None, False, "skipped: %s" % wine_skipped, skipped=True)]
    try:
        return [native, wine_sftp_row(runs, title, size, ours)]
    except Missing as e:
        return [native, Row(title, None, None, None, None, False, "missing: %s" % e)]


def wine_sftp_row(runs, title, size, native):
    """The Wine rounds against the sftp tool's of the same rounds; no goal of its own (the 0.9 is
    Linux's): the Linux figure of the same rounds is given beside it."""
    family = WINE_SFTP + "/" + size
    failed = [b.get("error_message", "failed") for b in runs.get(family, {}).values() if b.get("error_occurred")]
    if failed:
        raise Missing(failed[0])
    wine, tool, ratio = paired(runs, family, "sftp_tool/" + size, mb_per_s)
    rounds = sorted(runs[family])
    to_native = median([mb_per_s(runs[family][r]) / mb_per_s(runs["SshDownload/" + size][r]) for r in rounds
                        if r in runs["SshDownload/" + size]])
    process = median([runs[family][r].get("process_s", 0) for r in rounds])
    return Row(title, "%.0f MB/s" % median(wine), "sftp %.0f MB/s" % median(tool), "%.3f" % ratio, None, None,
               "reported beside the Linux figure, no goal of its own; Linux SshDownload %.0f MB/s in the same rounds "
               "(Wine/Linux %.2f); timed from the connection on, the whole wine process %.2f s; %d rounds; %s" % (
                   median(native), to_native, process, len(wine), wine_version()))


def faults(rounds):
    """The median over the rounds of a benchmark's page faults per iteration (bench/common/PageFaults.h)."""
    value = median([b["faults"] for b in rounds.values() if "faults" in b])
    return "?" if value is None else "%.0f" % value


def figure3(bench, p, ctx):
    runs, _ = bench.gbench("request_file/bench_request_file", [
        "--rounds=%d" % p["micro_rounds"], "--min_time=%g" % p["min_time"]], timeout=300)
    rows = []
    ref = "RequestFile/3Channels"
    for family, title, ratio_goal in (
            ("RequestFile/10000Keys", "3. request file, 10,000 channel keys", None),
            ("RequestFile/CountIntMax_10Keys", "3. request file, QEB_COUNT 2147483647, 10 keys", 2.0)):
        ours, three, ratio = paired(runs, family, ref, ms)
        value = median(ours)
        cpu = median([cpu_ms(b) for b in runs[family].values()])
        ini = next(iter(runs[family].values()))["ini_bytes"]
        ini_ref = next(iter(runs[ref].values()))["ini_bytes"]
        goal = "< 20 ms" + ("; ratio < %g" % ratio_goal if ratio_goal else "")
        passed = value < 20 and (ratio_goal is None or ratio < ratio_goal)
        rows.append(Row(title, "%.2f ms" % value, "3 channels %.2f ms" % median(three), "%.2f" % ratio, goal,
                        passed, "CPU %.2f ms; %s page faults per write; settings file %d B vs %d B" % (
                            cpu, faults(runs[family]), ini, ini_ref)))
    return rows


def figure4(bench, p, ctx):
    runs, _ = bench.gbench("settings/bench_settings", [
        "--rounds=%d" % p["micro_rounds"], "--min_time=%g" % p["min_time"]], timeout=300)
    ours, plain, ratio = paired(runs, "Settings/LoadAndChannelList", "Settings/PlainParse", ms)
    value = median(ours)
    cpu = median([cpu_ms(b) for b in runs["Settings/LoadAndChannelList"].values()])
    def part(family):
        value = median([ms(b) for b in runs.get(family, {}).values()])
        return "?" if value is None else "%.2f ms" % value
    return [Row("4. LoadIniSettings + channel list, 10,000-key file", "%.2f ms" % value,
                "plain parse + look-ups %.2f ms" % median(plain), "%.2f" % ratio, "< 20 ms, <= 1.5x",
                value < 20 and ratio <= 1.5,
                "CPU %.2f ms; the load alone %s; page faults per iteration %s (plain parse %s); the file "
                "changed just before each load" % (cpu, part("Settings/LoadOnly"),
                                                   faults(runs["Settings/LoadAndChannelList"]),
                                                   faults(runs["Settings/PlainParse"])))]


def probe_run(processes, program, env, cwd, timeout):
    """Starts a program with the probe; (start ns, its report lines as {word: value})."""
    processes.reap_orphans()
    start = time.monotonic_ns()
    process = processes.start([program], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              env=env, cwd=cwd)
    try:
        out, _ = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        raise Missing("%s did not end within %d s" % (os.path.basename(program), timeout))
    finally:
        processes.end(process)
    report = {}
    for line in out.decode("utf-8", "replace").splitlines():
        word, _, rest = line.partition(" ")
        report[word] = rest
    if process.returncode != 0 or "shown" not in report:
        raise Missing("%s ended with status %s before its window was shown" % (
            os.path.basename(program), process.returncode))
    return start, report


def figure5(bench, p, ctx):
    program = bench.program("program/bench_program")
    bare = bench.program("program/bench_bare_window")
    env = ctx["display_env"]
    ours, ref = [], []
    for i in range(p["warmups"] + p["start_rounds"]):
        times = []
        for exe in (program, bare):
            start, report = probe_run(bench.processes, exe, env, bench.state, 30)
            times.append((int(report["shown"]) - start) / 1e6)
        if i >= p["warmups"]:
            ours.append(times[0])
            ref.append(times[1])
    ratio = median([a / b for a, b in zip(ours, ref)])
    return [Row("5. start until the window is shown", "%.0f ms" % median(ours),
                "bare Qt window %.0f ms" % median(ref), "%.2f" % ratio, "ratio <= 1.3", ratio <= 1.3,
                "%s; %d rounds" % (ctx["display_name"], len(ours))),
            figure5_windows(bench, p, ctx)]


WINDOWS_TITLE = "5. Windows program under Wine: start until the window is painted"


def figure5_windows(bench, p, ctx):
    """The Windows program and a bare Win32 window with the same controls, started alternately in one
    private Wine prefix on the same display; each writes when it is painted (PaintedProbe.cpp).
    Skipped, with the reason, where the Windows build or Wine is absent."""
    build = getattr(bench, "windows_build", None) or os.environ.get("QUENBRY_WINDOWS_BUILD_DIR") or \
        os.path.join(ROOT, "build-windows")
    exes = [os.path.join(build, "bench", "windows_startup", n + ".exe")
            for n in ("bench_program_win", "bench_bare_window_win")]
    missing = [e for e in exes if not os.path.isfile(e)]
    if missing or not shutil.which("wine") or "DISPLAY" not in ctx["display_env"]:
        why = ("not built: " + ", ".join(missing)) if missing else \
            "no Wine" if not shutil.which("wine") else "no X display (Xvfb)"
        return Row(WINDOWS_TITLE, None, None, None, None, False,
                   "skipped: %s (bash scripts/test-windows.sh builds it)" % why, skipped=True)
    wine_dir = os.path.join(bench.state, "wine")
    env = dict(ctx["display_env"])
    setup = subprocess.run(["bash", "-c", 'source "$1/scripts/wine-env.sh" && quenbry_wine_start "$2" && '
                            'quenbry_wine_fonts && env -0', "-", ROOT, wine_dir],
                           env=env, capture_output=True, timeout=300)
    if setup.returncode != 0:
        raise Missing("the Wine prefix could not be made: " + setup.stderr.decode(errors="replace")[-500:])
    for item in setup.stdout.split(b"\0"):
        key, _, value = item.decode(errors="replace").partition("=")
        if key in ("WINEPREFIX", "WINEARCH", "WINEDEBUG", "LOCPATH", "LANG"):
            env[key] = value
    env["DISPLAY"] = ctx["display_env"]["DISPLAY"]
    env["WINEDLLOVERRIDES"] = "winemenubuilder.exe=d;mscoree=;mshtml="
    env.pop("LC_ALL", None)
    # A resident wineserver for the prefix: neither side pays for starting one.
    server = bench.processes.start(["wineserver", "-f", "-p"], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
    try:
        ours, ref = [], []
        for i in range(p["warmups"] + p["start_rounds"]):
            times = []
            for exe in exes:
                mark = os.path.join(bench.state, "painted-%d" % i)
                with contextlib.suppress(FileNotFoundError):
                    os.remove(mark)
                start = time.time_ns()
                process = bench.processes.start(["wine", exe], env=dict(env, QUENBRY_BENCH_PAINTED=mark),
                                                cwd=bench.state, stdout=subprocess.DEVNULL,
                                                stderr=subprocess.DEVNULL)
                try:
                    process.wait(timeout=60)
                except subprocess.TimeoutExpired:
                    raise Missing("%s was not painted within 60 s" % os.path.basename(exe))
                finally:
                    bench.processes.end(process)
                try:
                    with open(mark) as f:
                        painted = int(f.read().split()[1])
                except (OSError, IndexError, ValueError):
                    raise Missing("%s ended with status %s before its window was painted" % (
                        os.path.basename(exe), process.returncode))
                times.append((painted - start) / 1e6)
            if i >= p["warmups"]:
                ours.append(times[0])
                ref.append(times[1])
    finally:
        subprocess.run(["wineserver", "-k"], env=env, check=False)
        bench.processes.end(server)
    ratio = median([a / b for a, b in zip(ours, ref)])
    return Row(WINDOWS_TITLE, "%.0f ms" % median(ours), "bare Win32 window %.0f ms" % median(ref),
               "%.2f" % ratio, "ratio <= 1.3", ratio <= 1.3,
               "Wine %s on %s; %d rounds" % (wine_version(), ctx["display_name"], len(ours)))


def wine_version():
    with contextlib.suppress(OSError, subprocess.SubprocessError):
        return subprocess.run(["wine", "--version"], capture_output=True, text=True, timeout=30).stdout.strip()
    return "?"


def services(bench, ctx):
    """vsftpd and the rsh service (bench_services), started once for figures 6 and 1: {port, root}."""
    if ctx.get("services"):
        return ctx["services"][1]
    program = bench.program("program/bench_services")
    reason = ""
    for attempt in range(5):
        # The port is fixed and the tests of this checkout use it too: take it only while it is free.
        wait_for_rsh_port(ctx["port_wait"])
        log_path = os.path.join(bench.state, "bench_services-%d.log" % attempt)
        with open(log_path, "w") as log:
            process = bench.processes.start([program], stop="stdin", stdin=subprocess.PIPE,
                                            stdout=subprocess.PIPE, stderr=log, text=True)
        info = {}
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            line = process.stdout.readline()
            if not line:
                break
            key, _, value = line.strip().partition("=")
            if key == "ready":
                ctx["services"] = (process, info)
                rsh_cost(ctx)
                return info
            info[key] = value
        bench.processes.end(process)
        reason = tail(log_path).strip()
        if "port 514" not in reason:
            break
        say("the rsh port was taken meanwhile; trying again")
    raise Missing("the servers did not start: " + reason)


def rsh_cost(ctx):
    """One empty remote command: what each rsh call costs here, shown beside figures 1 and 6."""
    start = time.monotonic()
    try:
        subprocess.run(["rsh", "-n", "127.0.0.1", "-l", "root", "true"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120, check=False)
    except subprocess.TimeoutExpired:
        pass
    ctx["rsh_cost"] = time.monotonic() - start
    if ctx["rsh_cost"] > 5:
        say("an empty rsh call took %.0f s: root's login shell is slow to start (its rc files); the "
            "figures that use rsh take that much longer per call" % ctx["rsh_cost"])


def stop_services(bench, ctx):
    if ctx.get("services"):
        bench.processes.end(ctx.pop("services")[0])


def figure6(bench, p, ctx):
    program = bench.program("program/bench_program")
    standin = os.path.dirname(bench.program("program/standin/soffice"))
    return button_rounds(bench, p, ctx, program, standin, services(bench, ctx))


def button_rounds(bench, p, ctx, program, standin, info):
    work = tempfile.mkdtemp(prefix="run-", dir=bench.state)
    os.mkdir(os.path.join(work, "csv"))
    # Copied to a folder without blanks: rsh joins its words with single blanks.
    extract = os.path.join(info["ftp_root"], "quick-extract.sh")
    shutil.copy(os.path.join(HERE, "program", "quick-extract.sh"), extract)
    command = "/bin/sh %s %s" % (extract, info["ftp_root"])
    with open(os.path.join(work, "Quenbry.ini"), "w", newline="\r\n") as f:
        f.write("[FTP_CONFIG]\nFTP_SERVER=127.0.0.1\nFTP_PORT=%s\nFTP_USER=anonymous\nFTP_PASSWORD=guest\n"
                "FTP_DIRECTORY=/data\n[RSH_CONFIG]\nRSH_COMMAND=%s\n[SAVE_DIRECTORY]\nSAVE_PATH=./csv\n"
                "SAVE_FILE=result.csv\n[LOG_DATA]\nLOG_PATH=./log\nLOG_FLG=0\n"
                "[QEB_CONFIG]\nQEB_COUNT=2\nQEB1=101\nQEB2=102\nQEB3=205\n" % (info["ftp_port"], command))
    csv = os.path.join(work, "csv", "result.csv")
    env = dict(ctx["display_env"], PATH=standin + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
               QUENBRY_BENCH_CLICK="btnExec", QUENBRY_BENCH_STATUS="lblMsg")
    reference = os.path.join(HERE, "program", "reference-run.sh")
    ref_request = os.path.join(work, "reference-request.dat")
    with open(ref_request, "wb") as f:
        f.write(b"START_DATETIME\t20240305080000\r\nEND_DATETIME\t20240305080000\r\n"
                b"QEB\t101\r\nQEB\t102\r\nQEB\t205\r\n")
    ref_csv = os.path.join(work, "reference.csv")

    ours, ref = [], []
    for i in range(p["warmups"] + p["button_rounds"]):
        mark = os.path.join(work, "mark-%d" % i)
        for path in (csv, ref_csv):
            with contextlib.suppress(FileNotFoundError):
                os.remove(path)
        _, report = probe_run(bench.processes, program, dict(env, QUENBRY_BENCH_MARK=mark), work, 120)
        if "clicked" not in report or "returned" not in report:
            raise Missing("the program's button was not clicked")
        deadline = time.monotonic() + 10
        while not os.path.exists(mark) and time.monotonic() < deadline:
            time.sleep(0.01)
        if not os.path.exists(mark):
            raise Missing("the run by the button started no spreadsheet program (status line: %r)"
                          % report.get("status", "?"))
        with open(mark) as f:
            lines = f.read().splitlines()
        opened = lines[1:2] + lines[3:]
        if not os.path.exists(csv) or opened != ["--calc", "./csv/result.csv"] or \
                not lines[2].startswith("--infilter="):
            raise Missing("the run by the button opened %r, CSV there: %s" % (lines[1:], os.path.exists(csv)))
        tool = (int(lines[0]) - int(report["clicked"])) / 1e9

        start = time.monotonic_ns()
        process = bench.processes.start(
            ["/bin/bash", reference, info["ftp_port"], ref_request, ref_csv, "/bin/sh", extract, info["ftp_root"]],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        try:
            out, _ = process.communicate(timeout=120)
        finally:
            bench.processes.end(process)
        script = (time.monotonic_ns() - start) / 1e9
        if process.returncode != 0 or not os.path.exists(ref_csv):
            raise Missing("the reference script failed: " + out.decode(errors="replace"))
        if i >= p["warmups"]:
            ours.append(tool)
            ref.append(script)
    ratio = median([a / b for a, b in zip(ours, ref)])
    return [Row("6. run by the button, click until the spreadsheet starts", "%.3f s" % median(ours),
                "curl + rsh script %.3f s" % median(ref), "%.2f" % ratio, "ratio <= 1.2", ratio <= 1.2,
                "%s; %d rounds; quick extraction command; an empty rsh call %.2f s" % (
                    ctx["display_name"], len(ours), ctx.get("rsh_cost", 0)))]


# Figures 6 and 1 share the servers and run last, one after the other, so that the rsh port, which
# the tests use too, is held only as long as they need it.
ORDER = (3, 4, 5, 2, 7, 6, 1)
FIGURES = {1: figure1, 2: figure2, 3: figure3, 4: figure4, 5: figure5, 6: figure6, 7: figure7}
TITLES = {
    1: "1. tool CPU while waiting for a remote command",
    2: "2. FtpDownload against curl",
    3: "3. request file",
    4: "4. settings: load + 10,000 GetIniInt",
    5: "5. start until the window is shown",
    6: "6. run by the button",
    7: "7. SshDownload over SFTP from sshd",
}


# ---------------------------------------------------------------- display

def start_display(processes, state):
    """Xvfb on a free display number when it is installed, else Qt's offscreen platform."""
    runtime = os.path.join(state, "xdg-runtime")
    os.mkdir(runtime, 0o700)
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
    env.pop("QT_QPA_PLATFORM", None)
    xvfb = shutil.which("Xvfb")
    if xvfb:
        for n in range(90, 130):
            if os.path.exists("/tmp/.X11-unix/X%d" % n) or os.path.exists("/tmp/.X%d-lock" % n):
                continue
            log = open(os.path.join(state, "xvfb.log"), "w")
            processes.start([xvfb, ":%d" % n, "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            stdout=log, stderr=subprocess.STDOUT)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                if os.path.exists("/tmp/.X11-unix/X%d" % n):
                    env["DISPLAY"] = ":%d" % n
                    env.pop("WAYLAND_DISPLAY", None)
                    return env, "Xvfb"
                time.sleep(0.05)
            break
    env["QT_QPA_PLATFORM"] = "offscreen"
    return env, "offscreen"


# ---------------------------------------------------------------- report

def machine():
    model = "?"
    with contextlib.suppress(OSError), open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return {"nproc": os.cpu_count(), "cpu": model, "kernel": platform.release(), "load": loadavg()}


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def commit():
    try:
        head = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"], capture_output=True,
                              text=True, check=True).stdout.strip()
        # Only what is measured counts; others' work in progress elsewhere in the checkout does not.
        dirty = subprocess.run(["git", "-C", ROOT, "status", "--porcelain", "--untracked-files=no", "--",
                                "src", "bench", "CMakeLists.txt", "cmake"],
                               capture_output=True, text=True).stdout.strip()
        return head + (" (with uncommitted changes in src/ or bench/)" if dirty else "")
    except (OSError, subprocess.CalledProcessError):
        return "?"


METHODS = [
    "1 (bench/wait): `WaitForExit` on `rsh 127.0.0.1 -l root sh -c 'sleep 10' ...` through the rsh service; the "
    "tool's own processor time (getrusage) over the wall time of the wait. Reference: a loop that only calls "
    "`processEvents()` until the command has ended, on a 2 s command.",
    "1, Windows (bench/windows_wait): bench_windows_wait.exe under Wine, `Platform::WaitForExit` of the Windows "
    "build over a MsgWaitForMultipleObjects message loop on `rsh.exe 127.0.0.1 -l root 'sleep 10'` through the "
    "same rsh service; the process's own CPU time (GetProcessTimes) over the wall time of the wait. Reference: "
    "the same rsh.exe call waited for by polling GetExitCodeProcess with Sleep(0).",
    "2 (bench/ftp): `FtpDownload` in a child process against `curl --use-ascii --ftp-port - --disable-eprt`, a CSV "
    "with LF line ends from vsftpd (ascii_download_enable, so CR LF on the wire); throughput = wire bytes over "
    "wall time. Memory: the downloading process's peak resident size (it is forked from the benchmark, whose own "
    "few MB are in both sizes), the largest over the rounds; growth = large file minus small file.",
    "3 (bench/request_file): `WriteRequestFile` with a settings file that changes before every write, so it is "
    "read afresh. Reference: the same for 3 channels (QEB_COUNT 2). Wall time per write; CPU time and the minor page "
    "faults per write (getrusage) in the note.",
    "4 (bench/settings): what a click costs in settings: `LoadIniSettings`, then the request file's channel "
    "list (`ReadChannelList` of one reading), on a whole settings file with 10,000 channel keys whose "
    "modification time moves to the present before every iteration. Each is one reading of the file; nothing "
    "is cached. Reference: one plain pass over the same file (lines split at '=' into a hash map, no profile "
    "rules) and 10,000 look-ups. The note gives the load alone and the minor page faults per iteration of both "
    "sides (getrusage). What differs most between machines is the cost of memory the C library hands back to "
    "the system and takes again: on a virtual machine one page fault can cost as much as parsing a hundred "
    "lines, and whether it is handed back depends on how much was taken at once. So a reading holds little "
    "more than the file's bytes: a section's entries and name table are made only when it is looked into (the "
    "load never looks into the channel list), and the channel list is one walk over its section that keeps "
    "nothing per key but the channel's value.",
    "5 (bench/program): the program built from its own sources with ShownProbe.cpp, against a bare Qt window "
    "of the same size, widgets and captions with the same probe; from the start of the process to the end of "
    "the window's first paint, on CLOCK_MONOTONIC; one warm-up pair first. The Windows row (bench/windows_startup): "
    "quenbry-csv.exe built from its own sources with PaintedProbe.cpp against a bare Win32 window with the same "
    "controls and manifest, started by `wine` alternately in one private prefix with a resident wineserver; from "
    "the `wine` call to the end of the window's first paint with all its controls, on the wall clock (Wine's "
    "and Linux's are the same); --windows-build-dir or QUENBRY_WINDOWS_BUILD_DIR names the Windows build "
    "(default build-windows).",
    "6 (bench/program): the same program, its button clicked by the probe once shown, against vsftpd and the "
    "rsh service (bench_services, through the tests' fixtures), with a quick extraction command "
    "(quick-extract.sh) and a stand-in `soffice` first on PATH that writes the time it started; from the click "
    "to that start. Reference: reference-run.sh, the three server steps with the curl tool and rsh, timed as "
    "a whole process.",
    "7 (bench/sftp): `SshDownload` over one libssh2 connection against OpenSSH's `sftp -b` fetching the same "
    "CSV from the same private sshd on 127.0.0.1 (the tests' SshServer, an ed25519 key login); each download in "
    "a child process, connection and login included, timed from its start to its end; throughput = file bytes "
    "over that time.",
    "7, Windows (bench/windows_sftp): bench_windows_sftp.exe, the Windows build's `SshDownload` (src/ssh/windows "
    "over libssh2 and OpenSSL cross-built static by scripts/build-ssh-windows.sh), started under Wine by "
    "bench_sftp_download once per round after its two downloads, from the same server and file; timed by the "
    "program itself from before the connection to the end of the download (Wine's own start is not an SFTP "
    "cost; the whole wine process is in the note). Reference: the sftp tool's download of the same round. "
    "Reported beside the Linux figure without a goal of its own.",
]

COLUMNS = ("figure", "value", "reference (same run)", "ratio", "goal", "result")


def cells(row, smoke):
    if row.skipped:
        result = "skipped"
    elif row.value is None:
        result = "MISSING"
    elif smoke:
        result = "produced"
    elif row.goal is None:
        result = "reported"
    else:
        result = "pass" if row.passed else "FAIL"
    return (row.figure, row.value or "-", row.reference or "-", row.ratio or "-", row.goal or "-", result)


def text_table(rows, smoke):
    table = [COLUMNS] + [cells(r, smoke) for r in rows]
    widths = [max(len(line[i]) for line in table) for i in range(len(COLUMNS))]
    out = []
    for n, line in enumerate(table):
        out.append("  ".join(cell.ljust(widths[i]) for i, cell in enumerate(line)).rstrip())
        if n == 0:
            out.append("  ".join("-" * w for w in widths))
    return "\n".join(out)


def markdown(rows, smoke, info, started, elapsed, load_end):
    lines = ["# Benchmark results", "",
             "Written by a %s run of `bash scripts/bench.sh` on %s (%.0f s). Commit %s." % (
                 "smoke" if smoke else "full", started, elapsed, info["commit"]), "",
             "Machine: %s cores (nproc), %s, Linux %s; load average %s at the start, %s at the end." % (
                 info["nproc"], info["cpu"], info["kernel"], info["load"], load_end), "",
             "| " + " | ".join(COLUMNS) + " | note |", "|" + "---|" * (len(COLUMNS) + 1)]
    for r in rows:
        lines.append("| " + " | ".join(c.replace("|", "\\|") for c in cells(r, smoke)) + " | %s |" % (
            r.note.replace("|", "\\|").replace("\n", " ")))
    lines += ["", "Each figure and its reference ran in alternating rounds in this one run; a value is the median "
              "over the rounds, a ratio the median of the rounds' ratios (figure 2: the reference's time over "
              "ours, so above 1 means faster than curl). How each is measured:", ""]
    lines += ["- " + m for m in METHODS]
    lines.append("")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("--only", default="", help="figure numbers, e.g. 1,5")
    parser.add_argument("--markdown", help="also write the table with the machine to this file")
    parser.add_argument("--windows-build-dir", help="the cross-built Windows tree, for the Windows rows under Wine")
    parser.add_argument("--wine-dir", help="a folder made by scripts/wine-env.sh (its prefix/), for the same")
    args = parser.parse_args()
    try:
        only = sorted({int(x) for x in args.only.split(",") if x.strip()}) or sorted(FIGURES)
        if any(n not in FIGURES for n in only):
            raise ValueError
    except ValueError:
        parser.error("--only takes figure numbers 1 to 7")

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    signal.signal(signal.SIGHUP, on_signal)
    params = SMOKE if args.smoke else FULL
    info = dict(machine(), commit=commit())
    started = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
    t0 = time.monotonic()
    say("%s run on %s cores (%s), load %s" % ("smoke" if args.smoke else "full", info["nproc"], info["cpu"],
                                                info["load"]))
    need_root = {1, 2, 6, 7}
    if os.geteuid() != 0:
        say("vsftpd, the rsh service and the private sshd need root: figures 1, 2, 6 and 7 %s" % (
            "are skipped, as the tests skip them" if args.smoke else "will be missing"))

    processes = Processes()
    rows = []
    state = tempfile.mkdtemp(prefix="quenbry-bench-")
    try:
        bench = Bench(os.path.abspath(args.build_dir), state, processes,
                      args.windows_build_dir and os.path.abspath(args.windows_build_dir),
                      args.wine_dir and os.path.abspath(args.wine_dir))
        ctx = {"port_wait": 120 if args.smoke else 600}
        if 5 in only or 6 in only:
            ctx["display_env"], ctx["display_name"] = start_display(processes, state)
        for n in [n for n in ORDER if n in only]:
            if args.smoke and n in need_root and os.geteuid() != 0:
                rows.append((n, Row(TITLES[n], None, None, None, None, False, "skipped: needs root", skipped=True)))
                continue
            say("figure %d ..." % n)
            begun = time.monotonic()
            try:
                rows += [(n, r) for r in FIGURES[n](bench, params, ctx)]
                say("figure %d done in %.0f s" % (n, time.monotonic() - begun))
            except Exception as e:   # noqa: BLE001 -- one figure's fault must not hide the others
                reason = str(e) if isinstance(e, Missing) else "%s: %s" % (type(e).__name__, e)
                say("figure %d missing: %s" % (n, reason))
                rows.append((n, Row(TITLES[n], None, None, None, None, False, "missing: %s" % reason)))
            if not {1, 6} & set(ORDER[ORDER.index(n) + 1:]) & set(only):
                stop_services(bench, ctx)
            processes.reap_orphans()
    except Stop as e:
        say(str(e))
        return 130
    finally:
        processes.end_all()
        restore_rhosts()
        if any(r.value is None and not r.skipped for _, r in rows):
            say("logs of this run kept in " + state)
        else:
            shutil.rmtree(state, ignore_errors=True)

    rows = [r for _, r in sorted(rows, key=lambda nr: nr[0])]
    elapsed = time.monotonic() - t0
    load_end = loadavg()
    print()
    print(text_table(rows, args.smoke))
    print()
    print("Values are medians over the rounds, ratios the median of the rounds' ratios (rounds in the notes)."
          " %s cores, %s, load %s -> %s." % (info["nproc"], info["cpu"], info["load"], load_end))
    for r in rows:
        if r.note:
            print("  %s: %s" % (r.figure.split(" ", 1)[0].rstrip("."), r.note))
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(markdown(rows, args.smoke, info, started, elapsed, load_end))
        say("table written to " + args.markdown)
    missing = [r.figure for r in rows if r.value is None and not r.skipped]
    if missing:
        say("missing: " + "; ".join(missing))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

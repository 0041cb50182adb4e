#!/usr/bin/python3
"""The demo data server's extraction command.

    extract.py [--root DIR] SAVE_FILE FTP_DIRECTORY REQUEST_FILE

Reads REQUEST_FILE (the request: START_DATETIME, END_DATETIME and one QEB line per channel, TAB
between tag and value) from FTP_DIRECTORY and writes SAVE_FILE there: a header row, one row per
second from the start to the end, both included, and a column per channel, CR LF line ends.

FTP_DIRECTORY is the folder as the FTP server shows it; DIR is the folder that the FTP server
serves as its root, so that both name the same folder. The values are made up but deterministic:
a daily swing and a little jitter, different for every channel and second.
Exit 0 written; 2 the request or the arguments are unusable (nothing written).
"""

import argparse
import datetime
import math
import os
import sys
import tempfile

MAX_SPAN_SECONDS = 7 * 86400   # a week of rows is plenty for a demo and keeps the file sane
EPOCH = datetime.datetime(2000, 1, 1)
TIME_FORMAT = "%Y/%m/%d %H:%M:%S"


class RequestError(Exception):
    pass


def parse_stamp(text):
    if len(text) != 14 or not text.isdigit() or not text.isascii():
        raise RequestError("not a 14-digit date-time stamp: %r" % text)
    try:
        return datetime.datetime.strptime(text, "%Y%m%d%H%M%S")
    except ValueError:
        raise RequestError("no such date-time: %r" % text) from None


def parse_request(data):
    """(start, end, channels) from the request's bytes; LF or CR LF line ends alike."""
    start = end = None
    channels = []
    for number, raw in enumerate(data.split(b"\n"), 1):
        line = raw[:-1] if raw.endswith(b"\r") else raw
        if not line:
            continue
        tag, sep, value = line.decode("ascii", "replace").partition("\t")
        if not sep:
            raise RequestError("line %d has no TAB" % number)
        if tag == "START_DATETIME":
            start = parse_stamp(value)
        elif tag == "END_DATETIME":
            end = parse_stamp(value)
        elif tag == "QEB":
            if not value.isdigit() or not value.isascii() or int(value) <= 0:
                raise RequestError("line %d: not a channel number: %r" % (number, value))
            channels.append(int(value))
        else:
            raise RequestError("line %d: unknown tag %r" % (number, tag))
    if start is None or end is None:
        raise RequestError("START_DATETIME or END_DATETIME missing")
    if end < start:
        raise RequestError("the end lies before the start")
    if (end - start).total_seconds() > MAX_SPAN_SECONDS:
        raise RequestError("a span of more than %d seconds" % MAX_SPAN_SECONDS)
    return start, end, channels


def jitter(channel, second):
    """A repeatable number in [-1, 1) for one channel and second."""
    h = (second * 2654435761 + channel * 40503 + 0x9E3779B9) & 0xFFFFFFFF
    h ^= h >> 15
    h = (h * 2246822519) & 0xFFFFFFFF
    h ^= h >> 13
    return (h % 20000) / 10000.0 - 1.0


def rows(start, end, channels):
    """The CSV's lines, header first, without line ends."""
    yield ",".join(["Time"] + ["CH%d" % c for c in channels])
    # Each channel has its own level, swing and phase over the day.
    shapes = [(20.0 + (c % 7) * 5.0, 2.0 + (c % 5), (c % 24) * math.pi / 12.0) for c in channels]
    first = int((start - EPOCH).total_seconds())
    count = int((end - start).total_seconds()) + 1
    day = 2.0 * math.pi / 86400.0
    one = datetime.timedelta(seconds=1)
    moment = start
    for i in range(count):
        second = first + i
        angle = (second % 86400) * day
        cells = [moment.strftime(TIME_FORMAT)]
        for channel, (level, swing, phase) in zip(channels, shapes):
            cells.append("%.2f" % (level + swing * math.sin(angle + phase) + 0.25 * jitter(channel, second)))
        yield ",".join(cells)
        moment += one


def resolve_folder(root, ftp_directory):
    """The folder FTP_DIRECTORY names below root; never a folder outside root."""
    root = os.path.realpath(root)
    folder = os.path.realpath(os.path.join(root, ftp_directory.lstrip("/")))
    if os.path.commonpath([root, folder]) != root:
        raise RequestError("folder outside the FTP root: %r" % ftp_directory)
    return folder


def main(argv):
    parser = argparse.ArgumentParser(description="Writes the per-second CSV that a request names.")
    parser.add_argument("--root", default="/", help="the folder the FTP server serves as /")
    parser.add_argument("save_file")
    parser.add_argument("ftp_directory")
    parser.add_argument("request_file")
    args = parser.parse_args(argv)
    try:
        if "/" in args.save_file or args.save_file in ("", ".", ".."):
            raise RequestError("SAVE_FILE must be a bare file name: %r" % args.save_file)
        folder = resolve_folder(args.root, args.ftp_directory)
        try:
            with open(os.path.join(folder, args.request_file), "rb") as f:
                start, end, channels = parse_request(f.read())
        except OSError as e:
            raise RequestError("cannot read the request: %s" % e) from None
        text = "".join(line + "\r\n" for line in rows(start, end, channels))
        # Written beside the target and renamed, so that nobody ever fetches half a file.
        fd, temp = tempfile.mkstemp(dir=folder, prefix=".extract-")
        try:
            with os.fdopen(fd, "wb") as out:
                out.write(text.encode("ascii"))
            os.chmod(temp, 0o644)
            os.replace(temp, os.path.join(folder, args.save_file))
        except BaseException:
            os.unlink(temp)
            raise
    except RequestError as e:
        print("extract: %s" % e, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

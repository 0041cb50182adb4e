"""FTP server for the tests: pyftpdlib on 127.0.0.1, active mode only, with fault knobs.

Prints the port it listens on as the first line of standard output, then serves until killed.
Run it with /usr/bin/python3 (Debian's python3-pyftpdlib).
"""
import argparse
import logging
import os
import signal
import socket
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--raw", action="store_true",
                   help="TYPE A moves the bytes unchanged, so a stored file holds what arrived")
    p.add_argument("--refuse-store", action="store_true", help="answer STOR with 550")
    p.add_argument("--stall-login", action="store_true",
                   help="freeze the whole server when USER arrives, after the greeting")
    p.add_argument("--stall-after", type=int, default=None,
                   help="freeze the whole server after this many data bytes of a RETR or STOR")
    p.add_argument("--kill-after", type=int, default=None,
                   help="SIGKILL the server after this many bytes of a RETR were sent")
    p.add_argument("--no-data-connection", action="store_true",
                   help="accept PORT but never connect to it")
    p.add_argument("--refuse-delete", action="store_true",
                   help="answer DELE with 550 Not enough privileges and keep the file")
    p.add_argument("--no-mdtm", action="store_true", help="MDTM is an unknown command")
    p.add_argument("--silent-after-store", action="store_true",
                   help="freeze the whole server at the first command after a STOR (DELE, QUIT, ...)")
    p.add_argument("--without", default="",
                   help="these commands (joined by '+', e.g. MDTM+SIZE+NLST) are unknown to the server")
    p.add_argument("--perm", default="elradfmwMT",
                   help="pyftpdlib's permissions of the user; without d and l it refuses DELE, MDTM and "
                        "NLST with 550 as a locked-down site does")
    p.add_argument("--drip", choices=("RETR", "STOR"), default=None,
                   help="move the data of this command one byte at a time, --drip-seconds apart")
    p.add_argument("--drip-seconds", type=float, default=0.4)
    p.add_argument("--drip-chunk", type=int, default=1, help="bytes sent at each drip of a RETR")
    p.add_argument("--drip-bytes", type=int, default=None,
                   help="drip only this many bytes, then move the rest at full speed")
    p.add_argument("--pause-retr-after", type=int, default=None,
                   help="stop the whole server (SIGSTOP) once per RETR after exactly this many data "
                        "bytes, until the test sends SIGCONT")
    p.add_argument("--pause-stor-after", type=int, default=None, help="the same for STOR")
    p.add_argument("--log", default=None, help="append each command and reply to this file")
    return p.parse_args()


def freeze():
    # SIGSTOP keeps every socket open and silent: the client sees a server that stopped answering.
    os.kill(os.getpid(), signal.SIGSTOP)


def main():
    args = parse_args()
    log = None
    if args.log:
        log = open(args.log, "a", encoding="utf-8", errors="surrogateescape", buffering=1)

    class Data(DTPHandler):
        def __init__(self, sock, cmd_channel):
            super().__init__(sock, cmd_channel)
            if args.drip == "STOR":
                # A small window, so that the client cannot park the whole file in the buffers.
                self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)

        paused = False

        def pause_point(self, cmd, done, size):
            """How many of size bytes may move before the pause; 0 after stopping for it."""
            after = args.pause_retr_after if cmd == "RETR" else args.pause_stor_after
            if after is None or self.paused:
                return size
            left = after - done
            if left > 0:
                return min(size, left)
            self.paused = True
            freeze()
            return size

        def dripping(self, cmd, done):
            return args.drip == cmd and (args.drip_bytes is None or done < args.drip_bytes)

        def recv(self, buffer_size):
            buffer_size = self.pause_point("STOR", self.tot_bytes_received, buffer_size)
            if self.dripping("STOR", self.tot_bytes_received):
                time.sleep(args.drip_seconds)
                return super().recv(1)
            return super().recv(buffer_size)

        def send(self, data):
            # The first send of a RETR comes before the channel learns its command: data going out
            # is a RETR's here, the client lists nothing.
            data = data[:self.pause_point("RETR", self.tot_bytes_sent, len(data))]
            if self.dripping("RETR", self.tot_bytes_sent):
                time.sleep(args.drip_seconds)
                return super().send(data[:args.drip_chunk])
            if self.cmd == "RETR":
                if args.kill_after is not None and self.tot_bytes_sent >= args.kill_after:
                    os.kill(os.getpid(), signal.SIGKILL)
                if args.stall_after is not None and self.tot_bytes_sent >= args.stall_after:
                    freeze()
            return super().send(data)

        def handle_read(self):
            if self.cmd == "STOR" and args.stall_after is not None \
                    and self.tot_bytes_received >= args.stall_after:
                freeze()
            return super().handle_read()

        handle_read_event = handle_read

    class Handler(FTPHandler):
        dtp_handler = Data
        proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items()
                      if k not in ("PASV", "EPSV") and not (args.no_mdtm and k == "MDTM")
                      and k not in args.without.upper().split("+")}
        auth_failed_timeout = 0
        use_sendfile = False
        # Names arrive in the client's own bytes (Shift_JIS among them) and must reach the disk unchanged.
        unicode_errors = "surrogateescape"

        def push(self, s):
            super(FTPHandler, self).push(s.encode("utf8", "surrogateescape"))

        stored = False

        def pre_process_command(self, line, cmd, arg):
            if log:
                log.write("> %s\n" % ("PASS ****" if cmd == "PASS" else line))
            if args.silent_after_store and self.stored:
                freeze()
            if cmd == "STOR":
                self.stored = True
            return super().pre_process_command(line, cmd, arg)

        def respond(self, resp, logfun=logging.debug):
            if log:
                log.write("< %s\n" % resp)
            return super().respond(resp, logfun)

        def ftp_USER(self, line):
            if args.stall_login:
                freeze()
            return super().ftp_USER(line)

        def ftp_TYPE(self, line):
            super().ftp_TYPE(line)
            if args.raw:
                self._current_type = "i"

        def ftp_STOR(self, file, mode="w"):
            if args.refuse_store:
                self.respond("550 Not allowed to store here.")
                return None
            return super().ftp_STOR(file, mode)

        def ftp_DELE(self, path):
            if args.refuse_delete:
                self.respond("550 Not enough privileges.")
                return None
            return super().ftp_DELE(path)

        def _make_eport(self, ip, port):
            if args.no_data_connection:
                self.respond("200 PORT command successful.")
                return
            return super()._make_eport(ip, port)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm=args.perm)
    Handler.authorizer = authorizer

    logging.basicConfig(level=logging.CRITICAL)
    server = FTPServer(("127.0.0.1", 0), Handler)
    print(server.socket.getsockname()[1], flush=True)
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    sys.exit(main())

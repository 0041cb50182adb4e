#!/usr/bin/python3
"""The demo data server's FTP service: one user, one folder, active mode only, on 127.0.0.1.

    ftpd.py --root DIR --port N --user NAME --password WORD
"""

import argparse
import logging

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


class ActiveOnlyHandler(FTPHandler):
    # The tool opens active-mode data connections only; a server that offers passive mode
    # would hide a client that asked for it.
    proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k not in ("PASV", "EPSV")}


def main():
    parser = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, default=2121)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    args = parser.parse_args()

    authorizer = DummyAuthorizer()
    # Listing, reading, changing folders, storing and deleting: what the tool and a curious
    # operator need; no renames, folders or permission changes.
    authorizer.add_user(args.user, args.password, args.root, perm="elrwd")
    handler = ActiveOnlyHandler
    handler.authorizer = authorizer
    handler.banner = "quenbry demo data server"
    logging.basicConfig(level=logging.INFO, format="%(asctime)s %(message)s")
    server = FTPServer(("127.0.0.1", args.port), handler)
    server.serve_forever()


if __name__ == "__main__":
    main()

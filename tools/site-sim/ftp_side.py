#!/usr/bin/python3
"""FTP side of the exam-site simulator.

Serves one folder on 127.0.0.1 the way the site's Windows FTP server does for the
workstations: any user name with an empty password logs in to the folder (a USER
command without a name is refused with 501, as real servers do), names
sent with backslashes are folder paths ("\\info\\dj\\ksdb.db" is info/dj/ksdb.db)
and the folders of an upload are created as needed. Command lines arrive in the
workstations' ANSI code page (GBK).

Switches for failure tests: refuse every login, or cut each data transfer after
a number of bytes. Run on its own:

    /usr/bin/python3 ftp_side.py --root DIR [--port N] [--log FILE]
                                 [--refuse-logins] [--cut-after BYTES]

Once listening it prints "FTP <port>" on a line of its own (port 0 picks a free one).

It is also one of site-sim's services (add_options/start): `site-sim --ftp-root DIR` runs
it beside the pack server.
"""

import argparse
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import asynchat  # pyftpdlib's own base; its push() would encode replies as UTF-8
import logging
import os
import signal
import sys
import threading

from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer

ENCODING = "gbk"


class SiteAuthorizer(DummyAuthorizer):
    """Any user name with an empty password; everything allowed under the root."""

    def __init__(self, root, refuse_logins=False):
        super().__init__()
        self.root = root
        self.refuse_logins = refuse_logins

    def validate_authentication(self, username, password, handler):
        if self.refuse_logins:
            raise AuthenticationFailed("logins refused")
        if password:
            raise AuthenticationFailed("a password is not expected")

    def get_home_dir(self, username):
        return self.root

    def has_user(self, username):
        return True

    def has_perm(self, username, perm, path=None):
        return path is None or self._issubpath(path, self.root)

    def get_perms(self, username):
        return "elradfmwMT"

    def get_msg_login(self, username):
        return "Login successful."

    def get_msg_quit(self, username):
        return "Goodbye."

    def impersonate_user(self, username, password):
        pass

    def terminate_impersonation(self, username):
        pass


class BackslashFS(AbstractedFS):
    """Backslashes in client names are folder separators."""

    def ftpnorm(self, ftppath):
        return super().ftpnorm(ftppath.replace("\\", "/"))

    def open(self, filename, mode):
        if "w" in mode or "a" in mode:
            os.makedirs(os.path.dirname(filename), exist_ok=True)
        return super().open(filename, mode)


class CuttingDTPHandler(DTPHandler):
    """Closes the data connection once `cut_after` bytes went either way."""

    cut_after = None

    def _cut(self):
        self._resp = ("426 Connection cut by the simulator.", logging.getLogger().info)
        self.close()

    def send(self, data):
        room = self.cut_after - self.tot_bytes_sent
        if room <= 0:
            self._cut()
            return 0
        return super().send(data[:room])

    def handle_read(self):
        super().handle_read()
        if not self._closed and self.tot_bytes_received >= self.cut_after:
            self._cut()

    handle_read_event = handle_read


class SiteHandler(FTPHandler):
    abstracted_fs = BackslashFS
    auth_failed_timeout = 0
    command_log = None
    def decode(self, data):
        return data.decode(ENCODING, self.unicode_errors)

    def push(self, s):
        # Replies carry names back in the same code page as the commands.
        asynchat.async_chat.push(self, s.encode(ENCODING, "replace"))

    def pre_process_command(self, line, cmd, arg):
        if self.command_log is not None:
            shown = "PASS ******" if cmd == "PASS" else line
            self.command_log.write(shown + "\n")
            self.command_log.flush()
        super().pre_process_command(line, cmd, arg)


def make_server(root, port=0, log_path=None, refuse_logins=False, cut_after=None, host="127.0.0.1"):
    """An FTPServer on `host` (not yet serving); its port is server.address[1]."""
    root = os.path.realpath(root)
    os.makedirs(root, exist_ok=True)
    quiet = logging.getLogger("pyftpdlib")  # sessions and transfers are not news here
    if not quiet.handlers:
        quiet.addHandler(logging.StreamHandler(sys.stderr))
    quiet.setLevel(logging.WARNING)
    handler = type("Handler", (SiteHandler,), {})
    handler.authorizer = SiteAuthorizer(root, refuse_logins)
    handler.passive_ports = None
    handler.permit_foreign_addresses = False
    if log_path:
        handler.command_log = open(log_path, "a", encoding="utf-8")
    if cut_after is not None:
        handler.use_sendfile = False
        handler.dtp_handler = type("Dtp", (CuttingDTPHandler,), {"cut_after": cut_after})
    return FTPServer((host, port), handler)


class FtpService:
    """The FTP side on its own thread inside site-sim."""

    def __init__(self, server):
        self.server = server
        self.port = server.address[1]
        self.ready_info = {"ftp_port": self.port}
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, name="ftp", daemon=True)
        self._thread.start()

    def _run(self):
        # The server's loop is not thread-safe: it runs and is closed on this thread only.
        while not self._stop.is_set():
            self.server.ioloop.loop(0.1, blocking=False)
        self.server.close_all()

    def set_refuse_logins(self, refuse):
        self.server.handler.authorizer.refuse_logins = refuse

    def close(self):
        self._stop.set()
        self._thread.join(5)


def add_options(parser):
    group = parser.add_argument_group("FTP side (started by --ftp-root)")
    group.add_argument("--ftp-root", metavar="DIR",
                       help="serve DIR by FTP (jsdata.zip for downloads, uploads land here)")
    group.add_argument("--ftp-port", type=int, default=0,
                       help="FTP port on the same address; 0 picks a free one (default 0)")
    group.add_argument("--ftp-log", metavar="FILE", help="append every received FTP command line to FILE")
    group.add_argument("--ftp-refuse-logins", action="store_true", help="answer every FTP login with 530")
    group.add_argument("--ftp-cut-after", type=int, metavar="BYTES",
                       help="close each FTP data connection after BYTES bytes")


def start(args, sim):
    if not args.ftp_root:
        return None
    server = make_server(args.ftp_root, args.ftp_port, args.ftp_log, args.ftp_refuse_logins,
                         args.ftp_cut_after, getattr(args, "host", "127.0.0.1"))
    service = FtpService(server)
    sim.log("FTP on port %d serving %s" % (service.port, os.path.realpath(args.ftp_root)))
    return service


def parse_args(argv):
    p = argparse.ArgumentParser(description="FTP side of the exam-site simulator")
    p.add_argument("--root", required=True, help="folder served to every user")
    p.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0 = a free one)")
    p.add_argument("--log", help="append every received command line to this file")
    p.add_argument("--refuse-logins", action="store_true", help="answer every login with 530")
    p.add_argument("--cut-after", type=int, metavar="BYTES",
                   help="close each data connection after this many bytes")
    return p.parse_args(argv)


def main(argv=None):
    args = parse_args(argv)
    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    server = make_server(args.root, args.port, args.log, args.refuse_logins, args.cut_after)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print("FTP %d" % server.address[1], flush=True)
    try:
        server.serve_forever(handle_exit=True)
    finally:
        server.close_all()
    return 0


if __name__ == "__main__":
    sys.exit(main())

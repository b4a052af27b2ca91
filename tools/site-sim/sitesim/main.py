"""Command line of the exam-site simulator.

The simulator is a set of services sharing one process: the pack server (always), its
control channel, and optional services listed in SERVICES. A service module offers
add_options(parser) and start(args, sim), which returns an object with close() or None
when its options leave it off.
"""
import argparse
import json
import os
import signal
import sys
import threading

from .control import HELP as CONTROL_HELP
from .control import ControlServer
from .packserver import HEART_REPLY, PackServer, Recorder

# Optional services, each a module with add_options(parser) and start(args, sim).
import ftp_side  # noqa: E402  (tools/site-sim, on the path through the site-sim script)

SERVICES = [ftp_side]

DESCRIPTION = """\
Exam-site simulator: a pack-protocol TCP server that stands in for the exam-site server.
It answers every XSHEART with %s, records every received message as one JSON
line, and can be told to send any command to the connected workstation and to drop the
connection, through options or the control channel.
""" % HEART_REPLY

EPILOG = CONTROL_HELP + """
record lines: {"conn":N,"hex":"<body bytes>","message":<JSON object or null>,
               "size":N,"t":<epoch seconds>,"time":"YYYY-MM-DD HH:MM:SS.mmm"}
ready file: {"control_port":N,"pid":N,"port":N} (plus the ports of optional services),
            written once every service listens.
"""


class Simulator:
    def __init__(self, args):
        self.args = args
        self.stop_event = threading.Event()
        self.recorder = Recorder(args.record, args.echo)
        self.pack = PackServer(args.host, args.port, self.recorder, self.log,
                               None if args.no_heart_reply else args.heart_reply, args.on_connect)
        self.control = None
        if args.control_port >= 0:
            self.control = ControlServer(args.host, args.control_port, self)
        self.services = []

    def log(self, text):
        if not self.args.quiet:
            print("site-sim: " + text, file=sys.stderr, flush=True)

    def set_ftp_logins(self, accept):
        """Lets the FTP side accept or refuse logins; False when it does not run."""
        found = False
        for service in self.services:
            if hasattr(service, "set_refuse_logins"):
                service.set_refuse_logins(not accept)
                found = True
        return found

    def request_stop(self):
        self.stop_event.set()

    def run(self):
        self.pack.start()
        if self.control:
            self.control.start()
        ready = {"port": self.pack.port, "pid": os.getpid(),
                 "control_port": self.control.port if self.control else None}
        for module in SERVICES:
            service = module.start(self.args, self)
            if service is not None:
                self.services.append(service)
                ready.update(getattr(service, "ready_info", {}))
        self.log("listening on %s:%d%s" % (self.pack.host, self.pack.port,
                 ", control on port %d" % self.control.port if self.control else ""))
        if self.args.ready_file:
            temp = self.args.ready_file + ".tmp"
            with open(temp, "w", encoding="utf-8") as out:
                json.dump(ready, out, sort_keys=True)
            os.replace(temp, self.args.ready_file)
        self.stop_event.wait()
        self.close()

    def close(self):
        for service in reversed(self.services):
            service.close()
        if self.control:
            self.control.close()
        self.pack.close()
        self.recorder.close()


def build_parser():
    parser = argparse.ArgumentParser(prog="site-sim", description=DESCRIPTION, epilog=EPILOG,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", default="127.0.0.1",
                        help="address to listen on (default 127.0.0.1)")
    parser.add_argument("--port", type=int, default=0,
                        help="pack server port; 0 picks a free one (default 0)")
    parser.add_argument("--control-port", type=int, default=0,
                        help="control channel port on the same address; 0 picks a free one, "
                             "-1 disables the channel (default 0)")
    parser.add_argument("--record", metavar="FILE",
                        help="append every received message to FILE as one JSON line")
    parser.add_argument("--echo", action="store_true",
                        help="also print the record lines on standard output")
    parser.add_argument("--ready-file", metavar="FILE",
                        help="write the listening ports to FILE as JSON once ready")
    parser.add_argument("--heart-reply", default=HEART_REPLY, metavar="TEXT",
                        help="reply to every XSHEART (default %s)" % HEART_REPLY)
    parser.add_argument("--no-heart-reply", action="store_true",
                        help="do not answer heartbeats")
    parser.add_argument("--on-connect", action="append", default=[], metavar="TEXT",
                        help="send TEXT as one pack to every new connection (repeatable)")
    parser.add_argument("--quiet", action="store_true", help="no progress lines on standard error")
    for module in SERVICES:
        module.add_options(parser)
    return parser


def main(argv=None):
    args = build_parser().parse_args(argv)
    try:
        sim = Simulator(args)
    except OSError as error:
        print("site-sim: cannot listen: %s" % error, file=sys.stderr)
        return 1
    signal.signal(signal.SIGTERM, lambda *_: sim.request_stop())
    signal.signal(signal.SIGINT, lambda *_: sim.request_stop())
    sim.run()
    return 0

"""The control channel: one command per line over TCP on the loopback address.

Every command gets exactly one reply line, starting with "ok" or "error".
"""
import json
import socket
import threading

from . import framing

HELP = """\
control channel (one command per line, one reply line each: "ok ..." or "error ..."):
  send TEXT            send TEXT (UTF-8) as one pack to every connected workstation
  sendhex HEX          send the bytes HEX as one pack (for ANSI/GBK texts)
  raw HEX              write the bytes HEX unframed (bad headers, cut packs)
  drop                 close every workstation connection
  forcesubmit [ZKZH]   send FORCESUBMIT (id 15): the invigilator collects the paper; with
                       ZKZH only the workstation where that examinee is signed in hands in
  ftplogins on|off     the FTP side accepts logins (default) or answers them with 530
  heartreply on|off    answer XSHEART or stay silent (default on)
  stall on|off         stop or resume reading from the workstations
  status               ok {"accepted":N,"connections":N,"port":N,"received":N}
  wait WHAT N SECONDS  wait until accepted|connections|received reaches N;
                       ok VALUE, or error timeout VALUE
  quit                 stop the simulator
"""


class ControlServer:
    def __init__(self, host, port, sim):
        self.sim = sim
        self.listener = socket.create_server((host, port))
        self.port = self.listener.getsockname()[1]
        self.thread = threading.Thread(target=self._accept_loop, name="control", daemon=True)

    def start(self):
        self.thread.start()

    def close(self):
        try:
            self.listener.close()
        except OSError:
            pass

    def _accept_loop(self):
        while True:
            try:
                sock, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(sock,), daemon=True).start()

    def _serve(self, sock):
        with sock, sock.makefile("rwb") as stream:
            for raw in stream:
                line = raw.decode("utf-8", "replace").rstrip("\r\n")
                if not line.strip():
                    continue
                reply = self.execute(line)
                stream.write((reply + "\n").encode("utf-8"))
                stream.flush()
                if line.strip() == "quit":
                    return

    def execute(self, line):
        command, _, rest = line.partition(" ")
        pack = self.sim.pack
        try:
            if command == "send":
                if not rest:
                    return "error empty text"
                return "ok %d" % pack.send_pack(rest.encode("utf-8"))
            if command == "sendhex":
                return "ok %d" % pack.send_pack(bytes.fromhex(rest))
            if command == "raw":
                return "ok %d" % pack.send_raw(bytes.fromhex(rest))
            if command == "drop":
                return "ok %d" % pack.drop()
            if command == "forcesubmit":
                return "ok %d" % pack.send_pack(force_submit(rest.strip()))
            if command == "ftplogins":
                if not self.sim.set_ftp_logins(on_off(rest)):
                    return "error no FTP side"
                return "ok"
            if command == "heartreply":
                pack.heart_reply = pack.default_heart_reply if on_off(rest) else None
                return "ok"
            if command == "stall":
                pack.stall(on_off(rest))
                return "ok"
            if command == "status":
                return "ok " + json.dumps(pack.status(), sort_keys=True)
            if command == "wait":
                what, count, seconds = rest.split()
                if what not in ("accepted", "connections", "received"):
                    return "error unknown counter %s" % what
                reached, value = pack.wait(what, int(count), float(seconds))
                return ("ok %d" if reached else "error timeout %d") % value
            if command == "quit":
                self.sim.request_stop()
                return "ok"
        except (ValueError, framing.ProtocolError) as error:
            return "error %s" % error
        return "error unknown command %s" % command


def on_off(text):
    text = text.strip()
    if text not in ("on", "off"):
        raise ValueError("expected on or off")
    return text == "on"



def force_submit(zkzh=""):
    """FORCESUBMIT as the exam-site server sends it; zkzh (GBK on the wire) names the examinee."""
    message = {"cmd": "FORCESUBMIT", "result": "1"}
    if zkzh:
        message["zkzh"] = zkzh
    return json.dumps(message, ensure_ascii=False, separators=(",", ":")).encode("gbk")

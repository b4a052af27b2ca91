"""The pack-protocol server: accepts workstations, answers heartbeats, records messages."""
import json
import socket
import threading
import time

from . import framing

HEART_REPLY = '{"cmd":"XSHEART","result":"1"}'


def decode_message(body):
    """The JSON object of a received body (ANSI text, GBK on the sites), or None."""
    for encoding in ("gbk", "utf-8"):
        try:
            return json.loads(body.decode(encoding))
        except (UnicodeDecodeError, ValueError):
            continue
    return None


class Connection:
    def __init__(self, server, sock, address, conn_id):
        self.server = server
        self.sock = sock
        self.address = address
        self.id = conn_id
        self.send_lock = threading.Lock()
        self.open = True
        self.thread = threading.Thread(target=self._run, name="conn-%d" % conn_id, daemon=True)

    def send_raw(self, data):
        with self.send_lock:
            if not self.open:
                return False
            try:
                self.sock.sendall(data)
                return True
            except OSError:
                return False

    def send_pack(self, body):
        return self.send_raw(framing.encode(body))

    def close(self):
        with self.send_lock:
            if not self.open:
                return
            self.open = False
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()

    def _run(self):
        deframer = framing.Deframer()
        reason = "closed by the workstation"
        try:
            while self.open:
                self.server.stall_gate.wait()
                try:
                    data = self.sock.recv(65536)
                except OSError:
                    reason = "connection error"
                    break
                if not data:
                    if deframer.inside_pack():
                        reason = "closed by the workstation inside a pack"
                    break
                try:
                    bodies = deframer.feed(data)
                except framing.ProtocolError as error:
                    reason = "protocol error: %s" % error
                    break
                for body in bodies:
                    self.server.received(self, body)
        finally:
            was_open = self.open
            self.close()
            self.server.closed(self, reason if was_open else "dropped by the simulator")


class PackServer:
    """Listens on host:port (0 picks a free port)."""

    def __init__(self, host, port, recorder, log, heart_reply=HEART_REPLY, on_connect=()):
        self.recorder = recorder
        self.log = log
        self.heart_reply = heart_reply
        self.default_heart_reply = heart_reply
        self.on_connect = list(on_connect)
        self.lock = threading.Condition()
        self.connections = {}
        self.accepted = 0
        self.received_count = 0
        self.next_id = 1
        self.stall_gate = threading.Event()
        self.stall_gate.set()
        self.listener = socket.create_server((host, port), reuse_port=False)
        self.host, self.port = self.listener.getsockname()[:2]
        self.running = True
        self.thread = threading.Thread(target=self._accept_loop, name="accept", daemon=True)

    def start(self):
        self.thread.start()

    def _accept_loop(self):
        while self.running:
            try:
                sock, address = self.listener.accept()
            except OSError:
                break
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            with self.lock:
                conn = Connection(self, sock, address, self.next_id)
                self.next_id += 1
                self.connections[conn.id] = conn
                self.accepted += 1
                self.lock.notify_all()
            self.log("connection %d from %s:%d" % (conn.id, address[0], address[1]))
            for text in self.on_connect:
                conn.send_pack(text.encode("utf-8"))
            conn.thread.start()

    def received(self, conn, body):
        message = decode_message(body)
        self.recorder.record(conn.id, body, message)
        with self.lock:
            self.received_count += 1
            self.lock.notify_all()
        if isinstance(message, dict) and message.get("cmd") == "XSHEART" and self.heart_reply:
            conn.send_pack(self.heart_reply.encode("utf-8"))

    def closed(self, conn, reason):
        with self.lock:
            self.connections.pop(conn.id, None)
            self.lock.notify_all()
        self.log("connection %d ended: %s" % (conn.id, reason))

    def current(self):
        with self.lock:
            return list(self.connections.values())

    def send_pack(self, body):
        """Sends one pack to every connected workstation; returns how many got it."""
        return sum(1 for conn in self.current() if conn.send_pack(body))

    def send_raw(self, data):
        return sum(1 for conn in self.current() if conn.send_raw(data))

    def drop(self):
        conns = self.current()
        for conn in conns:
            conn.close()
        return len(conns)

    def stall(self, on):
        if on:
            self.stall_gate.clear()
        else:
            self.stall_gate.set()

    def status(self):
        with self.lock:
            return {"connections": len(self.connections), "accepted": self.accepted,
                    "received": self.received_count, "port": self.port}

    def wait(self, what, count, timeout):
        """Waits until the counter `what` (accepted, received, connections) reaches count."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                value = self.status()[what]
                if value >= count:
                    return True, value
                left = deadline - time.monotonic()
                if left <= 0:
                    return False, value
                self.lock.wait(left)

    def close(self):
        self.running = False
        try:
            self.listener.close()
        except OSError:
            pass
        self.stall_gate.set()
        self.drop()


class Recorder:
    """Writes every received message as one JSON line."""

    def __init__(self, path, echo):
        self.file = open(path, "a", encoding="utf-8") if path else None
        self.echo = echo
        self.lock = threading.Lock()

    def record(self, conn_id, body, message):
        now = time.time()
        line = json.dumps({
            "time": time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(now)) + ".%03d" % int(now % 1 * 1000),
            "t": round(now, 3),
            "conn": conn_id,
            "size": len(body),
            "hex": body.hex(),
            "message": message,
        }, ensure_ascii=False, sort_keys=True)
        with self.lock:
            if self.file:
                self.file.write(line + "\n")
                self.file.flush()
            if self.echo:
                print(line, flush=True)

    def close(self):
        if self.file:
            self.file.close()

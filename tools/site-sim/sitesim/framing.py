"""Pack framing of the exam-site connection.

A pack is a 4-byte little-endian header holding (flag << 22) | length, followed by
`length` body bytes. The flag is 0 and is not checked; a length outside 1..262144 is a
protocol error after which the stream cannot be used.
"""
import struct

HEADER_SIZE = 4
MAX_LENGTH = 0x40000
LENGTH_MASK = 0x3FFFFF


class ProtocolError(Exception):
    pass


def encode(body):
    """One pack holding `body` (bytes)."""
    if not 1 <= len(body) <= MAX_LENGTH:
        raise ValueError("pack body must hold 1 to %d bytes" % MAX_LENGTH)
    return struct.pack("<I", len(body)) + body


def header(length, flag=0):
    """A bare header, for tests that send headers outside the limits."""
    return struct.pack("<I", ((flag << 22) | (length & LENGTH_MASK)) & 0xFFFFFFFF)


class Deframer:
    """Collects stream bytes and yields whole pack bodies."""

    def __init__(self):
        self._buffer = bytearray()

    def feed(self, data):
        """Returns the bodies completed by `data`; raises ProtocolError on a bad header."""
        self._buffer += data
        packs = []
        while len(self._buffer) >= HEADER_SIZE:
            (word,) = struct.unpack_from("<I", self._buffer, 0)
            length = word & LENGTH_MASK
            if length < 1 or length > MAX_LENGTH:
                raise ProtocolError("pack length %d outside 1..%d" % (length, MAX_LENGTH))
            if len(self._buffer) < HEADER_SIZE + length:
                break
            packs.append(bytes(self._buffer[HEADER_SIZE:HEADER_SIZE + length]))
            del self._buffer[:HEADER_SIZE + length]
        return packs

    def inside_pack(self):
        """True when a header or body is partly received."""
        return len(self._buffer) > 0

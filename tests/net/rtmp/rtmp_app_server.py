#!/usr/bin/python3
"""An RTMP application server for the connection tests, written from the
message layouts (python's struct and the AMF0/AMF3 codec of the remoting
gateway kept in tests/net/connection).

Listens on 127.0.0.1:--port (0: the kernel's pick) and says "port N:
listening" on its error output once bound; then serves each connection on a
thread of its own until it is ended (SIGTERM) or its standard input closes.
Everything it sees and does goes, a line each, to --log (flushed before the
answer it belongs to is sent, so a client that has the answer finds the line).

The server's side of the handshake (S0 of --s0, S1 with zero version bytes, S2
echoing C1, in one segment), a chunk reader of every header form at any chunk
size the client sets, with extended timestamps (continuation chunks carry them
too), the abort, acknowledgement, window and bandwidth messages, and a chunk
writer that compresses headers as a peer may.

A connection's behaviour comes from cues: the --cue defaults, then the
connect's "app" split at "/", "?" and "&" (its first part is the application
name; each later part is "key" or "key=value"):
  reject          the connect is answered with "_error", code (error=CODE)
                  "NetConnection.Connect.Rejected", then the connection closes
  error=CODE      as reject, with that code
  silent          the connect is never answered
  dropconnect     the connection is dropped (reset) when the connect arrives
  encoding=N      the reply's "objectEncoding" (default: the one asked, or 0)
  capabilities=N  the reply's command object's "capabilities" (default 31)
  amf3reply       the connect reply goes as type 17 (leading 0 byte)
  chunk=N         the server's chunk size, set before the reply
  timestamp=N     added to the timestamp of every message the server sends
  window=N        the window acknowledgement size sent (default 2500000)
  bandwidth=N     the peer bandwidth sent (default 2500000), limit=T its type
  noack           the server never acknowledges what it receives
  call=NAME       after the reply, the server calls the client's NAME (id 0)
  callid=NAME     the same with a transaction id of the server's own
  ping            after the reply, the server sends a ping request
  hostile=KIND    the bytes of KIND (see hostile below) go instead of the reply
  stallhandshake  (a --cue only: it acts before the connect) C0 and C1 are read,
                  then nothing is ever sent; the server reads until the client
                  closes
Server methods (a transaction id other than 0 gets an answer):
  echo(a...)            "_result" with null and the arguments
  fail([code])          "_error" with {level "error", code (or
                        "NetConnection.Call.Failed"), description}
  call(name, a...)      the server calls the client's name(a...) with id 0, then
                        answers "_result" true
  callWithId(name, a...) as call, with a transaction id; the answer is recorded
  burst(n, name, a...)  n calls name(i, a...) with id 0 in one write, then
                        "_result" n
  answers()             "_result" with an array of {name, id, value}: the
                        client's "_result"/"_error" answers to the server's
                        calls, and {name "pong", id 0, value timestamp} for
                        each ping response
  status(code, level)   an "onStatus" of the connection, then "_result" true
  chunkSize(n)          the server's chunk size becomes n, then "_result" n
  windowSize(n)         a window acknowledgement size message, "_result" n
  peerBandwidth(n, t)   a set peer bandwidth message, "_result" n
  ping()                a ping request, then "_result" null
  text(n)               "_result" with a text of n characters
  close()               "_result" true, then the server closes its end
  drop()                the connection is reset at once, no answer
  hostile(kind)         no answer: the bytes of kind go on the wire, then the
                        server reads on until the client ends the connection
                        (kinds cut and garbage close the server's end after
                        them): chunkzero and chunkhuge (a set chunk size of 0
                        or 2^31), badcontrol (a command on chunk stream 2),
                        toolong (a header of 10 MiB + 1 bytes), manyopen (five
                        unfinished 10 MiB messages), cut (a message cut short),
                        garbage (4096 seeded random bytes), badamf (a
                        well-framed command whose AMF is cut inside an object),
                        fresh3 and fresh1 (a continuation header, or one
                        without a stream id, on a chunk stream never begun),
                        hugecount0, hugestring0, hugecount3, hugestring3 and
                        hugebytes3 (an argument whose array count or string or
                        byte length claims far more than the message holds),
                        deepamf0 and deepamf3 (a call of a handler the client
                        lacks whose argument nests 100000 arrays, in AMF0 or
                        behind the AMF3 switch)
  createStream, deleteStream, closeStream, releaseStream, FCPublish,
  FCUnpublish, FCSubscribe: stream commands; play(name) on a stream plays
  --vod/name(.flv) (onStatus Reset and Start, StreamBegin, the file's tags,
  StreamEOF, Play.Stop), or answers Play.StreamNotFound.
Any other name goes to the plug-in; unhandled, it is answered "_error" with
code "NetConnection.Call.Failed".

--plugin FILE loads a python module (sample_plugin.py shows the hooks; it may
"import rtmp_app_server" for the codec and the types); it may define setup(server),
on_connect(session), on_message(session, message) -> True when it took the
message (every received message but the protocol and user control ones goes there
first), on_command(session, name, transaction, args) -> (True, value) when it
took the call, on_close(session). See Session and Message below."""

import argparse
import importlib.util
import os
import socket
import struct
import sys
import threading
import time
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "connection"))
import remoting_gateway as amf  # noqa: E402  the tree's own AMF0 and AMF3 codec

UNDEFINED = amf.UNDEFINED
Obj = amf.Obj
Arr = amf.Arr

# Message types.
SET_CHUNK_SIZE, ABORT, ACK, USER_CONTROL, WINDOW, PEER_BANDWIDTH = 1, 2, 3, 4, 5, 6
AUDIO, VIDEO = 8, 9
DATA3, SO3, COMMAND3, DATA0, SO0, COMMAND0 = 15, 16, 17, 18, 19, 20

EXTENDED = 0xFFFFFF
MAX_MESSAGE = 10 * 1024 * 1024


class Closed(Exception):
    pass


def plain(v):
    """Python values as the codec takes them: ints become numbers, lists arrays, dicts objects."""
    if isinstance(v, bool) or v is None or v is UNDEFINED:
        return v
    if isinstance(v, int):
        return float(v)
    if isinstance(v, (list, tuple)):
        return Arr([plain(x) for x in v])
    if isinstance(v, dict):
        return Obj("", [(k, plain(x)) for k, x in v.items()])
    if isinstance(v, Obj):
        return Obj(v.alias, [(k, plain(x)) for k, x in v.members], v.dynamic)
    if isinstance(v, Arr):
        return Arr([plain(x) for x in v.dense], [(k, plain(x)) for k, x in v.assoc])
    return v


def member(o, name, default=None):
    if isinstance(o, (Obj, Arr)):
        for k, v in (o.members if isinstance(o, Obj) else o.assoc):
            if k == name:
                return v
    return default


def encode_values(values, amf3):
    """AMF0 values; with amf3, each value but strings, numbers, booleans and nulls through the AMF3 switch."""
    out = bytearray()
    for v in values:
        v = plain(v)
        simple = v is None or v is UNDEFINED or isinstance(v, (bool, float, str))
        out += amf.encode(v, amf3 and not simple)
    return bytes(out)


def decode_values(payload, limit=64):
    r = amf.Reader(payload)
    out = []
    while r.pos < len(payload) and len(out) < limit:
        out.append(amf.Amf0Decoder(r).value())
    return out


class Message:
    """One received or sent message: type, stream id, timestamp, payload, and the chunk stream it came on."""

    def __init__(self, type_, payload, stream_id=0, timestamp=0, chunk_stream=3):
        self.type = type_
        self.payload = bytes(payload)
        self.stream_id = stream_id
        self.timestamp = timestamp
        self.chunk_stream = chunk_stream


class InStream:
    def __init__(self):
        self.timestamp = 0
        self.delta = 0
        self.field = 0
        self.length = 0
        self.type = 0
        self.stream_id = 0
        self.body = None
        self.message_timestamp = 0


class OutStream:
    def __init__(self):
        self.fresh = True
        self.timestamp = 0
        self.field = 0
        self.length = -1
        self.type = -1
        self.stream_id = -1


class Session:
    """One client connection. A plug-in uses: send(type, payload, stream_id, chunk_stream), send_command(name,
    transaction, *values, stream_id=0), call(name, *args, with_id=False), log(text), cues, object_encoding,
    server, number, closed."""

    def __init__(self, server, sock, number):
        self.server = server
        self.sock = sock
        self.number = number
        self.start = time.monotonic()
        self.send_lock = threading.RLock()
        self.cues = dict(server.cues)
        self.object_encoding = 0
        self.closed = False
        self.draining = False
        self.in_chunk = 128
        self.out_chunk = 128
        self.base = 0
        self.ins = {}
        self.outs = {}
        self.buffer = bytearray()
        self.received = 0
        self.acked = 0
        self.ack_window = 2500000
        self.next_stream = 1
        self.next_call = 1
        self.answers = []
        self.plays = []
        self.connected = False

    # ---- logging and time --------------------------------------------------

    def log(self, text):
        self.server.log("conn %d: %s" % (self.number, text))

    def now(self):
        return (int((time.monotonic() - self.start) * 1000) + self.base) & 0xFFFFFFFF

    # ---- reading -----------------------------------------------------------

    def fill(self):
        data = self.sock.recv(65536)
        if not data:
            raise Closed("closed by the client")
        self.buffer += data
        self.received = (self.received + len(data)) & 0xFFFFFFFF
        if "noack" not in self.cues and self.connected and (self.received - self.acked) & 0xFFFFFFFF >= self.ack_window:
            self.acked = self.received
            self.send(ACK, struct.pack(">I", self.received), chunk_stream=2)

    def take(self, n):
        while len(self.buffer) < n:
            self.fill()
        out = bytes(self.buffer[:n])
        del self.buffer[:n]
        return out

    def handshake(self):
        c0 = self.take(1)[0]
        if c0 != 3:
            self.log("handshake version %d" % c0)
        c1 = self.take(1536)
        if "stallhandshake" in self.cues:
            self.log("stalls the handshake")
            while True:
                self.fill()
        s1 = struct.pack(">II", 0, 0) + os.urandom(1528)
        with self.send_lock:
            self.sock.sendall(bytes([self.server.s0]) + s1 + c1)
        if self.server.s0 != 3:
            raise Closed("handshake answered with version %d" % self.server.s0)
        c2 = self.take(1536)
        self.log("handshake c1 time %d, c2 %s" % (struct.unpack(">I", c1[:4])[0],
                                                  "echoes s1" if c2[8:] == s1[8:] else "differs from s1"))

    def read_message(self):
        """The next complete message of any chunk stream."""
        while True:
            b0 = self.take(1)[0]
            fmt, csid = b0 >> 6, b0 & 0x3F
            if csid == 0:
                csid = 64 + self.take(1)[0]
            elif csid == 1:
                b = self.take(2)
                csid = 64 + b[0] + 256 * b[1]
            st = self.ins.setdefault(csid, InStream())
            if fmt == 0:
                h = self.take(11)
                st.field = int.from_bytes(h[0:3], "big")
                st.length = int.from_bytes(h[3:6], "big")
                st.type = h[6]
                st.stream_id = struct.unpack("<I", h[7:11])[0]
            elif fmt == 1:
                h = self.take(7)
                st.field = int.from_bytes(h[0:3], "big")
                st.length = int.from_bytes(h[3:6], "big")
                st.type = h[6]
            elif fmt == 2:
                st.field = int.from_bytes(self.take(3), "big")
            value = st.field
            if st.field == EXTENDED:
                value = struct.unpack(">I", self.take(4))[0]
            if st.body is None:
                if fmt == 0:
                    st.timestamp = value
                    st.delta = value
                elif fmt in (1, 2):
                    st.delta = value
                    st.timestamp = (st.timestamp + value) & 0xFFFFFFFF
                else:
                    st.timestamp = (st.timestamp + st.delta) & 0xFFFFFFFF
                if st.length > MAX_MESSAGE:
                    raise Closed("message of %d bytes" % st.length)
                st.body = bytearray()
                st.message_timestamp = st.timestamp
            elif fmt != 3:
                self.log("chunk stream %d: header form %d inside a message" % (csid, fmt))
            part = min(self.in_chunk, st.length - len(st.body))
            st.body += self.take(part)
            if len(st.body) >= st.length:
                m = Message(st.type, st.body, st.stream_id, st.message_timestamp, csid)
                st.body = None
                return m

    # ---- writing -----------------------------------------------------------

    def chunks(self, type_, payload, stream_id, timestamp, csid):
        st = self.outs.setdefault(csid, OutStream())
        delta = (timestamp - st.timestamp) & 0xFFFFFFFF
        if st.fresh or stream_id != st.stream_id or timestamp < st.timestamp:
            fmt, field = 0, timestamp
        elif len(payload) != st.length or type_ != st.type:
            fmt, field = 1, delta
        elif delta == st.field:
            fmt, field = 3, delta
        else:
            fmt, field = 2, delta
        st.fresh = False
        st.timestamp, st.field, st.length, st.type, st.stream_id = timestamp, field, len(payload), type_, stream_id

        def basic(form):
            if csid < 64:
                return bytes([form << 6 | csid])
            if csid < 320:
                return bytes([form << 6, csid - 64])
            return bytes([form << 6 | 1, (csid - 64) & 0xFF, (csid - 64) >> 8])

        stamp = min(field, EXTENDED)
        ext = struct.pack(">I", field) if stamp == EXTENDED else b""
        head = basic(fmt)
        if fmt <= 2:
            head += stamp.to_bytes(3, "big")
        if fmt <= 1:
            head += len(payload).to_bytes(3, "big") + bytes([type_])
        if fmt == 0:
            head += struct.pack("<I", stream_id)
        out = bytearray(head + ext)
        at = 0
        while True:
            part = payload[at:at + self.out_chunk]
            out += part
            at += len(part)
            if at >= len(payload):
                return bytes(out)
            out += basic(3) + ext

    def send(self, type_, payload, stream_id=0, chunk_stream=None, timestamp=None):
        if chunk_stream is None:
            chunk_stream = 2 if type_ <= 6 else 3
        with self.send_lock:
            if self.closed:
                return
            data = self.chunks(type_, bytes(payload), stream_id, self.now() if timestamp is None else timestamp,
                               chunk_stream)
            try:
                self.sock.sendall(data)
            except OSError:
                self.closed = True
                return
            if type_ == SET_CHUNK_SIZE:
                self.out_chunk = struct.unpack(">I", payload[:4])[0]

    def command_type(self):
        return COMMAND3 if self.object_encoding >= 3 else COMMAND0

    def send_command(self, name, transaction, *values, stream_id=0, type_=None):
        type_ = type_ or self.command_type()
        amf3 = type_ == COMMAND3
        body = encode_values([name, float(transaction)] + list(values), amf3)
        self.send(type_, (b"\x00" if amf3 else b"") + body, stream_id, 3 if stream_id == 0 else 5)

    def call(self, name, *args, with_id=False):
        transaction = 0
        if with_id:
            transaction = self.next_call
            self.next_call += 1
        self.log("calls %s id %d" % (name, transaction))
        self.send_command(name, transaction, None, *args)
        return transaction

    def hostile(self, kind):
        """Sends the hostile bytes of kind; False for a kind this server does not know."""

        def header(csid, length, type_, stream_id=0):
            return bytes([csid]) + b"\0\0\0" + length.to_bytes(3, "big") + bytes([type_]) + struct.pack("<I", stream_id)

        closing = False
        if kind == "chunkzero":
            data = header(2, 4, SET_CHUNK_SIZE) + struct.pack(">I", 0)
        elif kind == "chunkhuge":
            data = header(2, 4, SET_CHUNK_SIZE) + struct.pack(">I", 0x80000000)
        elif kind == "badcontrol":
            data = header(2, 4, COMMAND0) + b"\x02\x00\x01x"
        elif kind == "toolong":
            data = header(3, MAX_MESSAGE + 1, COMMAND0) + bytes(128)
        elif kind == "manyopen":
            data = b"".join(header(cs, MAX_MESSAGE, VIDEO, 1) + bytes(128) for cs in range(4, 9))
        elif kind == "cut":
            data, closing = header(3, 200, COMMAND0) + encode_values(["onStatus", 0.0, None], False), True
        elif kind == "garbage":
            import random
            data, closing = random.Random(98).randbytes(4096), True
        elif kind == "badamf":
            body = encode_values(["onStatus", 0.0, None], False) + b"\x03\x00\x04co"
            data = header(3, len(body), COMMAND0) + body
        elif kind == "fresh3":
            # A continuation header on a chunk stream never begun: an empty message of type 0.
            data = bytes([0xC0 | 10])
        elif kind == "fresh1":
            # A header without a stream id on a chunk stream never begun, carrying five bytes that are no command.
            data = bytes([0x40 | 11]) + b"\0\0\0" + (5).to_bytes(3, "big") + bytes([COMMAND0]) + b"\xff" * 5
        elif kind in ("hugecount0", "hugestring0", "hugecount3", "hugestring3", "hugebytes3"):
            # A call of a handler the client lacks whose argument claims far more than the message holds.
            head = encode_values(["noSuchHandler", 0.0, None], False)
            claim = {"hugecount0": b"\x0a\xff\xff\xff\xff", "hugestring0": b"\x0c\xff\xff\xff\xff",
                     "hugecount3": b"\x11\x09\xff\xff\xff\xff\x01", "hugestring3": b"\x11\x06\xff\xff\xff\xff",
                     "hugebytes3": b"\x11\x0c\xff\xff\xff\xff"}[kind]
            body = (b"\x00" if kind.endswith("3") else b"") + head + claim + b"abc"
            data = header(3, len(body), COMMAND3 if kind.endswith("3") else COMMAND0) + body
        elif kind in ("deepamf0", "deepamf3"):
            # A call of a handler the client lacks, with one argument nested 100000 arrays deep.
            head = encode_values(["noSuchHandler", 0.0, None], False)
            if kind == "deepamf0":
                body, type_ = head + b"\x0a\x00\x00\x00\x01" * 100000 + b"\x05", COMMAND0
            else:
                body, type_ = b"\x00" + head + b"\x11" + b"\x09\x03\x01" * 100000 + b"\x01", COMMAND3
            data = header(3, len(body), type_)
            for at in range(0, len(body), self.out_chunk):
                data += (b"" if at == 0 else bytes([0xC3])) + body[at:at + self.out_chunk]
        else:
            return False
        self.log("sends hostile %s of %d bytes" % (kind, len(data)))
        with self.send_lock:
            try:
                self.sock.sendall(data)
            except OSError:
                self.closed = True
            # What the client took from those headers is not what this writer last sent.
            self.outs.clear()
        if closing:
            self.close()
        return True

    def user_control(self, event, *words):
        self.send(USER_CONTROL, struct.pack(">H", event) + b"".join(struct.pack(">I", w) for w in words))

    def close(self, reset=False):
        with self.send_lock:
            if self.closed:
                return
            self.closed = True
            try:
                if reset:
                    self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                else:
                    self.sock.shutdown(socket.SHUT_WR)
                    self.draining = True
            except OSError:
                pass
            if reset:
                self.sock.close()

    # ---- the session -------------------------------------------------------

    def run(self):
        try:
            self.handshake()
            while not self.closed:
                self.dispatch(self.read_message())
            # An orderly close reads on until the client closes too: closing with its bytes unread would reset the
            # connection, and the client could lose what was sent last.
            if self.draining:
                self.sock.settimeout(20)
                while self.sock.recv(65536):
                    pass
                self.log("closed by the client after the server")
        except Closed as e:
            self.log("ended: %s" % e)
        except OSError as e:
            self.log("ended: %s" % e)
        except Exception:  # a message this server cannot read ends its connection, not the server
            self.log("failed: %s" % traceback.format_exc().rstrip().replace("\n", "\n    "))
        finally:
            self.server.call_plugin("on_close", self)
            with self.send_lock:
                self.closed = True
                try:
                    self.sock.close()
                except OSError:
                    pass

    def dispatch(self, m):
        if m.type == USER_CONTROL:
            return self.user_event(m)
        if m.type <= 6 or m.chunk_stream == 2:
            return self.control(m)
        if self.server.call_plugin("on_message", self, m):
            return
        if m.type in (COMMAND0, COMMAND3):
            return self.command(m)
        if m.type in (DATA0, DATA3):
            values = decode_values(m.payload[1:] if m.type == DATA3 else m.payload)
            self.log("data %s on stream %d" % (";".join(amf.describe(v) for v in values[:4]), m.stream_id))
            return
        self.log("message type %d of %d bytes on stream %d at %d" % (m.type, len(m.payload), m.stream_id,
                                                                      m.timestamp))

    def control(self, m):
        value = struct.unpack(">I", m.payload[:4])[0] if len(m.payload) >= 4 else -1
        if m.type == SET_CHUNK_SIZE:
            if value < 1 or value >= 1 << 31:
                raise Closed("chunk size %d" % value)
            self.in_chunk = value
            self.log("client chunk size %d" % value)
        elif m.type == ABORT:
            st = self.ins.get(value)
            if st:
                st.body = None
            self.log("abort of chunk stream %d" % value)
        elif m.type == ACK:
            self.log("client acknowledges %d" % value)
        elif m.type == WINDOW:
            self.ack_window = max(value, 1)
            self.log("client window %d" % value)
        elif m.type == PEER_BANDWIDTH:
            self.log("client bandwidth %d type %d" % (value, m.payload[4] if len(m.payload) > 4 else -1))
        else:
            raise Closed("message type %d on the control chunk stream" % m.type)

    def user_event(self, m):
        event = struct.unpack(">H", m.payload[:2])[0] if len(m.payload) >= 2 else -1
        words = [struct.unpack(">I", m.payload[i:i + 4])[0] for i in range(2, len(m.payload) - 3, 4)]
        if event == 7:
            self.answers.append(Obj("", [("name", "pong"), ("id", 0.0), ("value", float(words[0] if words else 0))]))
        self.log("user control %d %s" % (event, " ".join(str(w) for w in words)))

    # ---- commands ----------------------------------------------------------

    def command(self, m):
        payload = m.payload
        if m.type == COMMAND3:
            if not payload or payload[0] != 0:
                self.log("AMF3 command without its leading 0")
            payload = payload[1:]
        values = decode_values(payload)
        if len(values) < 2 or not isinstance(values[0], str):
            self.log("malformed command of %d bytes" % len(m.payload))
            return
        name = values[0]
        transaction = values[1] if isinstance(values[1], float) else 0.0
        args = values[3:]
        txn = int(transaction)
        self.log("command %s id %d type %d stream %d args %s" % (name, txn, m.type, m.stream_id,
                                                                ";".join(amf.describe(a) for a in args)))
        if name == "connect":
            return self.connect(values, txn)
        if name in ("_result", "_error"):
            self.answers.append(Obj("", [("name", name), ("id", transaction), ("value", args[0] if args else None)]))
            return
        reply_type = m.type

        def result(*vs):
            if txn:
                self.send_command("_result", transaction, None, *vs, type_=reply_type, stream_id=m.stream_id)

        def error(code, description):
            if txn:
                info = {"level": "error", "code": code, "description": description}
                self.send_command("_error", transaction, None, info, type_=reply_type, stream_id=m.stream_id)

        first = args[0] if args else UNDEFINED
        number = int(first) if isinstance(first, float) else 0
        if name == "echo":
            result(*args)
        elif name == "fail":
            error(first if isinstance(first, str) else "NetConnection.Call.Failed", "fail was called")
        elif name in ("call", "callWithId") and isinstance(first, str):
            self.call(first, *args[1:], with_id=name == "callWithId")
            result(True)
        elif name == "burst" and len(args) >= 2 and isinstance(args[1], str):
            with self.send_lock:
                for i in range(number):
                    self.send_command(args[1], 0, None, float(i), *args[2:])
            self.log("burst of %d %s" % (number, args[1]))
            result(float(number))
        elif name == "answers":
            result(Arr(list(self.answers)))
        elif name == "status" and isinstance(first, str):
            level = args[1] if len(args) > 1 and isinstance(args[1], str) else "status"
            self.send_command("onStatus", 0, None, {"level": level, "code": first})
            result(True)
        elif name == "chunkSize" and number > 0:
            self.send(SET_CHUNK_SIZE, struct.pack(">I", number))
            result(float(number))
        elif name == "windowSize" and number > 0:
            self.send(WINDOW, struct.pack(">I", number))
            result(float(number))
        elif name == "peerBandwidth":
            kind = int(args[1]) if len(args) > 1 and isinstance(args[1], float) else 2
            self.send(PEER_BANDWIDTH, struct.pack(">IB", number, kind))
            result(float(number))
        elif name == "ping":
            self.user_control(6, self.now())
            result(None)
        elif name == "text":
            result("x" * number)
        elif name == "close":
            result(True)
            self.log("closes")
            self.close()
        elif name == "drop":
            self.log("drops")
            self.close(reset=True)
        elif name == "hostile" and isinstance(first, str):
            if not self.hostile(first):
                error("NetConnection.Call.Failed", "no hostile kind %s" % first)
        elif name == "createStream":
            sid = self.next_stream
            self.next_stream += 1
            result(float(sid))
        elif name in ("deleteStream", "closeStream", "releaseStream", "FCPublish", "FCUnpublish", "FCSubscribe"):
            result(UNDEFINED)
        elif name == "play":
            self.play(m.stream_id, first if isinstance(first, str) else "")
        else:
            handled = self.server.call_plugin("on_command", self, name, txn, args)
            if handled and handled[0]:
                result(handled[1])
            else:
                error("NetConnection.Call.Failed", "Method not found (%s)." % name)

    def connect(self, values, txn):
        command = values[2] if len(values) > 2 else None
        app = member(command, "app", "")
        app = app if isinstance(app, str) else ""
        parts = app.replace("?", "/").replace("&", "/").split("/")
        for cue in parts[1:]:
            if cue:
                key, _, value = cue.partition("=")
                self.cues[key] = value
        asked = member(command, "objectEncoding", 0.0)
        names = [k for k, _ in command.members] if isinstance(command, Obj) else []
        self.log("connect app=%s members=%s objectEncoding=%s extra=%s" % (
            app, ",".join(names), amf.describe(asked), ";".join(amf.describe(v) for v in values[3:])))
        cues = self.cues

        def number(key, default):
            try:
                return int(cues[key], 0)
            except (KeyError, ValueError):
                return default

        self.base = number("timestamp", 0)
        if "dropconnect" in cues:
            self.log("drops at connect")
            return self.close(reset=True)
        if "silent" in cues:
            self.log("leaves the connect unanswered")
            return
        if "hostile" in cues and self.hostile(cues["hostile"]):
            return
        if "chunk" in cues:
            self.send(SET_CHUNK_SIZE, struct.pack(">I", number("chunk", 128)))
        self.send(WINDOW, struct.pack(">I", number("window", 2500000)))
        self.send(PEER_BANDWIDTH, struct.pack(">IB", number("bandwidth", 2500000), number("limit", 2)))
        encoding = number("encoding", int(asked) if isinstance(asked, float) else 0)
        reply_type = COMMAND3 if "amf3reply" in cues else COMMAND0
        if "reject" in cues or "error" in cues:
            code = cues.get("error") or "NetConnection.Connect.Rejected"
            self.log("rejects with %s" % code)
            info = {"level": "error", "code": code, "description": "Connection rejected."}
            self.send_command("_error", txn, None, info, type_=reply_type)
            return self.close()
        self.object_encoding = encoding
        self.connected = True
        self.log("accepts with objectEncoding %d capabilities %d" % (encoding, number("capabilities", 31)))
        self.server.call_plugin("on_connect", self)
        props = {"capabilities": number("capabilities", 31), "mode": 1}
        info = {"level": "status", "code": "NetConnection.Connect.Success", "description": "Connection succeeded.",
                "objectEncoding": encoding}
        body = encode_values(["_result", float(txn), props, info], False)
        self.send(reply_type, (b"\x00" if reply_type == COMMAND3 else b"") + body)
        for key, value in [(k, v) for k, v in cues.items() if k in ("call", "callid")]:
            self.call(value, with_id=key == "callid")
        if "ping" in cues:
            self.user_control(6, self.now())

    # ---- play ----------------------------------------------------------------

    def play(self, stream_id, name):
        folder = self.server.vod
        path = os.path.join(folder, name if name.endswith(".flv") else name + ".flv") if folder else ""
        ok = bool(path) and "/" not in name and os.path.isfile(path)
        self.log("play %s on stream %d: %s" % (name, stream_id, "found" if ok else "not found"))

        def status(code, level="status"):
            self.send_command("onStatus", 0, None, {"level": level, "code": code, "details": name},
                              stream_id=stream_id)

        if not ok:
            return status("NetStream.Play.StreamNotFound", "error")
        thread = threading.Thread(target=self.stream_file, args=(stream_id, path, status), daemon=True)
        self.plays.append(thread)
        thread.start()

    def stream_file(self, stream_id, path, status):
        with open(path, "rb") as f:
            data = f.read()
        self.user_control(0, stream_id)
        status("NetStream.Play.Reset")
        status("NetStream.Play.Start")
        at = struct.unpack(">I", data[5:9])[0] + 4 if data[:3] == b"FLV" else len(data)
        tags = 0
        while at + 11 <= len(data) and not self.closed:
            kind = data[at] & 0x1F
            size = int.from_bytes(data[at + 1:at + 4], "big")
            stamp = int.from_bytes(data[at + 4:at + 7], "big") | data[at + 7] << 24
            body = data[at + 11:at + 11 + size]
            at += 11 + size + 4
            if kind in (AUDIO, VIDEO, DATA0):
                self.send(kind, body, stream_id, 4 if kind == AUDIO else 6 if kind == VIDEO else 5,
                          (stamp + self.base) & 0xFFFFFFFF)
                tags += 1
        self.log("played %d tags on stream %d" % (tags, stream_id))
        self.user_control(1, stream_id)
        status("NetStream.Play.Stop")


class Server:
    """What every session shares: the options, the log, the plug-in, the sessions and a lock for the plug-in."""

    def __init__(self, args):
        self.args = args
        self.cues = {}
        for cue in args.cue:
            key, _, value = cue.partition("=")
            self.cues[key] = value
        self.vod = args.vod
        self.s0 = args.s0
        self.lock = threading.RLock()
        self.log_lock = threading.Lock()
        self.log_file = open(args.log, "a") if args.log else None
        self.sessions = []
        self.plugin = None
        if args.plugin:
            found = importlib.util.spec_from_file_location("rtmp_plugin", args.plugin)
            self.plugin = importlib.util.module_from_spec(found)
            found.loader.exec_module(self.plugin)
        self.call_plugin("setup", self)

    def log(self, line):
        with self.log_lock:
            if self.log_file:
                self.log_file.write(line + "\n")
                self.log_file.flush()

    def call_plugin(self, name, *args):
        hook = getattr(self.plugin, name, None) if self.plugin else None
        return hook(*args) if hook else None

    def serve(self, listener):
        number = 0
        while True:
            sock, _ = listener.accept()
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            number += 1
            session = Session(self, sock, number)
            with self.lock:
                self.sessions = [s for s in self.sessions if not s.closed] + [session]
            self.log("conn %d: accepted" % number)
            threading.Thread(target=session.run, daemon=True).start()


def main():
    # A plug-in that imports this module gets the running one.
    sys.modules.setdefault("rtmp_app_server", sys.modules[__name__])
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--log", default="")
    parser.add_argument("--plugin", default="")
    parser.add_argument("--vod", default="")
    parser.add_argument("--cue", action="append", default=[])
    parser.add_argument("--s0", type=int, default=3)
    args = parser.parse_args()
    server = Server(args)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(16)
    threading.Thread(target=server.serve, args=(listener,), daemon=True).start()
    sys.stderr.write("port %d: listening\n" % listener.getsockname()[1])
    sys.stderr.flush()
    # Nobody reads the error output after this line: what would go there (a plug-in's traceback) goes to the log.
    sys.stderr = open(args.log or os.devnull, "a", buffering=1)
    try:
        sys.stdin.read()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()

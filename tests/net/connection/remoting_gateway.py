"""A remoting gateway for the NetConnection tests, with its own AMF0 and AMF3
codec written from the formats (python's struct only).

Prints its port, then serves until its standard input closes. POST bodies are
envelopes; each body's target picks the answer:
  svc.echo      /N/onResult with the call's first argument, encoded again
  svc.describe  /N/onResult with a text: how this codec read the arguments
  svc.fail      /N/onStatus with {level: "error", code: "Svc.Failed"}
  svc.headers   /N/onResult with a text: the request's headers as read
  svc.notify    a body whose target is the client method "notice"
Paths other than /gateway answer badly on purpose:
  /badversion   an answer of version 9
  /cut          a body cut inside its value
  /header       a must-understand header "Unknown"
  /missing      HTTP 404
Answers use AMF3 behind the switch marker when the request's version is 3.
"""
import http.server
import struct
import sys
import threading


class Undefined:
    def __repr__(self):
        return "undefined"


UNDEFINED = Undefined()


class Obj:
    def __init__(self, alias="", members=None, dynamic=True):
        self.alias = alias
        self.members = members if members is not None else []  # (name, value) in order
        self.dynamic = dynamic


class Arr:
    def __init__(self, dense=None, assoc=None):
        self.dense = dense if dense is not None else []
        self.assoc = assoc if assoc is not None else []


class Date:
    def __init__(self, ms):
        self.ms = ms


class Xml:
    def __init__(self, text, legacy=False):
        self.text = text
        self.legacy = legacy


class Bytes:
    def __init__(self, data):
        self.data = data


class Reader:
    def __init__(self, data, pos=0):
        self.data = data
        self.pos = pos

    def take(self, n):
        if self.pos + n > len(self.data):
            raise EOFError("cut short")
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack(">H", self.take(2))[0]

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def f64(self):
        return struct.unpack(">d", self.take(8))[0]


# ---- AMF3 ----

class Amf3Decoder:
    def __init__(self, r):
        self.r = r
        self.strings, self.objects, self.traits = [], [], []

    def u29(self):
        n = 0
        for i in range(4):
            b = self.r.u8()
            if i == 3:
                return (n << 8) | b
            n = (n << 7) | (b & 0x7F)
            if not b & 0x80:
                return n
        return n

    def string(self):
        h = self.u29()
        if not h & 1:
            return self.strings[h >> 1]
        s = self.r.take(h >> 1).decode("utf-8")
        if s:
            self.strings.append(s)
        return s

    def value(self):
        m = self.r.u8()
        if m == 0x00:
            return UNDEFINED
        if m == 0x01:
            return None
        if m == 0x02:
            return False
        if m == 0x03:
            return True
        if m == 0x04:
            n = self.u29()
            return float(n - (1 << 29) if n & (1 << 28) else n)
        if m == 0x05:
            return self.r.f64()
        if m == 0x06:
            return self.string()
        if m in (0x07, 0x0B, 0x08, 0x09, 0x0A, 0x0C):
            h = self.u29()
            if not h & 1:
                return self.objects[h >> 1]
            if m in (0x07, 0x0B):
                x = Xml(self.r.take(h >> 1).decode("utf-8"), m == 0x07)
                self.objects.append(x)
                return x
            if m == 0x08:
                d = Date(self.r.f64())
                self.objects.append(d)
                return d
            if m == 0x0C:
                b = Bytes(self.r.take(h >> 1))
                self.objects.append(b)
                return b
            if m == 0x09:
                a = Arr()
                self.objects.append(a)
                while True:
                    k = self.string()
                    if not k:
                        break
                    a.assoc.append((k, self.value()))
                for _ in range(h >> 1):
                    a.dense.append(self.value())
                return a
            # object
            if not h & 2:
                alias, names, dynamic = self.traits[h >> 2]
            else:
                if h & 4:
                    raise ValueError("externalizable")
                dynamic = bool(h & 8)
                alias = self.string()
                names = [self.string() for _ in range(h >> 4)]
                self.traits.append((alias, names, dynamic))
            o = Obj(alias, [], dynamic)
            self.objects.append(o)
            for n in names:
                o.members.append((n, self.value()))
            if dynamic:
                while True:
                    k = self.string()
                    if not k:
                        break
                    o.members.append((k, self.value()))
            return o
        raise ValueError("AMF3 marker %d" % m)


class Amf3Encoder:
    def __init__(self):
        self.out = bytearray()
        self.strings, self.objects, self.traits = {}, {}, {}

    def u29(self, n):
        if n < 0x80:
            self.out += bytes([n])
        elif n < 0x4000:
            self.out += bytes([(n >> 7) | 0x80, n & 0x7F])
        elif n < 0x200000:
            self.out += bytes([(n >> 14) | 0x80, ((n >> 7) & 0x7F) | 0x80, n & 0x7F])
        else:
            self.out += bytes([(n >> 22) | 0x80, ((n >> 15) & 0x7F) | 0x80, ((n >> 8) & 0x7F) | 0x80, n & 0xFF])

    def string(self, s):
        if s == "":
            self.u29(1)
            return
        if s in self.strings:
            self.u29(self.strings[s] << 1)
            return
        self.strings[s] = len(self.strings)
        data = s.encode("utf-8")
        self.u29((len(data) << 1) | 1)
        self.out += data

    def reference(self, v):
        if id(v) in self.objects:
            self.u29(self.objects[id(v)] << 1)
            return True
        self.objects[id(v)] = len(self.objects)
        return False

    def value(self, v):
        if v is UNDEFINED:
            self.out += b"\x00"
        elif v is None:
            self.out += b"\x01"
        elif v is False:
            self.out += b"\x02"
        elif v is True:
            self.out += b"\x03"
        elif isinstance(v, float):
            if v.is_integer() and -(1 << 28) <= v < (1 << 28) and not (v == 0 and str(v).startswith("-")):
                self.out += b"\x04"
                self.u29(int(v) & 0x1FFFFFFF)
            else:
                self.out += b"\x05" + struct.pack(">d", v)
        elif isinstance(v, str):
            self.out += b"\x06"
            self.string(v)
        elif isinstance(v, Xml):
            self.out += b"\x07" if v.legacy else b"\x0b"
            if not self.reference(v):
                data = v.text.encode("utf-8")
                self.u29((len(data) << 1) | 1)
                self.out += data
        elif isinstance(v, Date):
            self.out += b"\x08"
            if not self.reference(v):
                self.u29(1)
                self.out += struct.pack(">d", v.ms)
        elif isinstance(v, Bytes):
            self.out += b"\x0c"
            if not self.reference(v):
                self.u29((len(v.data) << 1) | 1)
                self.out += v.data
        elif isinstance(v, Arr):
            self.out += b"\x09"
            if not self.reference(v):
                self.u29((len(v.dense) << 1) | 1)
                for k, m in v.assoc:
                    self.string(k)
                    self.value(m)
                self.string("")
                for m in v.dense:
                    self.value(m)
        elif isinstance(v, Obj):
            self.out += b"\x0a"
            if self.reference(v):
                return
            # Every member travels dynamic except for a typed object's, which are its sealed ones.
            sealed = [] if not v.alias else [n for n, _ in v.members]
            key = (v.alias, tuple(sealed), not v.alias)
            if key in self.traits:
                self.u29((self.traits[key] << 2) | 1)
            else:
                self.traits[key] = len(self.traits)
                self.u29((len(sealed) << 4) | (0 if v.alias else 8) | 3)
                self.string(v.alias)
                for n in sealed:
                    self.string(n)
            if v.alias:
                for _, m in v.members:
                    self.value(m)
            else:
                for n, m in v.members:
                    self.string(n)
                    self.value(m)
                self.string("")
        else:
            raise ValueError("cannot encode %r" % (v,))


# ---- AMF0 ----

class Amf0Decoder:
    def __init__(self, r):
        self.r = r
        self.refs = []

    def utf(self, long=False):
        n = self.r.u32() if long else self.r.u16()
        return self.r.take(n).decode("utf-8")

    def members(self, target):
        while True:
            k = self.utf()
            if k == "" and self.r.data[self.r.pos:self.r.pos + 1] == b"\x09":
                self.r.take(1)
                return
            target.append((k, self.value()))

    def value(self):
        m = self.r.u8()
        if m == 0x00:
            return self.r.f64()
        if m == 0x01:
            return self.r.u8() != 0
        if m == 0x02:
            return self.utf()
        if m == 0x0C:
            return self.utf(True)
        if m == 0x05:
            return None
        if m == 0x06:
            return UNDEFINED
        if m == 0x07:
            return self.refs[self.r.u16()]
        if m == 0x03 or m == 0x10:
            o = Obj(self.utf() if m == 0x10 else "")
            self.refs.append(o)
            self.members(o.members)
            return o
        if m == 0x08:
            self.r.u32()
            a = Arr()
            self.refs.append(a)
            self.members(a.assoc)
            return a
        if m == 0x0A:
            a = Arr()
            self.refs.append(a)
            for _ in range(self.r.u32()):
                a.dense.append(self.value())
            return a
        if m == 0x0B:
            d = Date(self.r.f64())
            self.r.u16()
            return d
        if m == 0x0F:
            return Xml(self.utf(True), True)
        if m == 0x11:
            return Amf3Decoder(self.r).value()
        raise ValueError("AMF0 marker %d" % m)


class Amf0Encoder:
    def __init__(self):
        self.out = bytearray()
        self.refs = {}

    def utf(self, s):
        data = s.encode("utf-8")
        self.out += struct.pack(">H", len(data)) + data

    def value(self, v):
        if v is UNDEFINED:
            self.out += b"\x06"
        elif v is None:
            self.out += b"\x05"
        elif isinstance(v, bool):
            self.out += b"\x01" + (b"\x01" if v else b"\x00")
        elif isinstance(v, float):
            self.out += b"\x00" + struct.pack(">d", v)
        elif isinstance(v, str):
            data = v.encode("utf-8")
            if len(data) > 0xFFFF:
                self.out += b"\x0c" + struct.pack(">I", len(data)) + data
            else:
                self.out += b"\x02" + struct.pack(">H", len(data)) + data
        elif isinstance(v, Date):
            self.out += b"\x0b" + struct.pack(">dh", v.ms, 0)
        elif isinstance(v, Xml) and v.legacy:
            data = v.text.encode("utf-8")
            self.out += b"\x0f" + struct.pack(">I", len(data)) + data
        elif isinstance(v, (Xml, Bytes)):
            self.out += b"\x11"
            e = Amf3Encoder()
            e.value(v)
            self.out += e.out
        elif id(v) in self.refs:
            self.out += b"\x07" + struct.pack(">H", self.refs[id(v)])
        elif isinstance(v, Arr):
            self.refs[id(v)] = len(self.refs)
            if not v.assoc:
                self.out += b"\x0a" + struct.pack(">I", len(v.dense))
                for m in v.dense:
                    self.value(m)
            else:
                self.out += b"\x08" + struct.pack(">I", len(v.dense))
                for i, m in enumerate(v.dense):
                    self.utf(str(i))
                    self.value(m)
                for k, m in v.assoc:
                    self.utf(k)
                    self.value(m)
                self.out += b"\x00\x00\x09"
        elif isinstance(v, Obj):
            self.refs[id(v)] = len(self.refs)
            if v.alias:
                self.out += b"\x10"
                self.utf(v.alias)
            else:
                self.out += b"\x03"
            for k, m in v.members:
                self.utf(k)
                self.value(m)
            self.out += b"\x00\x00\x09"
        else:
            raise ValueError("cannot encode %r" % (v,))


def encode(v, amf3):
    if amf3:
        e = Amf3Encoder()
        e.value(v)
        return b"\x11" + bytes(e.out)
    e = Amf0Encoder()
    e.value(v)
    return bytes(e.out)


def describe(v, seen=None):
    """A text of how a value was read; a value met again is "&" and its number."""
    if seen is None:
        seen = []
    if v is UNDEFINED:
        return "undefined"
    if v is None:
        return "null"
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, float):
        return "n" + (str(int(v)) if v.is_integer() and abs(v) < 1e15 else repr(v))
    if isinstance(v, str):
        return "s%d:%s" % (len(v), v if len(v) <= 40 else v[:8] + "..." + v[-8:])
    for i, s in enumerate(seen):
        if s is v:
            return "&%d" % i
    seen.append(v)
    if isinstance(v, Date):
        return "date:%d" % v.ms
    if isinstance(v, Xml):
        return ("xmldoc:" if v.legacy else "xml:") + v.text
    if isinstance(v, Bytes):
        return "bytes:" + v.data.hex()
    if isinstance(v, Arr):
        parts = [describe(m, seen) for m in v.dense] + ["%s=%s" % (k, describe(m, seen)) for k, m in v.assoc]
        return "[" + ",".join(parts) + "]"
    parts = ["%s=%s" % (k, describe(m, seen)) for k, m in v.members]
    return (v.alias or "") + "{" + ",".join(parts) + "}"


def envelope(version, headers, bodies):
    out = bytearray(struct.pack(">HH", version, len(headers)))
    for name, must, value in headers:
        data = name.encode()
        out += struct.pack(">H", len(data)) + data + bytes([must]) + struct.pack(">I", len(value)) + value
    out += struct.pack(">H", len(bodies))
    for target, value in bodies:
        data = target.encode()
        out += struct.pack(">H", len(data)) + data + b"\x00\x04null" + struct.pack(">I", len(value)) + value
    return bytes(out)


def read_request(data):
    r = Reader(data)
    version = r.u16()
    headers = []
    for _ in range(r.u16()):
        name = r.take(r.u16()).decode()
        must = r.u8()
        r.u32()
        headers.append((name, must, Amf0Decoder(r).value()))
    bodies = []
    for _ in range(r.u16()):
        target = r.take(r.u16()).decode()
        response = r.take(r.u16()).decode()
        r.u32()
        bodies.append((target, response, Amf0Decoder(r).value()))
    return version, headers, bodies


def answer(path, data):
    version, headers, bodies = read_request(data)
    amf3 = version == 3
    if path == "/badversion":
        return envelope(9, [], [("/1/onResult", encode(1.0, amf3))])
    if path == "/header":
        return envelope(version, [("Unknown", 1, encode("x", amf3))], [("/1/onResult", encode(1.0, amf3))])
    if path == "/cut":
        whole = envelope(version, [], [("/1/onResult", encode("a whole answer", amf3))])
        return whole[:-5]
    out = []
    for target, response, value in bodies:
        args = value.dense if isinstance(value, Arr) else []
        first = args[0] if args else UNDEFINED
        if target == "svc.echo":
            out.append((response + "/onResult", encode(first, amf3)))
        elif target == "svc.describe":
            out.append((response + "/onResult", encode(";".join(describe(a) for a in args), amf3)))
        elif target == "svc.headers":
            text = ";".join("%s:%d:%s" % (n, m, describe(v)) for n, m, v in headers)
            out.append((response + "/onResult", encode(text, amf3)))
        elif target == "svc.fail":
            info = Obj("", [("level", "error"), ("code", "Svc.Failed"), ("description", "no")])
            out.append((response + "/onStatus", encode(info, amf3)))
        elif target == "svc.notify":
            out.append(("notice", encode(first, amf3)))
        elif target == "svc.route":
            # Where the answer goes, and how many bodies the request carried.
            out.append((response + "/onResult", encode("%s of %d" % (response, len(bodies)), amf3)))
    return envelope(version, [], out)


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        data = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path == "/missing" or self.headers.get("Content-Type") != "application/x-amf":
            self.send_error(404)
            return
        try:
            body = answer(self.path, data)
        except Exception as e:  # a request this codec cannot read
            sys.stderr.write("gateway: %r\n" % (e,))
            self.send_error(500)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/x-amf")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    # Polled often: the shutdown below waits for the loop's next poll (0.5 s by default, most of a short test).
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.02}, daemon=True).start()
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()

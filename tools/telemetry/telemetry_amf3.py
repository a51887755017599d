"""An AMF3 decoder and encoder written from the format, for the telemetry stream.

The telemetry stream keeps its string and traits tables for the whole connection and resets only the object
table after each top-level value; `Decoder` keeps its tables across `read_value` calls the same way. Values:
None (undefined and null), bool, int, float, str, bytes, list, Vector, dict; objects become dicts with the keys
"__class__" and their members in order. A value met twice in one top-level value is one Python object (an array
or vector that holds itself holds the same list).
"""
import struct


class Vector(list):
    """A Vector.<Object> (marker 16); a plain list is an array."""


class Incomplete(Exception):
    """Not enough bytes for the whole value."""


class FormatError(Exception):
    pass


class Decoder:
    def __init__(self):
        self.data = b""
        self.pos = 0
        self.strings = []
        self.traits = []
        self.objects = []

    def feed(self, data):
        self.data = self.data[self.pos:] + data
        self.pos = 0

    def byte(self):
        if self.pos >= len(self.data):
            raise Incomplete()
        b = self.data[self.pos]
        self.pos += 1
        return b

    def take(self, n):
        if self.pos + n > len(self.data):
            raise Incomplete()
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def u29(self):
        v = 0
        for i in range(4):
            b = self.byte()
            if i == 3:
                return (v << 8) | b
            v = (v << 7) | (b & 0x7F)
            if not b & 0x80:
                return v
        return v

    def string_body(self):
        u = self.u29()
        if not u & 1:
            if (u >> 1) >= len(self.strings):
                raise FormatError("string reference %d" % (u >> 1))
            return self.strings[u >> 1]
        n = u >> 1
        if n == 0:
            return ""
        s = self.take(n).decode("utf-8")
        self.strings.append(s)
        return s

    def next_value(self):
        """The next top-level value, or raises Incomplete (the position stays where the value began)."""
        start, ns, nt = self.pos, len(self.strings), len(self.traits)
        try:
            v = self.value()
        except Incomplete:
            self.pos = start
            del self.strings[ns:]
            del self.traits[nt:]
            self.objects = []
            raise
        self.objects = []
        return v

    def value(self):
        m = self.byte()
        if m in (0, 1):
            return None
        if m == 2:
            return False
        if m == 3:
            return True
        if m == 4:
            u = self.u29()
            return u - (1 << 29) if u & (1 << 28) else u
        if m == 5:
            return struct.unpack(">d", self.take(8))[0]
        if m == 6:
            return self.string_body()
        if m in (7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17):
            return self.composite(m)
        raise FormatError("marker %d" % m)

    def composite(self, m):
        if m == 10:
            return self.object()
        u = self.u29()
        if not u & 1:
            return self.reference(u >> 1)
        n = u >> 1
        if m == 8:
            v = {"__date__": struct.unpack(">d", self.take(8))[0]}
        elif m in (7, 11):
            v = self.take(n).decode("utf-8")
        elif m == 12:
            v = bytes(self.take(n))
        elif m == 9:
            # Entered before its contents, which may refer to it: a dict while it has keys, else the list
            # its dense values go into.
            v = {}
            at = len(self.objects)
            self.objects.append(v)
            while True:
                k = self.string_body()
                if not k:
                    break
                v[k] = self.value()
            dense = []
            if not v:
                self.objects[at] = v = dense
            else:
                v["__dense__"] = dense
            for _ in range(n):
                dense.append(self.value())
            return v
        elif m in (13, 14, 15):
            self.byte()
            fmt, w = {13: (">i", 4), 14: (">I", 4), 15: (">d", 8)}[m]
            v = [struct.unpack(fmt, self.take(w))[0] for _ in range(n)]
        elif m == 16:
            self.byte()
            self.string_body()
            v = Vector()
            self.objects.append(v)
            for _ in range(n):
                v.append(self.value())
            return v
        else:
            self.byte()
            v = []
            self.objects.append(v)
            for _ in range(n):
                v.append((self.value(), self.value()))
            return v
        self.objects.append(v)
        return v

    def reference(self, index):
        if index >= len(self.objects):
            raise FormatError("object reference %d" % index)
        return self.objects[index]

    def object(self):
        u = self.u29()
        if not u & 1:
            return self.reference(u >> 1)
        if (u & 3) == 1:
            if (u >> 2) >= len(self.traits):
                raise FormatError("traits reference %d" % (u >> 2))
            cls, members, dynamic = self.traits[u >> 2]
        else:
            if u & 4:
                raise FormatError("externalizable")
            cls = self.string_body()
            dynamic = bool(u & 8)
            members = [self.string_body() for _ in range(u >> 4)]
            self.traits.append((cls, members, dynamic))
        obj = {"__class__": cls}
        self.objects.append(obj)
        for name in members:
            obj[name] = self.value()
        if dynamic:
            while True:
                k = self.string_body()
                if not k:
                    break
                obj[k] = self.value()
        return obj


class Encoder:
    """Writes values with tables that last for the whole stream (as the telemetry receiver's side does)."""

    def __init__(self):
        self.strings = {}
        self.traits = {}
        self.objects = {}

    def u29(self, v):
        v &= 0x1FFFFFFF
        if v < 0x80:
            return bytes([v])
        if v < 0x4000:
            return bytes([(v >> 7) | 0x80, v & 0x7F])
        if v < 0x200000:
            return bytes([(v >> 14) | 0x80, ((v >> 7) & 0x7F) | 0x80, v & 0x7F])
        return bytes([(v >> 22) | 0x80, ((v >> 15) & 0x7F) | 0x80, ((v >> 8) & 0x7F) | 0x80, v & 0xFF])

    def string_body(self, s):
        if not s:
            return b"\x01"
        if s in self.strings:
            return self.u29(self.strings[s] << 1)
        self.strings[s] = len(self.strings)
        b = s.encode("utf-8")
        return self.u29((len(b) << 1) | 1) + b

    def value(self, v):
        """One top-level value: a list, Vector or dict met again inside it (itself among them) is a reference."""
        self.objects = {}
        return self.encode(v)

    def entered(self, v):
        """The reference to v when it was written before in this value, else None (and v is entered)."""
        if id(v) in self.objects:
            return self.u29(self.objects[id(v)][0] << 1)
        self.objects[id(v)] = (len(self.objects), v)
        return None

    def encode(self, v):
        if v is None:
            return b"\x01"
        if v is True:
            return b"\x03"
        if v is False:
            return b"\x02"
        if isinstance(v, int) and -(1 << 28) <= v < (1 << 28):
            return b"\x04" + self.u29(v)
        if isinstance(v, (int, float)):
            return b"\x05" + struct.pack(">d", float(v))
        if isinstance(v, str):
            return b"\x06" + self.string_body(v)
        if isinstance(v, Vector):
            ref = self.entered(v)
            if ref is not None:
                return b"\x10" + ref
            return (b"\x10" + self.u29((len(v) << 1) | 1) + b"\x00" + self.string_body("*") +
                    b"".join(self.encode(x) for x in v))
        if isinstance(v, list):
            ref = self.entered(v)
            if ref is not None:
                return b"\x09" + ref
            return b"\x09" + self.u29((len(v) << 1) | 1) + b"\x01" + b"".join(self.encode(x) for x in v)
        if isinstance(v, dict):
            ref = self.entered(v)
            if ref is not None:
                return b"\x0a" + ref
            cls = v.get("__class__", "")
            members = [k for k in v if k != "__class__"]
            key = (cls, tuple(members))
            out = b"\x0a"
            if key in self.traits:
                out += self.u29((self.traits[key] << 2) | 1)
            else:
                self.traits[key] = len(self.traits)
                out += self.u29((len(members) << 4) | 3) + self.string_body(cls)
                out += b"".join(self.string_body(m) for m in members)
            return out + b"".join(self.encode(v[m]) for m in members)
        raise TypeError(type(v))

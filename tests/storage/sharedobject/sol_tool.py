#!/usr/bin/env python3
"""Shared-object files read and written apart from the runtime's code, from
the published AMF0 and AMF3 layouts.

  sol_tool.py dump FILE    prints the frame and the records as JSON
  sol_tool.py write FILE   writes a file of known records (AMF3)
  sol_tool.py write0 FILE  writes a version-3 file of known records (AMF0)
"""
import json
import struct
import sys


class Amf3Reader:
    def __init__(self, data):
        self.d = data
        self.p = 0
        self.strings = []
        self.objects = []
        self.traits = []

    def byte(self):
        if self.p >= len(self.d):
            raise EOFError
        b = self.d[self.p]
        self.p += 1
        return b

    def take(self, n):
        if self.p + n > len(self.d):
            raise EOFError
        b = self.d[self.p:self.p + n]
        self.p += n
        return b

    def u29(self):
        n = 0
        for i in range(4):
            b = self.byte()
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
        s = self.take(h >> 1).decode('utf-8')
        if s:
            self.strings.append(s)
        return s

    def value(self):
        m = self.byte()
        if m == 0x00:
            return {'undefined': True}
        if m == 0x01:
            return None
        if m == 0x02:
            return False
        if m == 0x03:
            return True
        if m == 0x04:
            n = self.u29()
            return n - (1 << 29) if n & (1 << 28) else n
        if m == 0x05:
            return struct.unpack('>d', self.take(8))[0]
        if m == 0x06:
            return self.string()
        if m in (0x07, 0x0B):
            h = self.u29()
            if not h & 1:
                return self.objects[h >> 1]
            x = {'xml': self.take(h >> 1).decode('utf-8')}
            self.objects.append(x)
            return x
        if m == 0x08:
            h = self.u29()
            if not h & 1:
                return self.objects[h >> 1]
            x = {'date': struct.unpack('>d', self.take(8))[0]}
            self.objects.append(x)
            return x
        if m == 0x09:
            h = self.u29()
            if not h & 1:
                return self.objects[h >> 1]
            x = {'array': [], 'assoc': {}}
            self.objects.append(x)
            while True:
                k = self.string()
                if not k:
                    break
                x['assoc'][k] = self.value()
            for _ in range(h >> 1):
                x['array'].append(self.value())
            return x
        if m == 0x0A:
            h = self.u29()
            if not h & 1:
                return self.objects[h >> 1]
            if not h & 2:
                t = self.traits[h >> 2]
            else:
                if h & 4:
                    raise ValueError('externalizable')
                t = {'alias': self.string(), 'dynamic': bool(h & 8),
                     'sealed': [self.string() for _ in range(h >> 4)]}
                self.traits.append(t)
            x = {}
            self.objects.append(x)
            for k in t['sealed']:
                x[k] = self.value()
            if t['dynamic']:
                while True:
                    k = self.string()
                    if not k:
                        break
                    x[k] = self.value()
            return x
        if m == 0x0C:
            h = self.u29()
            if not h & 1:
                return self.objects[h >> 1]
            x = {'bytes': self.take(h >> 1).hex()}
            self.objects.append(x)
            return x
        raise ValueError('marker %d' % m)


class Amf0Reader:
    """AMF0 values; a switch marker hands one value to an AMF3 reader."""

    def __init__(self, data, p):
        self.d = data
        self.p = p
        self.objects = []

    def take(self, n):
        if self.p + n > len(self.d):
            raise EOFError
        b = self.d[self.p:self.p + n]
        self.p += n
        return b

    def byte(self):
        return self.take(1)[0]

    def utf(self):
        n, = struct.unpack('>H', self.take(2))
        return self.take(n).decode('utf-8')

    def members(self, x):
        while True:
            k = self.utf()
            if not k and self.d[self.p] == 9:
                self.p += 1
                return x
            x[k] = self.value()

    def value(self):
        m = self.byte()
        if m == 0:
            v, = struct.unpack('>d', self.take(8))
            return int(v) if v == int(v) and abs(v) < 2 ** 53 else v
        if m == 1:
            return bool(self.byte())
        if m == 2:
            return self.utf()
        if m in (3, 16):
            if m == 16:
                self.utf()
            x = {}
            self.objects.append(x)
            return self.members(x)
        if m in (5, 6):
            return None
        if m == 7:
            i, = struct.unpack('>H', self.take(2))
            return self.objects[i]
        if m == 8:
            self.take(4)
            x = {}
            self.objects.append(x)
            return self.members(x)
        if m == 10:
            n, = struct.unpack('>I', self.take(4))
            x = []
            self.objects.append(x)
            for _ in range(n):
                x.append(self.value())
            return x
        if m == 11:
            t, = struct.unpack('>d', self.take(8))
            self.take(2)
            return {'date': t}
        if m == 12:
            n, = struct.unpack('>I', self.take(4))
            return self.take(n).decode('utf-8')
        if m == 17:
            r = Amf3Reader(self.d)
            r.p = self.p
            v = r.value()
            self.p = r.p
            return v
        raise ValueError('amf0 marker %d' % m)


def plain(v, path):
    """A JSON form; an object that contains itself prints the number of
    levels up to where it was met first."""
    if isinstance(v, (dict, list)):
        for i, a in enumerate(path):
            if a is v:
                return {'cycle': len(path) - i}
        path = path + [v]
        if isinstance(v, dict):
            return {k: plain(x, path) for k, x in v.items()}
        return [plain(x, path) for x in v]
    return v


def dump(path):
    d = open(path, 'rb').read()
    word, length = struct.unpack('>HI', d[0:6])
    assert word >> 6 == 2 and word & 0x3F == 0x3F, 'header'
    assert 6 + length <= len(d), 'length'
    body = d[6:6 + length]
    assert body[0:4] == b'TCSO', 'magic'
    version, = struct.unpack('>H', body[4:6])
    p = 6
    reserved = 0
    if version == 4:
        reserved, = struct.unpack('>I', body[p:p + 4])
        p += 4
    n, = struct.unpack('>H', body[p:p + 2])
    name = body[p + 2:p + 2 + n].decode('utf-8')
    p += 2 + n
    encoding, = struct.unpack('>I', body[p:p + 4])
    p += 4
    records = {}
    if encoding > 2:
        r = Amf3Reader(body)
        r.p = p
        while r.p < len(body):
            k = r.string()
            v = r.value()
            state = r.byte()
            records[k] = [plain(v, []), state]
    else:
        r = Amf0Reader(body, p)
        while r.p < len(body):
            k = r.utf()
            if body[r.p] == 9:
                break
            v = r.value()
            state = r.byte()
            records[k] = [plain(v, []), state]
    out = {'version': version, 'reserved': reserved, 'name': name, 'encoding': encoding,
           'records': records}
    rest = d[6 + length:]
    if rest:
        word, klen = struct.unpack('>HI', rest[0:6])
        assert word == 0x00FF, 'key block'
        n, = struct.unpack('>H', rest[6:8])
        out['key'] = rest[8:8 + n].decode('utf-8')
    print(json.dumps(out, sort_keys=True))


def u29(n):
    n &= 0x1FFFFFFF
    if n < 0x80:
        return bytes([n])
    if n < 0x4000:
        return bytes([0x80 | (n >> 7), n & 0x7F])
    if n < 0x200000:
        return bytes([0x80 | (n >> 14), 0x80 | ((n >> 7) & 0x7F), n & 0x7F])
    return bytes([0x80 | (n >> 22), 0x80 | ((n >> 15) & 0x7F), 0x80 | ((n >> 8) & 0x7F), n & 0xFF])


def write(path):
    strings = {}

    def s(text):
        if text in strings:
            return u29(strings[text] << 1)
        b = text.encode('utf-8')
        if text:
            strings[text] = len(strings)
        return u29((len(b) << 1) | 1) + b

    records = b''
    records += s('level') + b'\x04' + u29(7) + b'\x00'
    records += s('stars') + b'\x05' + struct.pack('>d', 12.5) + b'\x00'
    records += s('child') + b'\x06' + s('Ana \u00e9') + b'\x00'
    # An anonymous dynamic object {level: -3}: a traits header, then its
    # name given by reference to the first record's name.
    records += s('nested') + b'\x0A' + u29(0x0B) + s('') + s('level') + b'\x04' + u29(-3) + s('') + b'\x00'
    # A dense array [true, "Ana \u00e9" by reference], then the object again by reference.
    records += s('list') + b'\x09' + u29((2 << 1) | 1) + s('') + b'\x03' + b'\x06' + s('Ana \u00e9') + b'\x00'
    records += s('again') + b'\x0A' + u29(0 << 1) + b'\x00'
    name = 'progress'.encode('utf-8')
    body = b'TCSO' + struct.pack('>HI', 4, 0) + struct.pack('>H', len(name)) + name + struct.pack('>I', 3) + records
    open(path, 'wb').write(struct.pack('>HI', 0x00BF, len(body)) + body)


def write0(path):
    def utf(text):
        b = text.encode('utf-8')
        return struct.pack('>H', len(b)) + b

    def number(v):
        return b'\x00' + struct.pack('>d', v)

    records = b''
    records += utf('level') + number(7) + b'\x00'
    records += utf('child') + b'\x02' + utf('Ana \u00e9') + b'\x00'
    records += utf('done') + b'\x01\x01' + b'\x00'
    # {stars: 12.5, inner: [1, 2]} and the same object again by reference.
    nested = utf('stars') + number(12.5) + utf('inner') + b'\x0A' + struct.pack('>I', 2) + number(1) + number(2)
    records += utf('nested') + b'\x03' + nested + utf('') + b'\x09' + b'\x00'
    records += utf('again') + b'\x07' + struct.pack('>H', 0) + b'\x00'
    records += utf('when') + b'\x0B' + struct.pack('>dh', 86400000.0, 0) + b'\x00'
    name = 'progress'.encode('utf-8')
    # Version 3: no reserved word.
    body = b'TCSO' + struct.pack('>H', 3) + struct.pack('>H', len(name)) + name + struct.pack('>I', 0) + records
    open(path, 'wb').write(struct.pack('>HI', 0x00BF, len(body)) + body)


if __name__ == '__main__':
    {'dump': dump, 'write': write, 'write0': write0}[sys.argv[1]](sys.argv[2])

#!/usr/bin/env python3
"""Writes amf3_fixtures.inc: AMF3 bytes of small value graphs, made by an
encoder and checked by a decoder that are both written here from the AMF3
byte layout alone (markers, U29, the three reference tables), independently
of the VM's writer. The C++ test builds the same graphs from the `text`
column and compares the VM writer's bytes with these, then reads them back.

Value text: JSON plus `undefined`, numbers with '.' or an exponent are
doubles (others integers), and `#n=value` / `#n#` to share one object.
Objects here carry at most one dynamic key: the VM enumerates a plain
object's keys in hash order, which no fixture should depend on.

Run: python3 tests/vm/builtins/gen_amf3_fixtures.py  (rewrites the .inc)
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


class Undefined:
    pass


UNDEFINED = Undefined()


class Double(float):
    """A number the text wrote with '.' or an exponent: always marker 05."""


# ---- value text ---------------------------------------------------------------------------

def parse(text):
    pos = 0
    shared = {}

    def ws():
        nonlocal pos
        while pos < len(text) and text[pos] in ' \t\n':
            pos += 1

    def value():
        nonlocal pos
        ws()
        c = text[pos]
        if c == '#':
            end = pos + 1
            while text[end].isdigit():
                end += 1
            n = int(text[pos + 1:end])
            if text[end] == '#':
                pos = end + 1
                return shared[n]
            assert text[end] == '='
            pos = end + 1
            ws()
            # A container is registered before its members, so it may hold itself.
            if text[pos] == '[':
                shared[n] = []
                return array(shared[n])
            if text[pos] == '{':
                shared[n] = {}
                return obj(shared[n])
            v = value()
            shared[n] = v
            return v
        if c == '[':
            return array([])
        if c == '{':
            return obj({})
        if c == '"':
            end = pos + 1
            out = ''
            while text[end] != '"':
                if text[end] == '\\':
                    e = text[end + 1]
                    if e == 'u':
                        out += chr(int(text[end + 2:end + 6], 16))
                        end += 6
                        continue
                    out += {'n': '\n', 't': '\t', '"': '"', '\\': '\\'}[e]
                    end += 2
                    continue
                out += text[end]
                end += 1
            pos = end + 1
            # \u escapes of a surrogate pair make one character.
            return out.encode('utf-16-le', 'surrogatepass').decode('utf-16-le')
        for word, v in (('undefined', UNDEFINED), ('null', None), ('true', True), ('false', False)):
            if text.startswith(word, pos):
                pos += len(word)
                return v
        end = pos
        while end < len(text) and text[end] in '+-0123456789.eE':
            end += 1
        num = text[pos:end]
        pos = end
        if any(ch in num for ch in '.eE'):
            return Double(float(num))
        return int(num)

    def array(out):
        nonlocal pos
        pos += 1
        ws()
        if text[pos] == ']':
            pos += 1
            return out
        while True:
            out.append(value())
            ws()
            if text[pos] == ']':
                pos += 1
                return out
            assert text[pos] == ','
            pos += 1

    def obj(out):
        nonlocal pos
        pos += 1
        ws()
        if text[pos] == '}':
            pos += 1
            return out
        while True:
            k = value()
            ws()
            assert text[pos] == ':'
            pos += 1
            out[k] = value()
            ws()
            if text[pos] == '}':
                pos += 1
                return out
            assert text[pos] == ','
            pos += 1

    v = value()
    ws()
    assert pos == len(text), text
    return v


# ---- encoder --------------------------------------------------------------------------------

def u29(n):
    assert 0 <= n <= 0x1FFFFFFF
    if n < 0x80:
        return bytes([n])
    if n < 0x4000:
        return bytes([(n >> 7) | 0x80, n & 0x7F])
    if n < 0x200000:
        return bytes([(n >> 14) | 0x80, ((n >> 7) & 0x7F) | 0x80, n & 0x7F])
    return bytes([(n >> 22) | 0x80, ((n >> 15) & 0x7F) | 0x80, ((n >> 8) & 0x7F) | 0x80, n & 0xFF])


class Encoder:
    def __init__(self):
        self.out = bytearray()
        self.strings = {}
        self.objects = {}
        self.traits = {}

    def string(self, s):
        if s == '':
            self.out += u29(1)
            return
        if s in self.strings:
            self.out += u29(self.strings[s] << 1)
            return
        self.strings[s] = len(self.strings)
        data = s.encode('utf-8')
        self.out += u29(len(data) << 1 | 1) + data

    def reference(self, v):
        if id(v) in self.objects:
            self.out += u29(self.objects[id(v)] << 1)
            return True
        self.objects[id(v)] = len(self.objects)
        return False

    def value(self, v):
        if v is UNDEFINED:
            self.out.append(0x00)
        elif v is None:
            self.out.append(0x01)
        elif v is True or v is False:
            self.out.append(0x03 if v else 0x02)
        elif isinstance(v, Double):
            self.out.append(0x05)
            self.out += struct.pack('>d', v)
        elif isinstance(v, int):
            if -(1 << 28) <= v < (1 << 28):
                self.out.append(0x04)
                self.out += u29(v & 0x1FFFFFFF)
            else:
                self.out.append(0x05)
                self.out += struct.pack('>d', float(v))
        elif isinstance(v, str):
            self.out.append(0x06)
            self.string(v)
        elif isinstance(v, list):
            self.out.append(0x09)
            if self.reference(v):
                return
            self.out += u29(len(v) << 1 | 1)
            self.out += u29(1)  # no associative part
            for item in v:
                self.value(item)
        elif isinstance(v, dict):
            self.out.append(0x0A)
            if self.reference(v):
                return
            # Anonymous dynamic objects: one traits record, introduced once.
            key = ('', True, ())
            if key in self.traits:
                self.out += u29(self.traits[key] << 2 | 1)
            else:
                self.traits[key] = len(self.traits)
                self.out += u29(0 << 4 | 8 | 3)
                self.string('')
            for k, item in v.items():
                self.string(k)
                self.value(item)
            self.string('')
        else:
            raise TypeError(v)


# ---- decoder (checks what the encoder made) ----------------------------------------------------

class Decoder:
    def __init__(self, data):
        self.data = data
        self.pos = 0
        self.strings = []
        self.objects = []
        self.traits = []

    def byte(self):
        b = self.data[self.pos]
        self.pos += 1
        return b

    def u29(self):
        n = 0
        for _ in range(3):
            b = self.byte()
            if not b & 0x80:
                return n << 7 | b
            n = n << 7 | (b & 0x7F)
        return n << 8 | self.byte()

    def string(self):
        h = self.u29()
        if not h & 1:
            return self.strings[h >> 1]
        n = h >> 1
        if n == 0:
            return ''
        s = self.data[self.pos:self.pos + n].decode('utf-8')
        self.pos += n
        self.strings.append(s)
        return s

    def value(self):
        m = self.byte()
        if m == 0x00:
            return UNDEFINED
        if m == 0x01:
            return None
        if m in (0x02, 0x03):
            return m == 0x03
        if m == 0x04:
            n = self.u29()
            return n - (1 << 29) if n & (1 << 28) else n
        if m == 0x05:
            (d,) = struct.unpack('>d', self.data[self.pos:self.pos + 8])
            self.pos += 8
            return Double(d)
        if m == 0x06:
            return self.string()
        h = self.u29()
        if not h & 1:
            return self.objects[h >> 1]
        if m == 0x09:
            out = []
            self.objects.append(out)
            while self.string() != '':
                raise ValueError('associative part not expected in fixtures')
            for _ in range(h >> 1):
                out.append(self.value())
            return out
        if m == 0x0A:
            if h & 3 == 1:
                alias, dynamic, names = self.traits[h >> 2]
            else:
                alias = self.string()
                dynamic = bool(h & 8)
                names = [self.string() for _ in range(h >> 4)]
                self.traits.append((alias, dynamic, names))
            out = {}
            self.objects.append(out)
            for name in names:
                out[name] = self.value()
            if dynamic:
                while True:
                    k = self.string()
                    if k == '':
                        break
                    out[k] = self.value()
            return out
        raise ValueError('marker %#x' % m)


def same(a, b, seen=None):
    seen = {} if seen is None else seen
    if isinstance(a, (list, dict)):
        if id(a) in seen:
            return seen[id(a)] is b
        seen[id(a)] = b
    if isinstance(a, int) and not isinstance(a, bool) and isinstance(b, Double):
        return float(a) == b  # integers outside 29 bits travel as doubles
    if type(a) is not type(b) and not (isinstance(a, int) and isinstance(b, int)):
        return False
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y, seen) for x, y in zip(a, b))
    if isinstance(a, dict):
        return list(a) == list(b) and all(same(a[k], b[k], seen) for k in a)
    if isinstance(a, float):
        return struct.pack('>d', a) == struct.pack('>d', b)
    return a == b


CASES = [
    ('undefined', 'undefined'),
    ('null', 'null'),
    ('true', 'true'),
    ('false', 'false'),
    ('zero', '0'),
    ('int300', '300'),
    ('intMinus1', '-1'),
    ('intMaxU29', '268435455'),
    ('intTooLarge', '268435456'),
    ('intMin', '-268435456'),
    ('intBelowMin', '-268435457'),
    ('int2pow21', '2097152'),
    ('doubleOne', '1.0'),
    ('doubleFraction', '3.25'),
    ('doubleNegZero', '-0.0'),
    ('doubleLarge', '1e300'),
    ('emptyString', '""'),
    ('stringAbc', '"abc"'),
    ('stringUnicode', '"\\u00e9\\u4e2d\\ud83d\\ude00"'),
    ('stringRepeated', '["abc", "abc", "", "", "x", "abc"]'),
    ('emptyArray', '[]'),
    ('denseArray', '[1, 2.5, "s", null, true, undefined]'),
    ('nestedArrays', '[[1], [[2]], []]'),
    ('emptyObject', '{}'),
    ('objectOneKey', '{"a": 1}'),
    ('objectsShareTraits', '[{"a": 1}, {"b": "a"}, {}]'),
    ('sharedObject', '[#0={"k": "v"}, #0#, #0#]'),
    ('sharedArray', '[#0=[1, 2], #0#]'),
    ('selfCycle', '#0=[1, #0#]'),
    ('objectCycle', '#0={"me": #0#}'),
    ('keyStringReused', '[{"name": "name"}, "name"]'),
    ('longString', '"' + 'x' * 200 + '"'),
]


def main():
    rows = []
    for name, text in CASES:
        value = parse(text)
        enc = Encoder()
        enc.value(value)
        data = bytes(enc.out)
        dec = Decoder(data)
        back = dec.value()
        assert dec.pos == len(data), name
        assert same(value, back), name
        escaped = text.replace('\\', '\\\\').replace('"', '\\"')
        hexbytes = ', '.join('0x%02X' % b for b in data)
        rows.append('    {"%s", "%s", {%s}},' % (name, escaped, hexbytes))
    with open(os.path.join(HERE, 'amf3_fixtures.inc'), 'w') as f:
        f.write('// Generated by gen_amf3_fixtures.py: {case name, value text, AMF3 bytes}. Do not edit.\n')
        f.write('\n'.join(rows) + '\n')


if __name__ == '__main__':
    main()

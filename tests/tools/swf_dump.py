#!/usr/bin/env python3
"""Reads a SWF file with struct, zlib and a bit reader of its own and prints
one line per tag (sprite tags indented), so the writer's tests can compare
its bytes with an independent reading of the published record layouts.

usage: swf_dump.py FILE
"""
import struct
import sys
import zlib


class Bits:
    """Bit fields most significant bit first, starting at a byte."""

    def __init__(self, data, pos):
        self.data = data
        self.pos = pos  # byte of the next bit
        self.bit = 0    # bits of data[pos] already used

    def ub(self, n):
        v = 0
        for _ in range(n):
            if self.pos >= len(self.data):
                raise ValueError("bit read past the end")
            byte = self.data[self.pos]
            v = (v << 1) | ((byte >> (7 - self.bit)) & 1)
            self.bit += 1
            if self.bit == 8:
                self.bit = 0
                self.pos += 1
        return v

    def sb(self, n):
        v = self.ub(n)
        if n and v & (1 << (n - 1)):
            v -= 1 << n
        return v

    def align(self):
        if self.bit:
            self.bit = 0
            self.pos += 1
        return self.pos


class Body:
    def __init__(self, data, pos=0, end=None):
        self.data = data
        self.pos = pos
        self.end = len(data) if end is None else end

    def take(self, fmt):
        size = struct.calcsize(fmt)
        if self.pos + size > self.end:
            raise ValueError("read past the tag")
        v = struct.unpack_from(fmt, self.data, self.pos)
        self.pos += size
        return v if len(v) > 1 else v[0]

    def u8(self):
        return self.take("<B")

    def u16(self):
        return self.take("<H")

    def s16(self):
        return self.take("<h")

    def u32(self):
        return self.take("<I")

    def string(self):
        z = self.data.index(b"\0", self.pos, self.end)
        s = self.data[self.pos:z].decode("utf-8")
        self.pos = z + 1
        return s

    def bits(self):
        return Bits(self.data, self.pos)

    def done_bits(self, b):
        self.pos = b.align()

    def rect(self):
        b = self.bits()
        n = b.ub(5)
        r = tuple(b.sb(n) for _ in range(4))
        self.done_bits(b)
        return "(%d,%d,%d,%d)" % r

    def matrix(self):
        b = self.bits()
        parts = []
        if b.ub(1):
            n = b.ub(5)
            parts.append("scale=%d,%d" % (b.sb(n), b.sb(n)))
        if b.ub(1):
            n = b.ub(5)
            parts.append("skew=%d,%d" % (b.sb(n), b.sb(n)))
        n = b.ub(5)
        parts.append("t=%d,%d" % (b.sb(n), b.sb(n)))
        self.done_bits(b)
        return "[" + " ".join(parts) + "]"

    def cxform(self, alpha):
        b = self.bits()
        has_add, has_mult, n = b.ub(1), b.ub(1), b.ub(4)
        k = 4 if alpha else 3
        parts = []
        if has_mult:
            parts.append("mult=" + ",".join(str(b.sb(n)) for _ in range(k)))
        if has_add:
            parts.append("add=" + ",".join(str(b.sb(n)) for _ in range(k)))
        self.done_bits(b)
        return "{" + " ".join(parts) + "}"

    def color(self, alpha):
        c = self.take("<BBBB" if alpha else "<BBB")
        return "".join("%02x" % v for v in c)


def fill_style(body, alpha):
    t = body.u8()
    if t == 0:
        return "solid:" + body.color(alpha)
    if t in (0x10, 0x12, 0x13):
        m = body.matrix()
        b = body.bits()
        spread, interp, n = b.ub(2), b.ub(2), b.ub(4)
        body.done_bits(b)
        recs = []
        for _ in range(n):
            r = body.u8()
            recs.append("%d:%s" % (r, body.color(alpha)))
        s = "grad%02x:%s spread=%d interp=%d [%s]" % (t, m, spread, interp, " ".join(recs))
        if t == 0x13:
            s += " focal=%d" % body.s16()
        return s
    if 0x40 <= t <= 0x43:
        return "bitmap%02x:%d %s" % (t, body.u16(), body.matrix())
    raise ValueError("fill style type %#x" % t)


def style_arrays(body, version):
    alpha = version >= 3
    n = body.u8()
    if n == 0xFF:
        n = body.u16()
    fills = [fill_style(body, alpha) for _ in range(n)]
    n = body.u8()
    if n == 0xFF:
        n = body.u16()
    lines = []
    for _ in range(n):
        w = body.u16()
        if version == 4:
            flags = body.u16()
            s = "w=%d flags=%#x" % (w, flags)
            if (flags & 0x30) == 0x20:
                s += " miter=%d" % body.u16()
            if flags & 0x08:
                s += " fill=" + fill_style(body, True)
            else:
                s += " " + body.color(True)
        else:
            s = "w=%d %s" % (w, body.color(alpha))
        lines.append(s)
    return fills, lines


def shape_records(body, version, fill_bits, line_bits):
    out = []
    b = body.bits()
    while True:
        if b.ub(1):
            straight = b.ub(1)
            n = b.ub(4) + 2
            if straight:
                if b.ub(1):
                    out.append("line(%d,%d)" % (b.sb(n), b.sb(n)))
                elif b.ub(1):
                    out.append("line(0,%d)" % b.sb(n))
                else:
                    out.append("line(%d,0)" % b.sb(n))
            else:
                out.append("curve(%d,%d,%d,%d)" % tuple(b.sb(n) for _ in range(4)))
            continue
        flags = b.ub(5)
        if flags == 0:
            out.append("end")
            break
        parts = []
        if flags & 1:
            n = b.ub(5)
            parts.append("move=%d,%d" % (b.sb(n), b.sb(n)))
        if flags & 2:
            parts.append("fill0=%d" % b.ub(fill_bits))
        if flags & 4:
            parts.append("fill1=%d" % b.ub(fill_bits))
        if flags & 8:
            parts.append("line=%d" % b.ub(line_bits))
        if flags & 16:
            body.done_bits(b)
            fills, lines = style_arrays(body, version)
            parts.append("new fills=[%s] lines=[%s]" % ("; ".join(fills), "; ".join(lines)))
            b = body.bits()
            fill_bits, line_bits = b.ub(4), b.ub(4)
        out.append("style(" + " ".join(parts) + ")")
    body.done_bits(b)
    return out


def morph_fill(body):
    t = body.u8()
    if t == 0:
        return "solid:%s>%s" % (body.color(True), body.color(True))
    if t in (0x10, 0x12, 0x13):
        m1, m2 = body.matrix(), body.matrix()
        b = body.bits()
        spread, interp, n = b.ub(2), b.ub(2), b.ub(4)
        body.done_bits(b)
        recs = []
        for _ in range(n):
            r1, c1, r2, c2 = body.u8(), body.color(True), body.u8(), body.color(True)
            recs.append("%d:%s>%d:%s" % (r1, c1, r2, c2))
        s = "grad%02x:%s>%s spread=%d interp=%d [%s]" % (t, m1, m2, spread, interp, " ".join(recs))
        if t == 0x13:
            s += " focal=%d>%d" % (body.s16(), body.s16())
        return s
    if 0x40 <= t <= 0x43:
        return "bitmap%02x:%d %s>%s" % (t, body.u16(), body.matrix(), body.matrix())
    raise ValueError("morph fill style type %#x" % t)


def morph(code, body):
    s = "id=%d bounds=%s>%s" % (body.u16(), body.rect(), body.rect())
    if code == 84:
        s += " edge=%s>%s flags=%d" % (body.rect(), body.rect(), body.u8())
    offset = body.u32()
    start = body.pos
    n = body.u8()
    if n == 0xFF:
        n = body.u16()
    fills = [morph_fill(body) for _ in range(n)]
    n = body.u8()
    if n == 0xFF:
        n = body.u16()
    lines = []
    for _ in range(n):
        w1, w2 = body.u16(), body.u16()
        if code == 84:
            flags = body.u16()
            l = "w=%d>%d flags=%#x" % (w1, w2, flags)
            if (flags & 0x30) == 0x20:
                l += " miter=%d" % body.u16()
            if flags & 0x08:
                l += " fill=" + morph_fill(body)
            else:
                l += " %s>%s" % (body.color(True), body.color(True))
        else:
            l = "w=%d>%d %s>%s" % (w1, w2, body.color(True), body.color(True))
        lines.append(l)
    b = body.bits()
    fb, lb = b.ub(4), b.ub(4)
    body.done_bits(b)
    recs = shape_records(body, 3, fb, lb)
    if body.pos != start + offset:
        raise ValueError("end edges at %d, offset says %d" % (body.pos - start, offset))
    b = body.bits()
    efb, elb = b.ub(4), b.ub(4)
    body.done_bits(b)
    ends = shape_records(body, 3, efb, elb)
    return s + " fills=[%s] lines=[%s] start: %s end: %s" % ("; ".join(fills), "; ".join(lines), " ".join(recs),
                                                              " ".join(ends))


def button(code, body):
    s = "id=%d" % body.u16()
    offset = 0
    if code == 34:
        s += " menu=%d" % body.u8()
        at = body.pos
        offset = body.u16()
        if offset:
            s += " offset=%d" % offset
    recs = []
    while True:
        flags = body.u8()
        if flags == 0:
            break
        states = flags & 0x0F
        r = "[states=%d id=%d depth=%d matrix=%s" % (states, body.u16(), body.u16(), body.matrix())
        if code == 34:
            r += " cx=" + body.cxform(True)
            if flags & 0x10:
                r += " filters=[%s]" % filter_list(body)
            if flags & 0x20:
                r += " blend=%d" % body.u8()
        recs.append(r + "]")
    s += " records=" + "".join(recs)
    if code == 34 and offset:
        if body.pos != at + offset:
            raise ValueError("actions at %d, offset says %d" % (body.pos - at, offset))
        conds = []
        while True:
            size, flags = body.u16(), body.u16()
            if size:
                data = body.data[body.pos:body.pos + size - 4]
                body.pos += size - 4
            else:
                data = body.data[body.pos:body.end]
                body.pos = body.end
            conds.append("%#x:%s" % (flags, data.hex()))
            if size == 0:
                break
        s += " conditions=" + " ".join(conds)
    elif code == 7:
        s += " actions=" + body.data[body.pos:body.end].hex()
        body.pos = body.end
    return s


def encoded_u32(body):
    v = 0
    for i in range(5):
        b = body.u8()
        v |= (b & (0x7F if i < 4 else 0xFF)) << (7 * i)
        if not b & 0x80:
            break
    return v & 0xFFFFFFFF


def scenes(body):
    n = encoded_u32(body)
    sc = ["%d:%s" % (encoded_u32(body), body.string()) for _ in range(n)]
    n = encoded_u32(body)
    lb = ["%d:%s" % (encoded_u32(body), body.string()) for _ in range(n)]
    return "scenes=%s labels=%s" % (",".join(sc), ",".join(lb))


def lossless(code, body):
    cid, fmt, w, h = body.u16(), body.u8(), body.u16(), body.u16()
    alpha = code == 36
    table = body.u8() + 1 if fmt == 3 else 0
    raw = zlib.decompress(body.data[body.pos:body.end])
    pixels = []
    if fmt == 5:
        for i in range(w * h):
            a, r, g, bl = raw[4 * i:4 * i + 4]
            pixels.append(((a if alpha else 0xFF) << 24) | (r << 16) | (g << 8) | bl)
    elif fmt == 3:
        k = 4 if alpha else 3
        colors = []
        for i in range(table):
            c = raw[k * i:k * i + k]
            colors.append(((c[3] if alpha else 0xFF) << 24) | (c[0] << 16) | (c[1] << 8) | c[2])
        stride = (w + 3) & ~3
        base = k * table
        for y in range(h):
            for x in range(w):
                pixels.append(colors[raw[base + y * stride + x]])
        if len(raw) != base + stride * h:
            raise ValueError("colour-mapped data size")
    return "id=%d format=%d %dx%d pixels=%s" % (cid, fmt, w, h, ",".join("%08x" % p for p in pixels))


NAMES = {0: "End", 1: "ShowFrame", 2: "DefineShape", 4: "PlaceObject", 5: "RemoveObject", 9: "SetBackgroundColor",
         20: "DefineBitsLossless", 22: "DefineShape2", 26: "PlaceObject2", 28: "RemoveObject2", 32: "DefineShape3",
         36: "DefineBitsLossless2", 39: "DefineSprite", 46: "DefineMorphShape", 84: "DefineMorphShape2", 43: "FrameLabel", 56: "ExportAssets", 69: "FileAttributes",
         70: "PlaceObject3", 94: "PlaceObject4", 7: "DefineButton", 34: "DefineButton2", 86: "SceneAndLabels",
         8: "JPEGTables", 6: "DefineBits", 21: "DefineBitsJPEG2", 35: "DefineBitsJPEG3", 72: "DoABC", 76: "SymbolClass", 78: "DefineScalingGrid", 82: "DoABC2", 83: "DefineShape4",
         87: "DefineBinaryData", 37: "DefineEditText", 11: "DefineText", 33: "DefineText2", 48: "DefineFont2",
         73: "DefineFontAlignZones", 75: "DefineFont3", 91: "DefineFont4", 14: "DefineSound"}


def filter_list(body):
    out = []
    for _ in range(body.u8()):
        kind = body.u8()
        if kind == 6:
            out.append("matrix(" + ",".join("%g" % body.take("<f") for _ in range(20)) + ")")
        elif kind == 1:
            x, y = body.take("<i"), body.take("<i")
            out.append("blur(%g,%g,%d)" % (x / 65536, y / 65536, body.u8() >> 3))
        else:
            raise ValueError("filter kind %d" % kind)
    return " ".join(out)


def place2(code, body):
    flags = body.u8()
    flags2 = body.u8() if code == 70 else 0
    parts = ["depth=%d" % body.u16()]
    if flags & 1:
        parts.insert(0, "move")
    if flags2 & 0x08:
        parts.append("class=" + body.string())
    if flags & 0x02:
        parts.append("id=%d" % body.u16())
    if flags & 0x04:
        parts.append("matrix=" + body.matrix())
    if flags & 0x08:
        parts.append("cx=" + body.cxform(True))
    if flags & 0x10:
        parts.append("ratio=%d" % body.u16())
    if flags & 0x20:
        parts.append("name=" + body.string())
    if flags & 0x40:
        parts.append("clip=%d" % body.u16())
    if flags2 & 0x01:
        parts.append("filters=[%s]" % filter_list(body))
    if flags2 & 0x02:
        parts.append("blend=%d" % body.u8())
    if flags2 & 0x04:
        parts.append("cache=%d" % body.u8())
    if flags2 & 0x20:
        parts.append("visible=%d" % body.u8())
    if flags2 & 0x40:
        parts.append("bg=" + body.color(True))
    if flags2 & 0x10:
        parts.append("image")
    return " ".join(parts)


def edit_text(body):
    # Flags as the file stores them: the first byte's top bit (HasText) down
    # to its lowest (HasFont), then HasFontClass down to UseOutlines.
    cid = body.u16()
    s = "id=%d bounds=%s" % (cid, body.rect())
    first, second = body.u8(), body.u8()
    names = ["text", "wrap", "multiline", "password", "readonly", "color", "maxlen", "font",
             "class", "autosize", "layout", "noselect", "border", "static", "html", "outlines"]
    bits = [(first >> (7 - i)) & 1 for i in range(8)] + [(second >> (7 - i)) & 1 for i in range(8)]
    on = dict(zip(names, bits))
    s += " flags=" + ",".join(n for n in names if on[n])
    if on["font"]:
        s += " font=%d" % body.u16()
    if on["class"]:
        s += " class=%s" % body.string()
    if on["font"] or on["class"]:
        s += " height=%d" % body.u16()
    if on["color"]:
        s += " rgba=" + body.color(True)
    if on["maxlen"]:
        s += " maxlen=%d" % body.u16()
    if on["layout"]:
        align, left, right, indent, leading = body.take("<BHHhh")
        s += " layout=%d,%d,%d,%d,%d" % (align, left, right, indent, leading)
    s += " var=%r" % body.string()
    if on["text"]:
        s += " text=%r" % body.string()
    return s


def zone_float(v):
    """The player's 16-bit zone float: no hidden one, exponent biased by 16."""
    x = (v & 0x3FF) / 1024 * 2.0 ** (((v >> 10) & 0x1F) - 16)
    return -x if v & 0x8000 else x


def define_font(code, body):
    cid, flags, language = body.u16(), body.u8(), body.u8()
    n = body.u8()
    name = body.take("<%ds" % n).decode("utf-8") if n else ""
    count = body.u16()
    base = body.pos
    wide = flags & 0x08
    offsets = [body.u32() if wide else body.u16() for _ in range(count + 1)]
    glyphs = []
    for i in range(count):
        if base + offsets[i] != body.pos:
            raise ValueError("glyph %d at %d, its offset says %d" % (i, body.pos - base, offsets[i]))
        b = body.bits()
        fill_bits, line_bits = b.ub(4), b.ub(4)
        body.done_bits(b)
        glyphs.append(" ".join(shape_records(body, 1, fill_bits, line_bits)))
    if base + offsets[count] != body.pos:
        raise ValueError("code table at %d, the offsets say %d" % (body.pos - base, offsets[count]))
    codes = [body.u16() if flags & 0x04 else body.u8() for _ in range(count)]
    s = "id=%d flags=%#x language=%d name=%s glyphs=[%s]" % (
        cid, flags, language, name, "; ".join("%d:%s" % (c, g) for c, g in zip(codes, glyphs)))
    if flags & 0x80:
        ascent, descent, leading = body.u16(), body.u16(), body.s16()
        advances = [body.s16() for _ in range(count)]
        bounds = [body.rect() for _ in range(count)]
        pairs = []
        for _ in range(body.u16()):
            a, b = (body.u16(), body.u16()) if flags & 0x04 else (body.u8(), body.u8())
            pairs.append("%d,%d:%d" % (a, b, body.s16()))
        s += " ascent=%d descent=%d leading=%d advances=%s bounds=%s kerning=[%s]" % (
            ascent, descent, leading, ",".join(map(str, advances)), ",".join(bounds), " ".join(pairs))
    return s


def align_zones(body):
    cid, hint = body.u16(), body.u8()
    zones = []
    while body.pos < body.end:
        n = body.u8()
        data = ["%g/%g" % (zone_float(body.u16()), zone_float(body.u16())) for _ in range(n)]
        zones.append(" ".join(data) + " mask=%d" % body.u8())
    return "id=%d thickness=%d reserved=%d zones=[%s]" % (cid, hint >> 6, hint & 0x3F, "; ".join(zones))


def define_font4(body):
    cid, flags = body.u16(), body.u8()
    name = body.string()
    data = body.data[body.pos:body.end]
    body.pos = body.end
    return "id=%d flags=%#x name=%s data=%d bytes %s" % (cid, flags, name, len(data), data[:4].hex())


def define_text(code, body):
    s = "id=%d bounds=%s matrix=%s" % (body.u16(), body.rect(), body.matrix())
    glyph_bits, advance_bits = body.u8(), body.u8()
    records = []
    while True:
        flags = body.u8()
        if flags == 0:
            break
        if not flags & 0x80:
            raise ValueError("text record flags %#x" % flags)
        parts = []
        font = body.u16() if flags & 0x08 else None
        if font is not None:
            parts.append("font=%d" % font)
        if flags & 0x04:
            parts.append("color=" + body.color(code == 33))
        if flags & 0x01:
            parts.append("x=%d" % body.s16())
        if flags & 0x02:
            parts.append("y=%d" % body.s16())
        if font is not None:
            parts.append("height=%d" % body.u16())
        n = body.u8()
        b = body.bits()
        parts.append("glyphs=" + ",".join("%d/%d" % (b.ub(glyph_bits), b.sb(advance_bits)) for _ in range(n)))
        body.done_bits(b)
        records.append(" ".join(parts))
    return s + " bits=%d,%d records=[%s]" % (glyph_bits, advance_bits, "; ".join(records))


def tag_text(code, body):
    if code == 37:
        return edit_text(body)
    if code in (0, 1):
        return ""
    if code == 69:
        return "flags=%#x" % body.u32()
    if code == 9:
        return body.color(False)
    if code == 43:
        s = body.string()
        if body.pos < body.end:
            s += " anchor=%d" % body.u8()
        return s
    if code in (2, 22, 32, 83):
        version = {2: 1, 22: 2, 32: 3, 83: 4}[code]
        s = "id=%d bounds=%s" % (body.u16(), body.rect())
        if version == 4:
            s += " edge=%s flags=%d" % (body.rect(), body.u8())
        fills, lines = style_arrays(body, version)
        b = body.bits()
        fb, lb = b.ub(4), b.ub(4)
        body.done_bits(b)
        recs = shape_records(body, version, fb, lb)
        return s + " fills=[%s] lines=[%s] bits=%d,%d %s" % ("; ".join(fills), "; ".join(lines), fb, lb, " ".join(recs))
    if code == 4:
        s = "id=%d depth=%d matrix=%s" % (body.u16(), body.u16(), body.matrix())
        if body.pos < body.end:
            s += " cx=" + body.cxform(False)
        return s
    if code in (26, 70):
        return place2(code, body)
    if code == 94:
        body.data = body.data  # PlaceObject4: PlaceObject3's fields, then the data
        text = place2(70, body)
        rest = body.data[body.pos:body.end].hex()
        body.pos = body.end
        return text + " data=" + rest
    if code in (7, 34):
        return button(code, body)
    if code == 86:
        return scenes(body)
    if code == 8:
        return "tables=" + body.data[body.pos:body.end].hex()
    if code == 6:
        return "id=%d jpeg=%s" % (body.u16(), body.data[body.pos:body.end].hex())
    if code == 21:
        return "id=%d jpeg=%s" % (body.u16(), body.data[body.pos:body.end].hex())
    if code == 35:
        cid, n = body.u16(), body.u32()
        jpeg = body.data[body.pos:body.pos + n].hex()
        alpha = zlib.decompress(body.data[body.pos + n:body.end]).hex()
        return "id=%d jpeg=%s alpha=%s" % (cid, jpeg, alpha)
    if code == 5:
        return "id=%d depth=%d" % (body.u16(), body.u16())
    if code == 28:
        return "depth=%d" % body.u16()
    if code == 72:
        return "block=" + body.data[body.pos:body.end].hex()
    if code == 14:
        cid, flags, samples = body.u16(), body.u8(), body.u32()
        s = "id=%d format=%d rate=%d bits=%d stereo=%d samples=%d" % (
            cid, flags >> 4, (flags >> 2) & 3, 16 if flags & 2 else 8, flags & 1, samples)
        if flags >> 4 == 2:
            (seek,) = struct.unpack_from("<h", body.data, body.pos)
            body.pos += 2
            s += " seek=%d" % seek
        s += " data=%d" % (body.end - body.pos)
        body.pos = body.end
        return s
    if code == 82:
        flags = body.u32()
        return "flags=%d name=%s block=%s" % (flags, body.string(), body.data[body.pos:body.end].hex())
    if code in (76, 56):
        n = body.u16()
        return " ".join("%d:%s" % (body.u16(), body.string()) for _ in range(n))
    if code == 87:
        cid, reserved = body.u16(), body.u32()
        return "id=%d reserved=%d data=%s" % (cid, reserved, body.data[body.pos:body.end].hex())
    if code == 78:
        return "id=%d grid=%s" % (body.u16(), body.rect())
    if code in (20, 36):
        return lossless(code, body)
    if code in (46, 84):
        return morph(code, body)
    if code in (48, 75):
        return define_font(code, body)
    if code == 73:
        return align_zones(body)
    if code == 91:
        return define_font4(body)
    if code in (11, 33):
        return define_text(code, body)
    return "len=%d" % (body.end - body.pos)


def dump_tags(data, pos, end, indent, out):
    while pos < end:
        (word,) = struct.unpack_from("<H", data, pos)
        pos += 2
        code, length = word >> 6, word & 0x3F
        form = ""
        if length == 0x3F:
            (length,) = struct.unpack_from("<I", data, pos)
            pos += 4
            form = " [long]"
        if pos + length > end:
            raise ValueError("tag %d runs past its stream" % code)
        body = Body(data, pos, pos + length)
        name = NAMES.get(code, "tag%d" % code)
        if code == 39:
            cid, frames = body.u16(), body.u16()
            out.append("%s%s%s id=%d frames=%d" % (indent, name, form, cid, frames))
            dump_tags(data, body.pos, body.end, indent + "  ", out)
        else:
            text = tag_text(code, body)
            if code not in (39, 20, 36, 72, 82, 87, 6, 8, 21, 35) and body.pos != body.end:
                raise ValueError("%s: %d bytes left over" % (name, body.end - body.pos))
            out.append("%s%s%s%s" % (indent, name, form, (" " + text) if text else ""))
        pos += length
        if code == 0:
            break
    if pos != end:
        out.append("%s%d bytes after End" % (indent, end - pos))


def main():
    data = open(sys.argv[1], "rb").read()
    sig, version, length = data[:3].decode("latin-1"), data[3], struct.unpack_from("<I", data, 4)[0]
    if sig == "CWS":
        data = data[:8] + zlib.decompress(data[8:])
    elif sig != "FWS":
        raise ValueError("not a SWF")
    if len(data) != length:
        raise ValueError("length %d, header says %d" % (len(data), length))
    body = Body(data, 8)
    frame = body.rect()
    rate, count = body.u16(), body.u16()
    out = ["%s %d frame=%s rate=%d count=%d" % (sig, version, frame, rate, count)]
    dump_tags(data, body.pos, len(data), "", out)
    print("\n".join(out))


if __name__ == "__main__":
    main()

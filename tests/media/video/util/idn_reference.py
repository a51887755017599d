#!/usr/bin/env python3
"""Host names in many scripts with their expected ASCII forms, one a line:
the name's UTF-16 units in hex, then Python's answer and libidn2's (the
library of Debian's idn2 tool, transitional lookup with the STD3 rules), each
an ASCII host or "!". Python's answer is IDNA2003 (encodings.idna's nameprep
and Punycode) with the STD3 ASCII rules and the limits of the runtime's
conversion; empty labels are kept, as the runtime keeps them.

    idn_reference.py COUNT SEED

The idn2 tool is asked too, on the first 150 names libidn2 converts, and must
agree with its library (the library answers the rest, a process a name being
slow).
"""
import ctypes
import ctypes.util
import os
import random
import re
import stringprep
import subprocess
import sys
from encodings import idna
import unicodedata as current
from unicodedata import ucd_3_2_0 as unicodedata

SEPARATORS = re.compile("([\u002E\u3002\uFF0E\uFF61])")

# Code point ranges of letters, marks and symbols of many scripts, with a few
# that nameprep maps, folds or forbids.
POOLS = {
    "latin": [(0x61, 0x7A), (0x41, 0x5A), (0x30, 0x39), (0xC0, 0xFF), (0x100, 0x17F), (0x180, 0x24F)],
    "greek": [(0x386, 0x3CE), (0x3D0, 0x3F5), (0x1F00, 0x1FFC)],
    "cyrillic": [(0x400, 0x4FF)],
    "armenian": [(0x531, 0x556), (0x561, 0x587)],
    "hebrew": [(0x5D0, 0x5EA)],
    "arabic": [(0x621, 0x64A), (0x660, 0x669), (0xFB50, 0xFBB1), (0xFE70, 0xFEFC)],
    "devanagari": [(0x905, 0x939), (0x93E, 0x94D), (0x966, 0x96F)],
    "bengali": [(0x985, 0x9B9), (0x9BE, 0x9CD)],
    "tamil": [(0xB85, 0xBB9), (0xBBE, 0xBCD)],
    "thai": [(0xE01, 0xE3A), (0xE40, 0xE4E)],
    "georgian": [(0x10A0, 0x10C5), (0x10D0, 0x10F8)],
    "hangul": [(0xAC00, 0xD7A3), (0x1100, 0x1112), (0x1161, 0x1175), (0x11A8, 0x11C2), (0x3131, 0x318E)],
    "kana": [(0x3041, 0x3094), (0x30A1, 0x30FA), (0xFF66, 0xFF9F)],
    "cjk": [(0x4E00, 0x9FA5), (0x3400, 0x4DB5), (0xF900, 0xFA2D)],
    "ethiopic": [(0x1200, 0x1286)],
    "cherokee": [(0x13A0, 0x13F4)],
    "fullwidth": [(0xFF10, 0xFF19), (0xFF21, 0xFF3A), (0xFF41, 0xFF5A)],
    "compat": [(0xFB00, 0xFB06), (0x2160, 0x217F), (0x2460, 0x249B), (0x24B6, 0x24E9), (0x2070, 0x2079),
               (0x3380, 0x33DD), (0x1D400, 0x1D4FF), (0xDF, 0xDF), (0x17F, 0x17F), (0x130, 0x131)],
    "marks": [(0x300, 0x34E), (0x483, 0x486), (0x591, 0x5A1), (0x64B, 0x655), (0x93C, 0x93C), (0x3099, 0x309A)],
    "odd": [(0xAD, 0xAD), (0x200B, 0x200D), (0xFE00, 0xFE0F), (0xA0, 0xA0), (0x3000, 0x3000), (0x200E, 0x200F),
            (0x202A, 0x202E), (0xE000, 0xE010), (0xFFFD, 0xFFFD), (0x2FF0, 0x2FFB), (0x2024, 0x2024),
            (0x5BE, 0x5BE), (0x0221, 0x0221), (0x1E900, 0x1E943), (0x20000, 0x2A6D6), (0x10400, 0x1044F)],
}


def pick(rng, pool):
    lo, hi = rng.choice(POOLS[pool])
    return chr(rng.randint(lo, hi))


def label(rng):
    main = rng.choice([p for p in POOLS if p not in ("marks", "odd")])
    n = rng.randint(1, 12)
    out = []
    for _ in range(n):
        r = rng.random()
        if r < 0.70:
            out.append(pick(rng, main))
        elif r < 0.80:
            out.append(pick(rng, "marks"))
        elif r < 0.86:
            out.append(pick(rng, "latin"))
        elif r < 0.92:
            out.append(pick(rng, "compat"))
        elif r < 0.985:
            out.append("-" if 0 < len(out) < n - 1 else pick(rng, main))
        else:
            out.append(pick(rng, "odd"))
    return "".join(out)


def host(rng):
    parts = [label(rng) for _ in range(rng.randint(1, 4))]
    if rng.random() < 0.3:
        parts.append(rng.choice(["com", "de", "org", "jp", "рф", "中国"]))
    seps = [rng.choice(".....\u3002\uFF0E\uFF61") for _ in parts[1:]]
    text = parts[0]
    for s, p in zip(seps, parts[1:]):
        text += s + p
    return text


def std3_ok(text):
    for c in text:
        o = ord(c)
        if o < 0x2D or o in (0x2E, 0x2F) or 0x3A <= o <= 0x40 or 0x5B <= o <= 0x60 or 0x7B <= o <= 0x7F:
            return False
    return not (text.startswith("-") or text.endswith("-"))


def python_label(lab):
    if len(lab.encode("utf-16-le")) // 2 > 128:
        return None
    if all(ord(c) < 128 for c in lab):
        prepared = lab
    else:
        try:
            prepared = idna.nameprep(lab)
        except UnicodeError:
            return None
    if not prepared or not std3_ok(prepared):
        return None
    if all(ord(c) < 128 for c in prepared):
        out = prepared.encode("ascii")
    else:
        if prepared.startswith("xn--"):
            return None
        out = b"xn--" + prepared.encode("punycode")
    return out.decode("ascii") if 0 < len(out) < 64 else None


def python_host(name):
    parts = SEPARATORS.split(name)
    out = []
    for i, p in enumerate(parts):
        if i % 2:
            out.append(".")
        elif p:
            a = python_label(p)
            if a is None:
                return "!"
            out.append(a)
    return "".join(out)


lib = ctypes.CDLL(ctypes.util.find_library("idn2") or "libidn2.so.0")
lib.idn2_to_ascii_8z.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p), ctypes.c_int]
lib.idn2_free.argtypes = [ctypes.c_void_p]
IDN2_NFC_INPUT, IDN2_TRANSITIONAL, IDN2_USE_STD3_ASCII_RULES = 1, 4, 32


def idn2_host(name):
    out = ctypes.c_char_p()
    rc = lib.idn2_to_ascii_8z(name.encode("utf-8"), ctypes.byref(out),
                              IDN2_NFC_INPUT | IDN2_TRANSITIONAL | IDN2_USE_STD3_ASCII_RULES)
    if rc != 0:
        return "!"
    text = out.value.decode("ascii")
    lib.idn2_free(ctypes.cast(out, ctypes.c_void_p))
    return text


def stable(name):
    return all(unicodedata.category(c) != "Cn" and not 0x13A0 <= ord(c) <= 0x13FF for c in name)


def idn2_tool(name):
    """The idn2 tool's answer (one process a name: it stops at the first failure)."""
    env = dict(os.environ, LC_ALL="C.UTF-8")
    r = subprocess.run(["idn2", "-T", "--usestd3asciirules", "--quiet", "--", name], capture_output=True, env=env)
    return r.stdout.decode("ascii").strip() if r.returncode == 0 else "!"


def folds_as_3_2(c):
    """Whether this Python's nameprep folds c as Unicode 3.2 does: older
    stringprep modules fold by today's Unicode, which moves code points 3.2
    left unassigned and folds Georgian, Cherokee and a few others onto letters
    it did not have."""
    if unicodedata.category(c) == "Cn":
        return stringprep.map_table_b2(c) == c
    return all(unicodedata.category(m) != "Cn" for m in stringprep.map_table_b2(c))


def python_exact(name):
    return not any((unicodedata.category(c) == "Cn" and current.combining(c)) or not folds_as_3_2(c) for c in name)


def main():
    count, seed = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    tool_checks = 0
    for _ in range(count):
        name = host(rng)
        units = name.encode("utf-16-be").hex()
        library = idn2_host(name)
        # The tool itself, on a sample: it must answer what its library does.
        if tool_checks < 150 and stable(name) and library != "!":
            tool_checks += 1
            tool = idn2_tool(name)
            if tool != library:
                sys.exit("idn2 tool %r and libidn2 %r differ on %r" % (tool, library, name))
        sys.stdout.write("%s\t%s\t%s\t%d\t%d\n" % (units, python_host(name), library, stable(name),
                                                python_exact(name)))


main()

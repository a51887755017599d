#!/usr/bin/env python3
"""A second reading of the group neighbours' messages, written from their layouts alone, for the message tests.

Reads requests (one per line) from the file named on the command line and prints one answer line per request:
  R <hex>          a range list: "fail", "empty" or the ranges "lo-hi lo-hi ..."
  S <lo-hi ...>    the range list of those (sorted, disjoint, not touching) ranges, as hex ("" when none)
  H <local> <mode> <target> <from> <to> <addr:nearest> ...
                   the next hop of a routed message (256-bit values in hex, mode 1 nearest, 0 exact, each
                   neighbour's flag 1 nearest, 0 exact): "none", "self" or the neighbour's position in the list
  M <hex>          a member list: "fail" or "ask surplus observed|- senderaddrs|- ; key/age/addrs|- ; ..."
                   with addresses as "v4:a.b.c.d:port:origin" or "v6:hex:port:origin", link-local ones dropped
                   from the entries, eight at most.
"""
import ipaddress
import sys

MAX64 = (1 << 64) - 1


def vlu(b, i):
    """(value, next index) or None; values past 64 bits saturate."""
    value = 0
    while True:
        if i >= len(b):
            return None
        c = b[i]
        i += 1
        value = (value << 7) | (c & 0x7F)
        if not c & 0x80:
            return min(value, MAX64), i


def enc_vlu(v):
    groups = []
    while True:
        groups.append(v & 0x7F)
        v >>= 7
        if not v:
            break
    groups.reverse()
    return bytes([g | 0x80 for g in groups[:-1]] + [groups[-1]])


def ranges_of(b):
    if not b:
        return []
    got = vlu(b, 0)
    if got is None:
        return None
    current, i = got
    if i == len(b):
        return [(current, current)]
    out = []
    while i < len(b):
        got = vlu(b, i)
        if got is None:
            return None
        extent, i = got
        high = current + extent
        if high > MAX64:
            return None
        out.append((current, high))
        if i == len(b):
            break
        got = vlu(b, i)
        if got is None:
            return None
        gap, i = got
        if i == len(b):
            return None  # a gap that names no range
        current = high + gap + 2
        if current > MAX64:
            return None
    return out


def encode_ranges(ranges):
    if not ranges:
        return b""
    if len(ranges) == 1 and ranges[0][0] == ranges[0][1]:
        return enc_vlu(ranges[0][0])
    out = enc_vlu(ranges[0][0])
    for k, (lo, hi) in enumerate(ranges):
        out += enc_vlu(hi - lo)
        if k + 1 < len(ranges):
            out += enc_vlu(ranges[k + 1][0] - hi - 2)
    return out


def address(b, i, end):
    """(text, next index, link-local) or None."""
    if i >= end:
        return None
    v6 = b[i] & 0x80
    n = 16 if v6 else 4
    if end - i < 3 + n:
        return None
    raw = b[i + 1:i + 1 + n]
    port = b[i + 1 + n] << 8 | b[i + 2 + n]
    origin = b[i] & 3
    if v6:
        text = "v6:%s:%d:%d" % (raw.hex(), port, origin)
        link_local = ipaddress.IPv6Address(raw) in ipaddress.IPv6Network("fe80::/10")
    else:
        text = "v4:%s:%d:%d" % (".".join(str(x) for x in raw), port, origin)
        link_local = False
    return text, i + 3 + n, link_local


def addresses(b, skip_link_local):
    out, i = [], 0
    while i < len(b):
        got = address(b, i, len(b))
        if got is None:
            return None
        text, i, ll = got
        if skip_link_local and ll:
            continue
        if len(out) < 8:
            out.append(text)
    return out


def options(b, i):
    """([(type, value)], next index) up to the zero length, or None."""
    out = []
    while True:
        got = vlu(b, i)
        if got is None:
            return None
        length, i = got
        if length == 0:
            return out, i
        if i + length > len(b):
            return None
        body = b[i:i + length]
        i += length
        got = vlu(body, 0)
        if got is None:
            return None
        out.append((got[0], body[got[1]:]))


def member_list(b):
    if not b or b[0] != 10:
        return None
    got = options(b, 1)
    if got is None:
        return None
    opts, i = got
    ask = surplus = 0
    observed, sender = "-", "-"
    for t, v in opts:
        if t == 0:
            ask = 1
        elif t == 15:
            surplus = 1
        elif t == 13:
            a = address(v, 0, len(v))
            if a is None or a[1] != len(v):
                return None
            observed = a[0]
        elif t == 10:
            a = addresses(v, False)
            if a is None:
                return None
            sender = ",".join(a) if a else ""
    entries = []
    while i < len(b):
        got = vlu(b, i)
        if got is None:
            return None
        length, i = got
        if i + length > len(b):
            return None
        key = b[i:i + length]
        i += length
        got = vlu(b, i)
        if got is None:
            return None
        age, i = got
        got = options(b, i)
        if got is None:
            return None
        opts, i = got
        addrs = "-"
        for t, v in opts:
            if t == 10:
                a = addresses(v, True)
                if a is None:
                    return None
                addrs = ",".join(a)
        entries.append("%s/%d/%s" % (key.hex(), age, addrs))
    return " ".join(["%d %d %s %s" % (ask, surplus, observed, sender)] + [";" + e for e in entries])


RING = 1 << 256


def ring_distance(a, b):
    d = (a - b) % RING
    return min(d, RING - d)


def in_range(x, lo, hi):
    return (x - lo) % RING <= (hi - lo) % RING


def next_hop(local, mode, target, lo, hi, neighbours):
    best = RING - 1
    self_counts = in_range(target, lo, hi) and (mode == 1 or target == local)
    if self_counts:
        best = ring_distance(target, local)
    candidate = None
    for k, (address, nearest) in enumerate(neighbours):
        if not in_range(address, lo, hi):
            continue
        d = ring_distance(target, address)
        if d == 0 or (nearest and d < best):
            candidate, best = k, d
    if candidate is not None:
        return str(candidate)
    return "self" if self_counts else "none"


def main():
    with open(sys.argv[1]) as f:
        for line in f:
            line = line.rstrip("\n")
            kind, _, rest = line.partition(" ")
            if kind == "R":
                r = ranges_of(bytes.fromhex(rest))
                print("fail" if r is None else ("empty" if not r else " ".join("%d-%d" % x for x in r)))
            elif kind == "S":
                rs = [tuple(int(x) for x in p.split("-")) for p in rest.split()]
                print(encode_ranges(rs).hex())
            elif kind == "H":
                f = rest.split()
                local, mode, target, lo, hi = int(f[0], 16), int(f[1]), int(f[2], 16), int(f[3], 16), int(f[4], 16)
                ns = [(int(a, 16), int(n)) for a, n in (x.split(":") for x in f[5:])]
                print(next_hop(local, mode, target, lo, hi, ns))
            elif kind == "M":
                m = member_list(bytes.fromhex(rest))
                print("fail" if m is None else m)
            else:
                print("?")


if __name__ == "__main__":
    main()

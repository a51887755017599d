#!/usr/bin/env python3
"""A second reading of group specifier texts, written from the text format alone, for the parser's tests.

Reads texts (one per line) from the file named on the command line and prints one line per text:
  classification, then "fail" or: specifier-proper length, the seven flags (routing, multicast, object
  replication, posting, server channel, member updates, peer-to-peer disabled) as 0/1, the version, the group ID
  (hex), the publish and posting rights (0/1), the number of multicast addresses, of bootstrap peers (distinct)
  and of stream announcements (distinct).
"""
import hashlib
import re
import sys

HEX = re.compile(r"[0-9a-fA-F]*\Z")


def vlu(b, i, end):
    value = 0
    while True:
        if i >= end:
            return None
        c = b[i]
        i += 1
        value = (value << 7) | (c & 0x7F)
        if not c & 0x80:
            return value, i


def options(text):
    """The options as (start, type or None for the marker, value bytes); None when malformed."""
    if not text.startswith("G:") or len(text[2:]) % 2 or not HEX.match(text[2:]):
        return None
    b = bytes.fromhex(text[2:])
    out, i = [], 0
    while i < len(b):
        got = vlu(b, i, len(b))
        if got is None:
            return out, False, b
        length, body = got
        if body + length > len(b):
            return out, False, b
        nxt = body + length
        if length == 0:
            out.append((i, None, b""))
        else:
            got = vlu(b, body, nxt)
            if got is None:
                return out, False, b
            kind, value = got
            out.append((i, kind, b[value:nxt]))
        i = nxt
    return out, True, b


def classify(text):
    parsed = options(text)
    if parsed is None:
        return 0
    opts, complete, _ = parsed
    kind = 1
    for _, t, _ in opts:
        if t is None:
            return kind
        if t == 13:
            kind = 2
    return kind if complete else 0


def parse(text):
    parsed = options(text)
    if parsed is None or not parsed[1]:
        return None
    opts = parsed[0]
    proper = len(text)
    marked = False
    flags = {0: 0, 1: 0, 2: 0, 3: 0, 12: 0, 27: 0, 13: 0}
    salted = {5: None, 7: None}
    auth = {21: None, 23: None}
    version, addresses, peers, streams = 1, 0, set(), set()
    for start, t, value in opts:
        if t is None:
            if not marked:
                proper = 2 + 2 * start
            marked = True
            continue
        if t in flags:
            if not marked:
                flags[t] = 1
        elif t in salted:
            if not marked:
                if len(value) < 32:
                    return None
                salted[t] = (value[:-32], value[-32:])
        elif t == 10:
            if len(value) not in (6, 10, 18, 34):
                return None
            at = 4 if len(value) in (6, 10) else 16
            if (value[at] << 8 | value[at + 1]) < 1024:
                return None
            addresses += 1
        elif t == 11:
            peers.add(value)
        elif t == 33:
            if not marked:
                streams.add(value)
        elif t in auth:
            auth[t] = value
        elif t == 127 and not marked:
            got = vlu(value, 0, len(value))
            if got is None or got[0] > 2:
                return None
            version = got[0]

    def right(flag, hashed, secret):
        if not flag:
            return 0
        if hashed is None:
            return 1
        return int(secret is not None and hashlib.sha256(hashed[0] + secret).digest() == hashed[1])

    p = hashlib.sha256(text[:proper].encode("latin-1")).digest()
    gid = p if version < 2 else hashlib.sha256(p).digest()
    return [proper] + [flags[k] for k in (0, 1, 2, 3, 12, 27, 13)] + [
        version, gid.hex(), right(flags[1], salted[5], auth[21]), right(flags[3], salted[7], auth[23]),
        addresses, len(peers), len(streams)]


for line in open(sys.argv[1], encoding="latin-1"):
    text = line.rstrip("\n")
    fields = parse(text)
    print(classify(text), "fail" if fields is None else " ".join(str(f) for f in fields))

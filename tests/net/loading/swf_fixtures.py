#!/usr/bin/env python3
"""Writes the loaded-movie tests' SWF files with python's own zlib and lzma.

swf_fixtures.py OUTDIR writes, for a movie of several frames:
  movie.fws           the uncompressed file (the reference image)
  movie.cws           zlib body
  movie.zws           LZMA body: FORMAT_ALONE, its 8-byte size dropped, the
                      4-byte compressed length in front
  short.{cws,zws,fws} header length 64 bytes larger than the body
  long.{cws,zws,fws}  header length 40 bytes smaller than the body
  v12.zws             an LZMA body in a version 12 file
"""
import lzma
import os
import random
import struct
import sys
import zlib


def tag(code, body=b""):
    if len(body) < 0x3F:
        return struct.pack("<H", code << 6 | len(body)) + body
    return struct.pack("<HI", code << 6 | 0x3F, len(body)) + body


def rect(xmin, xmax, ymin, ymax):
    nbits = max(v.bit_length() + 1 for v in (xmin, xmax, ymin, ymax))
    bits = format(nbits, "05b")
    for v in (xmin, xmax, ymin, ymax):
        bits += format(v & ((1 << nbits) - 1), "0%db" % nbits)
    bits += "0" * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def movie_body(frames):
    body = rect(0, 400 * 20, 0, 300 * 20) + struct.pack("<HH", 24 << 8, frames)
    body += tag(69, struct.pack("<I", 0x08))          # FileAttributes: ActionScript 3
    body += tag(9, bytes([0x20, 0x40, 0x60]))         # SetBackgroundColor
    for frame in range(frames):
        # A tag of seeded random bytes per frame, so that even compressed
        # the frames arrive apart.
        data = random.Random(frame).randbytes(700 + frame * 50)
        body += tag(87, struct.pack("<HI", frame + 1, 0) + data)  # DefineBinaryData
        body += tag(1)                                 # ShowFrame
    return body + tag(0)


def swf(signature, version, length, body):
    return signature + bytes([version]) + struct.pack("<I", length) + body


def lzma_body(raw):
    alone = lzma.compress(raw, format=lzma.FORMAT_ALONE)
    props, data = alone[:5], alone[13:]
    return struct.pack("<I", len(data)) + props + data


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    body = movie_body(6)
    length = 8 + len(body)
    files = {
        "movie.fws": swf(b"FWS", 15, length, body),
        "movie.cws": swf(b"CWS", 15, length, zlib.compress(body)),
        "movie.zws": swf(b"ZWS", 15, length, lzma_body(body)),
        "short.fws": swf(b"FWS", 15, length + 64, body),
        "short.cws": swf(b"CWS", 15, length + 64, zlib.compress(body)),
        "short.zws": swf(b"ZWS", 15, length + 64, lzma_body(body)),
        "long.fws": swf(b"FWS", 15, length - 40, body),
        "long.cws": swf(b"CWS", 15, length - 40, zlib.compress(body)),
        "long.zws": swf(b"ZWS", 15, length - 40, lzma_body(body)),
        "v12.zws": swf(b"ZWS", 12, length, lzma_body(body)),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()

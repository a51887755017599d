#!/usr/bin/env python3
"""Writes a movie debug file from the format: "FWD", a version byte, then
records of a uint32 kind and their fields, little-endian, strings ending in
a zero byte. Usage: swd_writer.py FILE [VERSION]"""
import struct
import sys


def s(text):
    return text.encode('utf-8') + b'\0'


def records():
    out = b''
    out += struct.pack('<III', 0, 100, 1) + s('Main.as') + s('var a = 1;\ntrace(a);\n')
    out += struct.pack('<III', 0, 7, 0) + s('Other.as') + s('')
    for module, line, offset in ((100, 3, 10), (100, 3, 40), (100, 5, 60), (7, 1, 200)):
        out += struct.pack('<IIII', 1, module, line, offset)
    out += struct.pack('<II', 2, (5 << 16) | 100)   # a line with code
    out += struct.pack('<II', 2, (9 << 16) | 100)   # a line without code: sets nothing
    out += struct.pack('<I', 3) + bytes(range(1, 17))
    out += struct.pack('<IIB', 5, 100, 2) + b'\x01' + s('this') + b'\x02' + s('count')
    out += struct.pack('<I', 9) + b'anything after an unknown kind is not read'
    return out


def main():
    version = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    with open(sys.argv[1], 'wb') as f:
        f.write(b'FWD' + bytes([version]) + records())


if __name__ == '__main__':
    main()

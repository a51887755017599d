#!/usr/bin/python3
"""Decrypts a database file whose pages the runtime encrypted and writes the plain file.

usage: decrypt_database.py IN OUT KEYHEX [IN OUT KEYHEX ...]
       decrypt_database.py --list FILE   (FILE: a line "IN<TAB>OUT<TAB>KEYHEX" a file)

Written from the page format alone: every page of size P keeps its last R
bytes (R, at least 32, is byte 20 of the header) for a MAC and an IV; the
content (U = P - R bytes) and the MAC are XORed with an AES-128 keystream of
counter blocks (C_0 = IV, C_(i+1) = C_i with bytes 4-5 a little-endian 16-bit
counter plus one), the MAC is a CBC-MAC of the plain content started from
AES(IV), and bytes 16 to 23 of page 1 stay plain. A key shorter than 16
bytes repeats. Exit status 0, or 2 with the page number that fails
authentication, or 3 for a file that is not laid out this way. Given several
files, each gets a line "IN: STATUS" (and the reason) and the exit status is
the highest.
"""
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def expand_key(key):
    return bytes(key[i % len(key)] for i in range(16))


# The low and high bytes of the 16-bit counters 0..65535, twice over: a slice from any start wraps.
COUNTER_LOW = bytes(i & 0xFF for i in range(65536)) * 2
COUNTER_HIGH = bytes(i >> 8 for i in range(65536)) * 2


def keystream(ecb, iv, length):
    # Block i is the IV with bytes 4-5, a little-endian counter, plus i (wrapping, no carry into byte 6).
    count = (length + 15) // 16
    start = iv[4] | (iv[5] << 8)
    blocks = bytearray(iv * count)
    blocks[4::16] = COUNTER_LOW[start:start + count]
    blocks[5::16] = COUNTER_HIGH[start:start + count]
    return ecb.update(bytes(blocks))[:length]


class CbcMac:
    """CBC-MACs of a file's pages through one CBC run: a page's chain starts from AES(IV) where the run's went
    on from the last block before it, so its first block is XORed with both (a cipher object a page cost more
    than the rest of its MAC)."""

    def __init__(self, key):
        self.cbc = Cipher(algorithms.AES(key), modes.CBC(bytes(16))).encryptor()
        self.last = 0

    def mac(self, start, content):
        first = int.from_bytes(content[:16], "big") ^ int.from_bytes(start, "big") ^ self.last
        out = self.cbc.update(first.to_bytes(16, "big") + content[16:])
        self.last = int.from_bytes(out[-16:], "big")
        return out[-16:]


def decrypt(source, target, key_hex):
    key = expand_key(bytes.fromhex(key_hex))
    data = open(source, "rb").read()
    if len(data) < 512:
        print("file too short", file=sys.stderr)
        return 3
    page_size = (data[16] << 8) | data[17]
    if page_size == 1:
        page_size = 65536
    reserve = data[20]
    usable = page_size - reserve
    if page_size < 512 or page_size & (page_size - 1) or reserve < 32 or usable % 16 or len(data) % page_size:
        print("not an encrypted database", file=sys.stderr)
        return 3
    ecb = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
    macs = CbcMac(key)
    out = bytearray()
    for number in range(1, len(data) // page_size + 1):
        page = data[(number - 1) * page_size:number * page_size]
        iv = page[usable + 16:usable + 32]
        stream = keystream(ecb, iv, usable + 16)
        mixed = int.from_bytes(page[:usable + 16], "little") ^ int.from_bytes(stream, "little")
        plain = bytearray(mixed.to_bytes(usable + 16, "little"))
        if number == 1:
            plain[16:24] = page[16:24]
        if macs.mac(ecb.update(iv), bytes(plain[:usable])) != bytes(plain[usable:usable + 16]):
            print("page %d fails authentication" % number, file=sys.stderr)
            return 2
        out += plain[:usable] + bytes(reserve)
    open(target, "wb").write(out)
    return 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--list":
        # Thousands of files pass the kernel's limit on a command line's length.
        with open(sys.argv[2]) as listed:
            triples = [line.rstrip("\n").split("\t") for line in listed if line.strip()]
        if any(len(t) != 3 for t in triples):
            print("a line of the list is not IN, OUT and KEYHEX", file=sys.stderr)
            return 3
    else:
        triples = [sys.argv[i:i + 3] for i in range(1, len(sys.argv) - 2, 3)]
    if len(triples) == 1 and sys.argv[1] != "--list":
        return decrypt(*triples[0])
    worst = 0
    for source, target, key_hex in triples:
        sys.stderr.flush()
        status = decrypt(source, target, key_hex)
        sys.stderr.flush()
        print("%s: %d" % (source, status), flush=True)
        worst = max(worst, status)
    return worst


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A second, independent reading of the peer-to-peer wire layouts, for the tests to check ours against.

  rtmfp_wire.py gen SEED COUNT   prints COUNT random chunks, one a line: "<type> <payload hex> <fields>"
  rtmfp_wire.py parse            reads "<type> <payload hex>" lines and prints "<fields>" (or "error") for each
  rtmfp_wire.py scramble ID HEX  prints the datagram HEX (its first 4 bytes replaced) with ID scrambled in
  rtmfp_wire.py sessionid HEX    prints the session ID a datagram addresses
  rtmfp_wire.py peerid HEX       prints the SHA-256 of a certificate's identity part
  rtmfp_wire.py protect ID HEX   prints the datagram of plaintext packet HEX to session ID under the default key
  rtmfp_wire.py unprotect HEX    prints "<session id> <plaintext packet with its padding>" of a default-key datagram,
                                 or "error" when its length or checksum is wrong

Fields are "name=value" words: numbers in decimal, byte strings in hex ("-" when empty), address entries as
"family:hexaddress:port". Written from the byte layouts alone; it shares no code with the library.
"""
import hashlib
import random
import sys

# The key of the startup session's packets.
DEFAULT_KEY = b"Qorvint Kelsa 91"


def vlu(value):
    groups = [value & 0x7F]
    value >>= 7
    while value:
        groups.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(groups))


def read_vlu(data, pos):
    value = 0
    while True:
        if pos >= len(data):
            raise ValueError("vlu")
        byte = data[pos]
        pos += 1
        value = ((value << 7) | (byte & 0x7F))
        if not byte & 0x80:
            return (value if value < 1 << 64 else (1 << 64) - 1), pos


def field(data):
    return vlu(len(data)) + data


def read_field(data, pos):
    n, pos = read_vlu(data, pos)
    if n > len(data) - pos:
        raise ValueError("field")
    return data[pos:pos + n], pos + n


def option(kind, value):
    inner = vlu(kind) + value
    return vlu(len(inner)) + inner


def read_option(data, pos):
    body, pos = read_field(data, pos)
    if not body:
        return None, None, pos
    kind, at = read_vlu(body, 0)
    return kind, body[at:], pos


def hx(data):
    return data.hex() if data else "-"


def address(data, pos):
    if pos >= len(data):
        raise ValueError("address")
    size = 19 if data[pos] & 0x80 else 7
    if len(data) - pos < size:
        raise ValueError("address")
    entry = data[pos:pos + size]
    family = 6 if size == 19 else 4
    port = entry[-2] << 8 | entry[-1]
    return "%d:%s:%d" % (family, entry[1:-2].hex(), port), pos + size


def parse(kind, data):
    """The fields of one chunk payload as a list of words; ValueError when malformed."""
    out = []
    if kind == 0x30:  # IHello
        disc, pos = read_field(data, 0)
        out += ["disc=" + hx(disc), "tag=" + hx(data[pos:])]
    elif kind == 0x0F:  # Forwarded IHello
        disc, pos = read_field(data, 0)
        addr, pos = address(data, pos)
        out += ["disc=" + hx(disc), "reply=" + addr, "tag=" + hx(data[pos:])]
    elif kind == 0x70:  # RHello
        tag, pos = read_field(data, 0)
        cookie, pos = read_field(data, pos)
        out += ["tag=" + hx(tag), "cookie=" + hx(cookie), "cert=" + hx(data[pos:])]
    elif kind == 0x71:  # Redirect
        tag, pos = read_field(data, 0)
        out.append("tag=" + hx(tag))
        while pos < len(data):
            addr, pos = address(data, pos)
            out.append("addr=" + addr)
    elif kind == 0x38:  # IIKeying
        if len(data) < 4 or data[:4] == b"\0\0\0\0":
            raise ValueError("session id")
        sid = int.from_bytes(data[:4], "little")
        cookie, pos = read_field(data, 4)
        cert, pos = read_field(data, pos)
        skic, pos = read_field(data, pos)
        out += ["sid=%d" % sid, "cookie=" + hx(cookie), "cert=" + hx(cert), "skic=" + hx(skic),
                "signed=%d" % pos, "sig=" + hx(data[pos:])]
    elif kind == 0x78:  # RIKeying
        if len(data) < 4:
            raise ValueError("session id")
        sid = int.from_bytes(data[:4], "little")
        skrc, pos = read_field(data, 4)
        out += ["sid=%d" % sid, "skrc=" + hx(skrc), "signed=%d" % pos, "sig=" + hx(data[pos:])]
    elif kind == 0x79:  # RHello Cookie Change
        old, pos = read_field(data, 0)
        out += ["old=" + hx(old), "new=" + hx(data[pos:])]
    elif kind == 0x10:  # User Data
        if not data:
            raise ValueError("flags")
        flags = data[0]
        flow, pos = read_vlu(data, 1)
        seq, pos = read_vlu(data, pos)
        offset, pos = read_vlu(data, pos)
        if offset > seq:
            raise ValueError("fsn")
        out += ["flags=%d" % flags, "flow=%d" % flow, "seq=%d" % seq, "fsn=%d" % (seq - offset)]
        if flags & 0x80:
            while True:
                k, v, pos = read_option(data, pos)
                if k is None:
                    break
                out.append("opt%d=%s" % (k, hx(v)))
        out.append("data=" + ("-" if flags & 0x02 else hx(data[pos:])))
    elif kind == 0x18:  # Buffer Probe
        flow, _ = read_vlu(data, 0)
        out.append("flow=%d" % flow)
    elif kind == 0x5E:  # Flow Exception Report
        flow, pos = read_vlu(data, 0)
        code, _ = read_vlu(data, pos)
        out += ["flow=%d" % flow, "code=%d" % code]
    elif kind in (0x50, 0x51):  # acknowledgements
        flow, pos = read_vlu(data, 0)
        blocks, pos = read_vlu(data, pos)
        cum, pos = read_vlu(data, pos)
        out += ["flow=%d" % flow, "blocks=%d" % blocks, "cum=%d" % cum]
        if kind == 0x50:
            for j, byte in enumerate(data[pos:]):
                for i in range(8):
                    if byte >> i & 1 and cum + 2 + 8 * j + i < 1 << 64:
                        out.append("ack=%d" % (cum + 2 + 8 * j + i))
        else:
            prev = cum
            while pos < len(data):
                holes, pos = read_vlu(data, pos)
                if pos >= len(data):
                    break
                received, pos = read_vlu(data, pos)
                start = prev + holes + 2
                end = start + received
                if end >= 1 << 64:
                    raise ValueError("range")
                out.append("range=%d-%d" % (start, end))
                prev = end
    else:
        out.append("payload=" + hx(data))
    return out


def checksum(data):
    """The 16-bit ones'-complement sum of big-endian words; an odd last byte is added as it stands."""
    total = sum(data[i] << 8 | data[i + 1] for i in range(0, len(data) - 1, 2))
    if len(data) % 2:
        total += data[-1]
    total = (total & 0xFFFF) + (total >> 16)
    total += total >> 16
    return ~total & 0xFFFF


def aes_cbc(data, encrypt):
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    cipher = Cipher(algorithms.AES(DEFAULT_KEY), modes.CBC(bytes(16)))
    op = cipher.encryptor() if encrypt else cipher.decryptor()
    return op.update(data) + op.finalize()


def scramble(sid, datagram):
    datagram = bytearray(datagram)
    padded = bytes(datagram) + bytes(max(0, 12 - len(datagram)))
    word = sid ^ int.from_bytes(padded[4:8], "little") ^ int.from_bytes(padded[8:12], "little")
    datagram[0:4] = word.to_bytes(4, "little")
    return bytes(datagram)


def protect(sid, plain):
    """Checksum framing (no sequence numbers, no HMAC), 0xff padding, AES-128-CBC with a zero IV."""
    padded = plain + b"\xff" * (-(2 + len(plain)) % 16)
    body = aes_cbc(checksum(padded).to_bytes(2, "big") + padded, True)
    return scramble(sid, bytes(4) + body)


def unprotect(datagram):
    if len(datagram) < 4:
        raise ValueError("short")
    padded = datagram + bytes(max(0, 12 - len(datagram)))
    sid = int.from_bytes(padded[0:4], "little") ^ int.from_bytes(padded[4:8], "little") ^ \
        int.from_bytes(padded[8:12], "little")
    body = datagram[4:]
    if len(body) < 16 or len(body) % 16:
        raise ValueError("length")
    plain = aes_cbc(body, False)
    if int.from_bytes(plain[:2], "big") != checksum(plain[2:]):
        raise ValueError("checksum")
    return sid, plain[2:]


def random_bytes(rng, low, high):
    return bytes(rng.getrandbits(8) for _ in range(rng.randint(low, high)))


def random_value(rng):
    bits = rng.choice([0, 1, 7, 8, 14, 21, 35, 56, 63, 64])
    return rng.getrandbits(bits) if bits else 0


def random_address(rng):
    if rng.random() < 0.5:
        return bytes([rng.getrandbits(2)]) + random_bytes(rng, 4, 4) + random_bytes(rng, 2, 2)
    return bytes([0x80 | rng.getrandbits(2)]) + random_bytes(rng, 16, 16) + random_bytes(rng, 2, 2)


def generate(rng):
    kind = rng.choice([0x30, 0x0F, 0x70, 0x71, 0x38, 0x78, 0x79, 0x10, 0x18, 0x5E, 0x50, 0x51])
    if kind == 0x30:
        data = field(random_bytes(rng, 0, 40)) + random_bytes(rng, 0, 16)
    elif kind == 0x0F:
        data = field(random_bytes(rng, 0, 40)) + random_address(rng) + random_bytes(rng, 0, 16)
    elif kind == 0x70:
        data = field(random_bytes(rng, 0, 16)) + field(random_bytes(rng, 0, 64)) + random_bytes(rng, 0, 80)
    elif kind == 0x71:
        data = field(random_bytes(rng, 0, 16)) + b"".join(random_address(rng) for _ in range(rng.randint(0, 4)))
    elif kind == 0x38:
        data = (rng.randint(1, 2 ** 32 - 1)).to_bytes(4, "little") + field(random_bytes(rng, 0, 64)) + \
            field(random_bytes(rng, 0, 150)) + field(random_bytes(rng, 0, 200)) + random_bytes(rng, 0, 3)
    elif kind == 0x78:
        data = rng.getrandbits(32).to_bytes(4, "little") + field(random_bytes(rng, 0, 200)) + random_bytes(rng, 0, 3)
    elif kind == 0x79:
        data = field(random_bytes(rng, 0, 64)) + random_bytes(rng, 0, 64)
    elif kind == 0x10:
        flags = rng.choice([0, 0x10, 0x20, 0x30]) | rng.choice([0, 1]) | rng.choice([0, 0x02]) | rng.choice([0, 0x80])
        seq = random_value(rng)
        offset = rng.randint(0, seq)
        data = bytes([flags]) + vlu(random_value(rng)) + vlu(seq) + vlu(offset)
        if flags & 0x80:
            for _ in range(rng.randint(0, 3)):
                data += option(rng.choice([0, 0x0A, rng.randint(1, 9000)]), random_bytes(rng, 0, 12))
            data += b"\0"
        if not flags & 0x02:
            data += random_bytes(rng, 0, 30)
    elif kind == 0x18:
        data = vlu(random_value(rng))
    elif kind == 0x5E:
        data = vlu(random_value(rng)) + vlu(random_value(rng))
    else:
        cum = rng.getrandbits(rng.choice([0, 7, 20, 40]))
        data = vlu(random_value(rng)) + vlu(random_value(rng)) + vlu(cum)
        if kind == 0x50:
            data += random_bytes(rng, 0, 6)
        else:
            for _ in range(rng.randint(0, 5)):
                data += vlu(rng.getrandbits(rng.choice([0, 3, 10]))) + vlu(rng.getrandbits(rng.choice([0, 3, 10])))
            if rng.random() < 0.3:
                data += vlu(rng.getrandbits(5))
    return kind, data


def main():
    command = sys.argv[1]
    if command == "gen":
        rng = random.Random(int(sys.argv[2]))
        for _ in range(int(sys.argv[3])):
            kind, data = generate(rng)
            print("%d %s %s" % (kind, hx(data), " ".join(parse(kind, data))))
    elif command == "parse":
        for line in sys.stdin:
            words = line.split()
            if len(words) < 2:
                continue
            data = b"" if words[1] == "-" else bytes.fromhex(words[1])
            try:
                print(" ".join(parse(int(words[0]), data)))
            except ValueError:
                print("error")
    elif command == "scramble":
        sid = int(sys.argv[2])
        data = bytearray.fromhex(sys.argv[3])
        padded = bytes(data) + bytes(max(0, 12 - len(data)))
        word = sid ^ int.from_bytes(padded[4:8], "little") ^ int.from_bytes(padded[8:12], "little")
        data[0:4] = word.to_bytes(4, "little")
        print(data.hex())
    elif command == "sessionid":
        data = bytes.fromhex(sys.argv[2])
        padded = data + bytes(max(0, 12 - len(data)))
        words = [int.from_bytes(padded[i:i + 4], "little") for i in (0, 4, 8)]
        print(words[0] ^ words[1] ^ words[2])
    elif command == "protect":
        print(protect(int(sys.argv[2]), bytes.fromhex(sys.argv[3])).hex())
    elif command == "unprotect":
        try:
            sid, plain = unprotect(bytes.fromhex(sys.argv[2]))
            print("%d %s" % (sid, plain.hex()))
        except ValueError:
            print("error")
    elif command == "peerid":
        data = bytes.fromhex(sys.argv[2]) if sys.argv[2] != "-" else b""
        pos = 0
        identity = len(data)
        while pos < len(data):
            start = pos
            body, pos = read_field(data, pos)
            if not body:
                identity = start
                break
        print(hashlib.sha256(data[:identity]).hexdigest())


if __name__ == "__main__":
    main()

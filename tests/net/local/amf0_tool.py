"""AMF0 values written and read with python's struct, apart from the runtime's codec.

    amf0_tool.py encode JSON   -> hex of the values of a JSON list, in order
    amf0_tool.py decode HEX    -> a JSON list of the values read to the end

Numbers are doubles, strings UTF-8 (long strings past 65535 bytes), objects
plain with members in order; {"undefined": true} stands for undefined.
"""
import json
import struct
import sys


def encode(value, out):
    if value is None:
        out.append(b"\x05")
    elif isinstance(value, bool):
        out.append(b"\x01" + (b"\x01" if value else b"\x00"))
    elif isinstance(value, (int, float)):
        out.append(b"\x00" + struct.pack(">d", float(value)))
    elif isinstance(value, str):
        data = value.encode("utf-8")
        if len(data) > 0xFFFF:
            out.append(b"\x0c" + struct.pack(">I", len(data)) + data)
        else:
            out.append(b"\x02" + struct.pack(">H", len(data)) + data)
    elif isinstance(value, dict) and value.get("undefined"):
        out.append(b"\x06")
    elif isinstance(value, dict):
        out.append(b"\x03")
        for name, member in value.items():
            key = name.encode("utf-8")
            out.append(struct.pack(">H", len(key)) + key)
            encode(member, out)
        out.append(b"\x00\x00\x09")
    else:
        raise ValueError(value)


def decode_value(data, at):
    marker = data[at]
    at += 1
    if marker == 0x00:
        return struct.unpack_from(">d", data, at)[0], at + 8
    if marker == 0x01:
        return data[at] != 0, at + 1
    if marker == 0x02:
        (n,) = struct.unpack_from(">H", data, at)
        return data[at + 2:at + 2 + n].decode("utf-8"), at + 2 + n
    if marker == 0x0C:
        (n,) = struct.unpack_from(">I", data, at)
        return data[at + 4:at + 4 + n].decode("utf-8"), at + 4 + n
    if marker == 0x05:
        return None, at
    if marker == 0x06:
        return {"undefined": True}, at
    if marker in (0x03, 0x08):
        if marker == 0x08:
            at += 4
        members = {}
        while True:
            (n,) = struct.unpack_from(">H", data, at)
            at += 2
            if n == 0 and data[at] == 0x09:
                return members, at + 1
            name = data[at:at + n].decode("utf-8")
            members[name], at = decode_value(data, at + n)
    raise ValueError("marker %d" % marker)


def main():
    if sys.argv[1] == "encode":
        out = []
        for value in json.loads(sys.argv[2]):
            encode(value, out)
        print(b"".join(out).hex())
    else:
        data = bytes.fromhex(sys.argv[2])
        values, at = [], 0
        while at < len(data):
            value, at = decode_value(data, at)
            values.append(value)
        print(json.dumps(values))


main()

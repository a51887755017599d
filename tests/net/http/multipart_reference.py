#!/usr/bin/env python3
"""Reference readers for the upload and variable tests, written apart from ours.

multipart CONTENT_TYPE BODYFILE: the body parsed by the email package; one
line per part: name, filename (or -), the payload as hex.
decode TEXT: parse_qsl of the text, one "name=value" per line in hex.
encode: random pairs, seeded; prints the urlencoded text, then the pairs as hex.
"""
import email.parser
import email.policy
import random
import sys
import urllib.parse


def main():
    cmd = sys.argv[1]
    if cmd == "multipart":
        body = open(sys.argv[3], "rb").read()
        msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
            b"Content-Type: " + sys.argv[2].encode() + b"\r\n\r\n" + body)
        assert msg.is_multipart(), "not multipart"
        for part in msg.iter_parts():
            name = part.get_param("name", header="content-disposition")
            filename = part.get_param("filename", header="content-disposition") or "-"
            payload = part.get_payload(decode=True)
            print(name, filename, payload.hex() or "-")
    elif cmd == "decode":
        for n, v in urllib.parse.parse_qsl(sys.argv[2], keep_blank_values=True):
            print(n.encode().hex() or "-", v.encode().hex() or "-")
    elif cmd == "encode":
        rng = random.Random(int(sys.argv[2]))
        alphabet = "ab Z9+&=%/?\u00e9\u4e2d-_.~"
        pairs = [("".join(rng.choice(alphabet) for _ in range(rng.randint(1, 6))),
                  "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 8)))) for _ in range(6)]
        print(urllib.parse.urlencode(pairs))
        for n, v in pairs:
            print(n.encode().hex() or "-", v.encode().hex() or "-")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Multipart form bodies written by python's email package, for the multipart body check.

One line per form: name, whether it carries a file or a nested multipart part (1) or only
named fields (0), the Content-Type value as hex, the body as hex.
"""
from email import policy
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText


def field(name, value):
    part = MIMEText(value, "plain", "utf-8")
    part.add_header("Content-Disposition", "form-data", name=name)
    return part


def upload(name, filename, data):
    part = MIMEApplication(data)
    part.add_header("Content-Disposition", "form-data", name=name, filename=filename)
    return part


def form(parts, boundary):
    msg = MIMEMultipart("form-data", boundary=boundary)
    for p in parts:
        msg.attach(p)
    whole = msg.as_bytes(policy=policy.HTTP)
    head, body = whole.split(b"\r\n\r\n", 1)
    return msg["Content-Type"], body


def main():
    nested = MIMEMultipart("mixed", boundary="inner-7")
    nested.attach(MIMEText("inner", "plain"))
    nested.add_header("Content-Disposition", "form-data", name="box")
    cases = [
        ("fields", 0, [field("name", "Ann"), field("grade", "2")], "===============0042=="),
        ("fields-bare-boundary", 0, [field("a", "1"), field("b", "two words")], "Bare_Boundary-42"),
        ("one-file", 1, [field("name", "Ann"), upload("photo", "star.png", b"\x89PNG\r\n")], "===============0043=="),
        ("file-only", 1, [upload("doc", "notes.txt", b"hello")], "xyzzy"),
        ("nested", 1, [field("name", "Ann"), nested], "outer+boundary.9"),
    ]
    for name, expect, parts, boundary in cases:
        ctype, body = form(parts, boundary)
        print(name, expect, ctype.encode().hex(), body.hex())


main()

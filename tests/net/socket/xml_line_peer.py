#!/usr/bin/env python3
"""A peer of zero-terminated text messages for the XMLSocket tests.

Listens on 127.0.0.1 (a free port, printed first), accepts one connection and
reads messages ended by a zero byte. Each message is answered as it says:
"echo:<text>" sends <text> and a zero back, a message starting with "<" comes back whole; "split" sends b"a\\0bc" and, once
the next message ("next") arrives, b"d\\0"; "many" sends three messages in
one write; "cp1252:<bytes>" takes the bytes as Windows-1252 text and answers with two messages: the text's
code points in hexadecimal, and the text encoded in Windows-1252 again; "bye" closes. Runs until its standard input closes or the peer goes.
"""
import os
import socket
import sys
import threading


def main():
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    print(server.getsockname()[1], flush=True)
    # The test closes our standard input when it ends: stop whatever we wait on.
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    try:
        conn, _ = server.accept()
    except OSError:
        return
    with conn:
        pending = b""
        while True:
            try:
                chunk = conn.recv(4096)
            except OSError:
                return
            if not chunk:
                return
            pending += chunk
            while b"\0" in pending:
                message, pending = pending.split(b"\0", 1)
                if message.startswith(b"cp1252:"):
                    text = message[7:].decode("cp1252")
                    points = " ".join("%x" % ord(c) for c in text)
                    conn.sendall(points.encode("ascii") + b"\0" + text.encode("cp1252") + b"\0")
                    continue
                text = message.decode("utf-8")
                if text.startswith("echo:"):
                    conn.sendall(message[5:] + b"\0")
                elif text.startswith("<"):
                    conn.sendall(message + b"\0")
                elif text == "split":
                    conn.sendall(b"a\0bc")
                elif text == "next":
                    conn.sendall(b"d\0")
                elif text == "many":
                    conn.sendall("one\0two\0th\u00e9\0".encode("utf-8"))
                elif text == "bye":
                    return


if __name__ == "__main__":
    main()

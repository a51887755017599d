#!/usr/bin/env python3
"""A TLS peer that sends one record whole and the next one in two pieces.

Usage: tls_split_peer.py PORT CERT KEY
Listens on 127.0.0.1:PORT and says "listening" on its error output. After the
handshake (python's ssl module over memory buffers, so the peer decides what
reaches the wire when) it sends the record of b"hello" whole, then all but the
last five bytes of the record of b"world", and holds them until its standard
input closes; then it sends the rest and waits for the client to close.
"""
import ssl
import sys

sys.dont_write_bytecode = True  # nothing written beside the sources
from tls_peer_listen import accept_one  # noqa: E402


def main():
    port, cert, key = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    context, _listener, raw = accept_one(port, cert, key)
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = context.wrap_bio(incoming, outgoing, server_side=True)

    def flush():
        data = outgoing.read()
        if data:
            raw.sendall(data)

    while True:
        try:
            tls.do_handshake()
            break
        except ssl.SSLWantReadError:
            flush()
            data = raw.recv(65536)
            if not data:
                return 1
            incoming.write(data)
    flush()
    tls.write(b"hello")
    flush()
    tls.write(b"world")
    record = outgoing.read()
    raw.sendall(record[:-5])
    sys.stdin.read()
    raw.sendall(record[-5:])
    while raw.recv(65536):
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())

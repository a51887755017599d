#!/usr/bin/env python3
"""A TLS peer that sends one record whole and the next one in two pieces.

Usage: tls_split_peer.py PORT CERT KEY
Listens on 127.0.0.1:PORT and says "listening" on its error output. After the
handshake (python's ssl module over memory buffers, so the peer decides what
reaches the wire when) it sends the record of b"hello" whole, then all but the
last five bytes of the record of b"world", and holds them until its standard
input closes; then it sends the rest and waits for the client to close.
"""
import socket
import ssl
import sys


def main():
    port, cert, key = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(1)
    sys.stderr.write("listening\n")
    sys.stderr.flush()
    raw, _ = listener.accept()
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

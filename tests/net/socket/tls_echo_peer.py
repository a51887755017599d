#!/usr/bin/env python3
"""A TLS echo peer for the secure socket tests, over python's ssl module.

Usage: tls_echo_peer.py PORT CERT KEY
Listens on 127.0.0.1:PORT, says "listening" on its error output, takes one
connection, sends back every byte it receives until the client closes, then
exits 0 (1 when the handshake fails).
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
    try:
        conn = context.wrap_socket(raw, server_side=True)
    except (ssl.SSLError, OSError):
        return 1
    while True:
        try:
            data = conn.recv(65536)
        except (ssl.SSLError, OSError):
            break
        if not data:
            break
        conn.sendall(data)
    try:
        conn.close()
    except OSError:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())

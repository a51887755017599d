#!/usr/bin/env python3
"""A TLS echo peer for the secure socket tests, over python's ssl module.

Usage: tls_echo_peer.py PORT CERT KEY
Listens on 127.0.0.1:PORT, says "listening" on its error output, takes one
connection, sends back every byte it receives until the client closes, then
exits 0 (1 when the handshake fails).
"""
import ssl
import sys

sys.dont_write_bytecode = True  # nothing written beside the sources
from tls_peer_listen import accept_one  # noqa: E402


def main():
    port, cert, key = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    context, _listener, raw = accept_one(port, cert, key)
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

#!/usr/bin/env python3
"""A socket policy server over TLS, for "tlssocket://" policy locations.

Usage: tls_policy_peer.py PORT CERT KEY POLICY
Listens on 127.0.0.1:PORT, says "listening" on its error output, and answers
each connection whose first bytes are "<policy-file-request/>" and a zero byte
with POLICY and a zero byte, then holds it until the client closes. Runs until
it is ended.
"""
import socket
import ssl
import sys
import threading

REQUEST = b"<policy-file-request/>\0"


def serve(conn, policy):
    try:
        data = b""
        while len(data) < len(REQUEST):
            piece = conn.recv(len(REQUEST) - len(data))
            if not piece:
                return
            data += piece
        if data == REQUEST:
            conn.sendall(policy.encode() + b"\0")
            while conn.recv(4096):
                pass
    except (ssl.SSLError, OSError):
        pass
    finally:
        conn.close()


def main():
    port, cert, key, policy = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(4)
    sys.stderr.write("listening\n")
    sys.stderr.flush()
    while True:
        raw, _ = listener.accept()
        try:
            conn = context.wrap_socket(raw, server_side=True)
        except (ssl.SSLError, OSError):
            raw.close()
            continue
        threading.Thread(target=serve, args=(conn, policy), daemon=True).start()


if __name__ == "__main__":
    main()

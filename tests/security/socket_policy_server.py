#!/usr/bin/env python3
"""A socket policy server for the policy fetch tests.

Listens on --host and --port (0: a free port), prints the port it got (0 when
it could not listen) and answers every connection the way --mode says, until
its standard input closes. An answer is only given to a connection whose
first bytes are exactly the request "<policy-file-request/>" and its zero
byte; anything else is closed unanswered.

Modes: zero (the policy and a zero byte, then the connection is held open),
close (the policy, then the server closes), html (an HTML page, held open),
big (30000 bytes of a policy's start without a zero, held open), silent
(nothing, held open).
"""
import argparse
import socket
import sys
import threading

REQUEST = b"<policy-file-request/>\0"


def hold(conn):
    # Until the peer closes: the fetch under test decides when it is done.
    conn.settimeout(None)
    try:
        while conn.recv(4096):
            pass
    except OSError:
        pass


def serve(conn, mode, policy):
    with conn:
        got = b""
        conn.settimeout(10)
        try:
            while len(got) < len(REQUEST):
                chunk = conn.recv(len(REQUEST) - len(got))
                if not chunk:
                    return
                got += chunk
        except OSError:
            return
        if got != REQUEST:
            return
        if mode == "zero":
            conn.sendall(policy + b"\0")
        elif mode == "close":
            conn.sendall(policy)
            return
        elif mode == "html":
            conn.sendall(b"<html><head><title>Not here</title></head><body>no policy</body></html>")
        elif mode == "big":
            conn.sendall(b"<cross-domain-policy>" + b" " * 30000)
        hold(conn)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--mode", required=True, choices=["zero", "close", "html", "big", "silent"])
    parser.add_argument("--policy", default="")
    args = parser.parse_args()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        listener.bind((args.host, args.port))
        listener.listen(8)
    except OSError:
        print(0, flush=True)
        return
    print(listener.getsockname()[1], flush=True)

    def accept_loop():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=serve, args=(conn, args.mode, args.policy.encode()), daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    sys.stdin.read()


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""An RTMPT gateway for the tunnel's tests, written from the tunnel's message
layouts: POST /xkd/ident2 answers an address line (when --ident is given),
POST /open/1 answers a session id and a line feed, /send/ID/N writes its body
to an RTMP server (--upstream, nginx in the tests) and /send and /idle answer a
polling code byte followed by whatever that server sent since the last
answer; /close/ID/N ends the session. Every request path is appended to
--log. --mode makes it hostile: "even" answers the first /send with the even
polling code 2, "badhead" answers it with a broken HTTP head, "emptyid" and
"longid" answer /open/1 with an empty or a 40-character id,
"pathid" with one holding a blank, slashes and a carriage return. Says "listening"
on its error output once bound to 127.0.0.1:--port."""

import argparse
import http.server
import select
import socket
import sys
import threading

args = None
sessions = {}
sessions_lock = threading.Lock()
log_lock = threading.Lock()
counter = [0]


class Session:
    def __init__(self, upstream):
        self.lock = threading.Lock()
        self.sock = None
        self.sends = 0
        if upstream:
            self.sock = socket.create_connection(("127.0.0.1", upstream))
            self.sock.setblocking(False)

    def write(self, data):
        if self.sock and data:
            self.sock.setblocking(True)
            self.sock.sendall(data)
            self.sock.setblocking(False)

    def gather(self, wait):
        if not self.sock:
            return b""
        out = bytearray()
        ready, _, _ = select.select([self.sock], [], [], wait)
        while ready:
            try:
                piece = self.sock.recv(65536)
            except BlockingIOError:
                break
            if not piece:
                break
            out += piece
            ready, _, _ = select.select([self.sock], [], [], 0)
        return bytes(out)

    def close(self):
        if self.sock:
            self.sock.close()
            self.sock = None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *a):
        pass

    def answer(self, body, headers=()):
        self.send_response(200)
        self.send_header("Content-Type", "application/x-xkd")
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        with log_lock, open(args.log, "a") as f:
            f.write("%s %s %d\n" % (self.path, self.headers.get("Content-Type", ""), len(body)))
        parts = self.path.split("/")
        kind = parts[1] if len(parts) > 1 else ""
        if self.path == "/xkd/ident2":
            if args.ident is None:
                self.send_error(404)
            else:
                self.answer(args.ident.encode() + b"\n")
            return
        if self.path == "/open/1":
            if args.mode == "emptyid":
                self.answer(b"\n")
                return
            if args.mode == "pathid":
                self.answer(b"a b/../c\r\n")
                return
            if args.mode == "longid":
                self.answer(b"A" * 40 + b"\n")
                return
            with sessions_lock:
                counter[0] += 1
                sid = "S%dx" % counter[0]
                sessions[sid] = Session(args.upstream)
            headers = [("X-RTMPT-Max-Pipelined-Requests", str(args.pipelined))] if args.pipelined else []
            self.answer(sid.encode() + b"\n", headers)
            return
        if len(parts) != 4 or kind not in ("send", "idle", "close"):
            self.send_error(404)
            return
        with sessions_lock:
            session = sessions.get(parts[2])
        if session is None:
            self.send_error(404)
            return
        if kind == "close":
            with sessions_lock:
                sessions.pop(parts[2], None)
            session.close()
            self.answer(b"\x00")
            return
        with session.lock:
            if kind == "send":
                session.sends += 1
                if session.sends == 1 and args.mode == "even":
                    self.answer(b"\x02")
                    return
                if session.sends == 1 and args.mode == "badhead":
                    self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: twelve\r\n\r\n\x01")
                    return
                session.write(body)
            data = session.gather(0.05 if kind == "send" else 0.02)
        # Data waiting: poll again at once; none: every 32 ms.
        self.answer((b"\x01" if data else b"\x03") + data)


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--upstream", type=int, default=0)
    parser.add_argument("--log", required=True)
    parser.add_argument("--ident", default=None)
    parser.add_argument("--mode", default="normal")
    parser.add_argument("--pipelined", type=int, default=0)
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    sys.stderr.write("listening\n")
    sys.stderr.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()

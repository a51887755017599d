#!/usr/bin/env python3
"""HTTP server for the URL stream tests, on 127.0.0.1 at a free port.

Prints the port on its first line, then serves until its standard input
closes. With --cert and --key it speaks TLS. Routes:
  /echo                the request as it arrived: request line, headers, body
  /status/N            status N, body "status N"
  /redirect/N?to=URL   status N with Location URL
  /hops/N              302 to /hops/N-1, and 200 "arrived" at 0
  /loop                302 to itself
  /halfway?key=K       announces 1000 bytes, sends 500 and holds the rest
                       until /release?key=K (30 s at most)
  /auth                200 "secret" with Basic user:pw, else 401 with a challenge
  /setcookie?k=v       sets cookie k=v
  /chunked             a chunked body of several pieces
  /slow?n=K            K pieces of 1000 bytes, flushed one by one
  /close               announces 100000 bytes, sends 1000, closes
  /bytes?n=N           N bytes of the pattern i % 251
  /stall               announces 10 bytes and sends none for 5 s
  /vars                the URL-encoded text "a=1&b=two+words"
  /setpolicy?type=T&meta=M  (POST) the body becomes /crossdomain.xml, served
                       with Content-Type T and, when given, the meta-policy
                       header X-Permitted-Cross-Domain-Policies M
  /crossdomain.xml     the policy set last (404 before one is set)
  /record...           keeps the request as it arrived (any path under it),
                       answers "recorded"
  /last                the request /record kept last ("none" before one)
  /setfile/NAME        (POST) the body becomes /file/NAME
  /file/NAME           the body set last for NAME, as a SWF file (404 before)
  /heldfile/NAME?cut=N&key=K  that body in two pieces: N bytes, then the rest
                       once /release?key=K was asked for (30 s at most)
  /release?key=K       lets the held body of key K go on
"""
import argparse
import base64
import http.server
import socket
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse


POLICY = {}
LAST = [b"none"]
FILES = {}
HELD = {}
HELD_LOCK = threading.Lock()


def held(key):
    with HELD_LOCK:
        return HELD.setdefault(key, threading.Event())
REQUESTS = []


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        # Small answers go out at once, not after the peer's delayed acknowledgement.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def body_in(self):
        n = int(self.headers.get("Content-Length", "0") or 0)
        return self.rfile.read(n) if n else b""

    def send_body(self, status, body, headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path != "/requests":
            REQUESTS.append(url.path)
        q = dict(urllib.parse.parse_qsl(url.query))
        body = self.body_in()
        parts = url.path.split("/")
        if url.path == "/echo":
            raw = (self.requestline + "\r\n" + str(self.headers)).encode("latin-1") + body
            self.send_body(200, raw, [("Content-Type", "text/plain")])
        elif parts[1:2] == ["record"]:
            LAST[0] = (self.requestline + "\r\n" + str(self.headers)).encode("latin-1") + body
            self.send_body(200, b"recorded", [("Content-Type", "text/plain")])
        elif parts[1:2] == ["setfile"]:
            FILES[parts[2]] = body
            self.send_body(200, b"set")
        elif parts[1:2] == ["file"] and parts[2] in FILES:
            self.send_body(200, FILES[parts[2]], [("Content-Type", "application/x-drumbelix-pryle")])
        elif parts[1:2] == ["heldfile"] and parts[2] in FILES:
            # A stored file in two pieces: `cut` bytes first, the rest once the test releases it.
            body = FILES[parts[2]]
            cut = int(q.get("cut", len(body) // 2))
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[:cut])
            self.wfile.flush()
            held(q.get("key", "")).wait(30)
            self.wfile.write(body[cut:])
        elif url.path == "/release":
            held(q.get("key", "")).set()
            self.send_body(200, b"released", [("Content-Type", "text/plain")])
        elif url.path == "/requests":
            # The paths asked for so far, one a line.
            self.send_body(200, "".join(p + "\n" for p in REQUESTS).encode(), [("Content-Type", "text/plain")])
        elif url.path == "/last":
            self.send_body(200, LAST[0], [("Content-Type", "text/plain")])
        elif parts[1:2] == ["status"]:
            n = int(parts[2])
            self.send_body(n, ("status %d" % n).encode())
        elif parts[1:2] == ["redirect"]:
            self.send_body(int(parts[2]), b"moved", [("Location", q["to"])])
        elif parts[1:2] == ["hops"]:
            n = int(parts[2])
            if n > 0:
                self.send_body(302, b"moved", [("Location", "/hops/%d" % (n - 1))])
            else:
                self.send_body(200, b"arrived", [("Content-Type", "text/plain")])
        elif url.path == "/loop":
            self.send_body(302, b"moved", [("Location", "/loop")])
        elif url.path == "/halfway":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"h" * 500)
            self.wfile.flush()
            held(q.get("key", "")).wait(30)
            self.wfile.write(b"h" * 500)
        elif url.path == "/setpolicy":
            POLICY.clear()
            POLICY.update(body=body, type=q.get("type", "text/x-cross-domain-policy"), meta=q.get("meta"))
            self.send_body(200, b"set")
        elif url.path == "/crossdomain.xml" and POLICY:
            headers = [("Content-Type", POLICY["type"])]
            if POLICY["meta"]:
                headers.append(("X-Permitted-Cross-Domain-Policies", POLICY["meta"]))
            self.send_body(200, POLICY["body"], headers)
        elif url.path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "10")
            self.end_headers()
            self.wfile.flush()
            time.sleep(5)
        elif url.path == "/vars":
            self.send_body(200, b"a=1&b=two+words", [("Content-Type", "application/x-www-form-urlencoded")])
        elif url.path == "/auth":
            want = "Basic " + base64.b64encode(b"user:pw").decode()
            if self.headers.get("Authorization") == want:
                self.send_body(200, b"secret")
            else:
                self.send_body(401, b"who?", [("WWW-Authenticate", 'Basic realm="test"')])
        elif url.path == "/setcookie":
            self.send_body(200, b"set", [("Set-Cookie", "%s=%s; Path=/" % next(iter(q.items())))])
        elif url.path == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for piece in (b"first,", b"second,", b"x" * 70000, b",last"):
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.flush()
            self.wfile.write(b"0\r\n\r\n")
        elif url.path == "/slow":
            n = int(q.get("n", "5"))
            self.send_response(200)
            self.send_header("Content-Length", str(1000 * n))
            self.end_headers()
            for i in range(n):
                self.wfile.write(bytes([65 + i % 26]) * 1000)
                self.wfile.flush()
                time.sleep(0.02)
        elif url.path == "/close":
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"z" * 1000)
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(2)
        elif url.path == "/bytes":
            n = int(q["n"])
            pattern = bytes(i % 251 for i in range(251 * 64))
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            sent = 0
            while sent < n:
                piece = pattern[: min(len(pattern), n - sent)]
                self.wfile.write(piece)
                sent += len(piece)
        else:
            self.send_body(404, b"not here")

    do_GET = do_POST = do_PUT = do_HEAD = do_DELETE = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # clients that hang up early are part of the tests


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert")
    ap.add_argument("--key")
    a = ap.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    if a.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(a.cert, a.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    # Polled often: the shutdown below waits for the loop's next poll, which at the default 0.5 s was most of a
    # short test's time.
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.02}, daemon=True).start()
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()

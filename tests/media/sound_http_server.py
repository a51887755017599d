#!/usr/bin/env python3
"""HTTP server for the sound loading tests, on 127.0.0.1 at a free port.

Usage: sound_http_server.py FOLDER. Prints the port on its first line, then
serves the files of FOLDER until its standard input closes. Routes:
  /file/NAME             the file, with its Content-Length
  /held/NAME?first=K     announces the whole file, sends its first K bytes,
                         then waits for a line "release" on standard input
                         before sending the rest (a download that stalls
                         exactly where the test says, with no clock)
  anything else          404
"""
import http.server
import os
import socket
import socketserver
import sys
import threading
import urllib.parse

folder = sys.argv[1]
released = threading.Semaphore(0)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        q = dict(urllib.parse.parse_qsl(url.query))
        parts = url.path.split("/")
        name = os.path.basename(parts[-1]) if len(parts) == 3 else ""
        path = os.path.join(folder, name)
        if parts[1:2] not in (["file"], ["held"]) or not name or not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(path, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "audio/mpeg")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if parts[1] == "held":
            first = int(q.get("first", "0"))
            self.wfile.write(body[:first])
            self.wfile.flush()
            released.acquire()
            body = body[first:]
        self.wfile.write(body)
        self.wfile.flush()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that closed its stream early


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    # Polled often: the shutdown below waits for the loop's next poll (0.5 s by default, most of a short test).
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.02}, daemon=True).start()
    for line in sys.stdin:
        if line.strip() == "release":
            released.release()
    server.shutdown()


if __name__ == "__main__":
    main()

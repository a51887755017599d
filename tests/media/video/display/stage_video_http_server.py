#!/usr/bin/env python3
"""The standard library's file server (http.server) over one folder, on
127.0.0.1 at a free port, for the stage video tests.

Usage: stage_video_http_server.py FOLDER. Prints the port on its first line,
then serves the files of FOLDER (range requests too, which a movie
player's seeks make) until its standard input closes.
"""
import functools
import http.server
import os
import sys
import threading

folder = sys.argv[1]


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=folder))
server.daemon_threads = True
print(server.server_address[1], flush=True)
# Polled often: the shutdown below waits for the loop's next poll (0.5 s by default, most of a short test).
threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.02}, daemon=True).start()
sys.stdin.read()
server.shutdown()
os._exit(0)

"""The WebSocket peers of the WebSocket class tests, over Debian's websockets package.

  websocket_peer.py server PORT LOG [--tls CERT KEY] [PROTOCOL..]  an echo server (websockets' own server)
  websocket_peer.py raw PORT LOG HANDSHAKE STEP.. one connection, handshake and frames by hand
  websocket_peer.py client PORT LOG              websockets' own client against the player's server side
  websocket_peer.py rawclient PORT LOG REQUEST STEP..  one raw connection to the player's server side
  websocket_peer.py bench PORT LOG COUNT SIZE    websockets' own client timing COUNT echo round trips

Each writes what it saw to LOG, one line at a time, and says "listening" (or "started") on its error output once
it is ready. Frames a raw peer reads are parsed by the package's frame parser, which checks the masking rule.
"""

import asyncio
import base64
import hashlib
import os
import socket
import ssl
import sys
import time

import websockets
import websockets.utils
from websockets.frames import Close, Frame, Opcode
from websockets.streams import StreamReader

log_file = None


def log(line):
    log_file.write(line + "\n")
    log_file.flush()


def describe(data):
    if isinstance(data, str):
        return "text %d %s" % (len(data.encode()), data if len(data) < 64 else hashlib.sha256(data.encode()).hexdigest())
    return "binary %d %s" % (len(data), hashlib.sha256(data).hexdigest())


# ---- websockets' own server --------------------------------------------------------------------------

async def echo(ws, path=None):
    log("open %s %s" % (path or ws.path, ws.request_headers.get("Sec-WebSocket-Protocol", "-")))
    try:
        async for message in ws:
            log("got " + describe(message))
            if isinstance(message, str) and message.startswith("cmd:"):
                parts = message.split(":")
                if parts[1] == "ping":
                    waiter = await ws.ping(parts[2].encode())
                    await waiter
                    await ws.send("pong:" + parts[2])
                elif parts[1] == "fragments":
                    await ws.send(["frag", "ment", "ed \u00e9"])
                elif parts[1] == "close":
                    await ws.close(int(parts[2]), "bye")
                continue
            await ws.send(message)
    except websockets.ConnectionClosed:
        pass
    log("closed %s %s" % (ws.close_code, ws.close_reason))


async def serve(port, protocols):
    context = None
    if protocols and protocols[0] == "--tls":  # --tls CERT KEY: wss with that certificate
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(protocols[1], protocols[2])
        protocols = protocols[3:]
    async with websockets.serve(echo, "127.0.0.1", port, max_size=None, subprotocols=protocols or None, ssl=context):
        print("listening", file=sys.stderr, flush=True)
        await asyncio.get_running_loop().run_in_executor(None, sys.stdin.read)


# ---- frames by hand ----------------------------------------------------------------------------------

def read_head(conn):
    head = b""
    while not head.endswith(b"\r\n\r\n"):
        byte = conn.recv(1)
        if not byte:
            return None
        head += byte
    return head.decode("latin-1")


class FrameSource:
    """Frames read off a socket with the package's parser."""

    def __init__(self, conn, mask):
        self.conn, self.mask, self.reader = conn, mask, StreamReader()

    def next(self):
        parser = Frame.parse(self.reader.read_exact, mask=self.mask)
        try:
            next(parser)
            while True:
                data = self.conn.recv(65536)
                if data:
                    self.reader.feed_data(data)
                else:
                    self.reader.feed_eof()
                next(parser)
        except StopIteration as done:
            return done.value
        except (EOFError, ConnectionError):
            return None


def log_frame(frame):
    if frame.opcode == Opcode.CLOSE:
        close = Close.parse(frame.data)
        log("close %d %s" % (close.code, close.reason))
    else:
        log("frame %d %d %s" % (frame.opcode.value, len(frame.data), hashlib.sha256(frame.data).hexdigest()))


def run_steps(conn, steps, source):
    pending = b""
    for step in steps:
        kind, _, arg = step.partition(":")
        if kind == "raw":
            conn.sendall(bytes.fromhex(arg))
        elif kind in ("frame", "head"):
            fields = arg.split(":")
            cut = int(fields.pop(0)) if kind == "head" else None
            opcode, fin, payload = int(fields[0]), fields[1] == "1", bytes.fromhex(fields[2]) if len(fields) > 2 else b""
            wire = Frame(Opcode(opcode), payload, fin).serialize(mask=not source.mask)
            if cut is None:
                conn.sendall(wire)
            else:
                conn.sendall(wire[:cut])
                pending = wire[cut:]
        elif kind == "rest":
            conn.sendall(pending)
            pending = b""
        elif kind == "wait":
            frame = source.next()
            if frame is None:
                log("eof")
                return False
            log_frame(frame)
    return True


def drain(source):
    while True:
        try:
            frame = source.next()
        except Exception as error:  # a frame the package refuses
            log("refused %s" % error)
            return
        if frame is None:
            log("eof")
            return
        log_frame(frame)
        if frame.opcode == Opcode.CLOSE:
            try:
                source.conn.sendall(Frame(Opcode.CLOSE, frame.data).serialize(mask=not source.mask))
            except OSError:
                pass
            # What follows the close: nothing, or the peer's end.
            log("eof" if source.next() is None else "more after close")
            return


def raw_server(port, handshake, steps):
    listener = socket.create_server(("127.0.0.1", port))
    print("listening", file=sys.stderr, flush=True)
    conn, _ = listener.accept()
    head = read_head(conn)
    key = [line.split(":", 1)[1].strip() for line in head.split("\r\n") if line.lower().startswith("sec-websocket-key:")]
    log("request " + head.split("\r\n")[0])
    accept = websockets.utils.accept_key(key[0] if key else "")
    status = "HTTP/1.1 101 Switching Protocols\r\n"
    upgrade = "Upgrade: websocket\r\n"
    if handshake == "badaccept":
        accept = websockets.utils.accept_key(base64.b64encode(b"0123456789abcdef").decode())
    elif handshake == "badstatus":
        status = "HTTP/1.1 200 OK\r\n"
    elif handshake == "noupgrade":
        upgrade = ""
    elif handshake == "noaccept":
        accept = None
    if handshake == "longhead":  # a head that never ends
        conn.sendall((status + "X-Pad: " + "a" * 20000).encode())
    else:
        accept_line = "Sec-WebSocket-Accept: " + accept + "\r\n" if accept else ""
        conn.sendall((status + upgrade + "Connection: Upgrade\r\n" + accept_line + "\r\n").encode())
    source = FrameSource(conn, mask=True)  # the client's frames must be masked
    if run_steps(conn, steps, source):
        drain(source)
    conn.close()


# ---- clients against the player's server side -----------------------------------------------------------

async def client(port):
    print("started", file=sys.stderr, flush=True)
    async with websockets.connect("ws://127.0.0.1:%d/chat" % port, max_size=None) as ws:
        log("open")
        big = hashlib.shake_256(b"seed").digest(1 << 16) * 256  # 16 MB
        for message in ["hello", "caf\u00e9 \u4e16\u754c", bytes(range(256)), b"", big]:
            await ws.send(message)
            log("echo " + describe(await ws.recv()))
        await ws.send(["frag", "ment", "ed"])
        log("echo " + describe(await ws.recv()))
        await (await ws.ping(b"p1"))
        log("pong")
        await ws.close(1000, "done")
        log("closed %s %s" % (ws.close_code, ws.close_reason))


async def bench_client(port, count, size):
    """Round trips timed from the open connection on, as the player's side times its own."""
    print("started", file=sys.stderr, flush=True)
    message = bytes(i & 255 for i in range(size))
    async with websockets.connect("ws://127.0.0.1:%d/bench" % port, max_size=None, compression=None) as ws:
        digest = hashlib.sha256()
        start = time.perf_counter()
        for _ in range(count):
            await ws.send(message)
            digest.update(await ws.recv())
        elapsed = time.perf_counter() - start
    log("elapsed %.9f %s" % (elapsed, digest.hexdigest()))


def raw_client(port, request, steps):
    print("started", file=sys.stderr, flush=True)
    conn = socket.create_connection(("127.0.0.1", port))
    key = base64.b64encode(os.urandom(16)).decode()
    lines = ["GET /raw HTTP/1.1", "Host: 127.0.0.1:%d" % port, "Upgrade: websocket", "Connection: Upgrade",
             "Sec-WebSocket-Key: " + key, "Sec-WebSocket-Version: 13"]
    if request == "noupgrade":
        lines.remove("Upgrade: websocket")
    conn.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
    head = read_head(conn)
    if head is None:
        log("eof")
        return
    ok = ("Sec-WebSocket-Accept: " + websockets.utils.accept_key(key)) in head and head.startswith("HTTP/1.1 101 ")
    log("accepted" if ok else "bad answer " + head.split("\r\n")[0])
    source = FrameSource(conn, mask=False)  # the server's frames must not be masked
    if run_steps(conn, steps, source):
        drain(source)


def main():
    global log_file
    role, port, log_path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    log_file = open(log_path, "a")
    if role == "server":
        asyncio.run(serve(port, sys.argv[4:]))
    elif role == "raw":
        raw_server(port, sys.argv[4], sys.argv[5:])
    elif role == "client":
        asyncio.run(client(port))
    elif role == "bench":
        asyncio.run(bench_client(port, int(sys.argv[4]), int(sys.argv[5])))
    elif role == "rawclient":
        raw_client(port, sys.argv[4], sys.argv[5:])
    log("done")


if __name__ == "__main__":
    main()

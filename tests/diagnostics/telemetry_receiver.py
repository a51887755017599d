"""A telemetry receiver for the tests: listens on 127.0.0.1, prints its port, accepts one connection and writes
every record it decodes as one JSON line to the output file. Once it has read the record named by --after it sends
the requests of --requests (a JSON list of {method, params, id}; a missing key is sent as null; in params
{"__vector__": [...]} is a Vector.<Object> and "__self__" in a list or vector that list or vector itself, written
as a reference to itself; a record's value inside itself is written out as "__self__"), in one piece or
split into single bytes (--split) to show that the other side waits for whole values. Ends when the connection
closes (once its standard input has closed, it still reads the connection up to its close).

usage: telemetry_receiver.py OUT REQUESTS_JSON [--after NAME] [--split] [--capture FILE] [--connections N]
       telemetry_receiver.py OUT --decode CAPTURE

--capture keeps the raw stream in FILE, as tools/telemetry/tlm_to_trace.py reads it. --connections N accepts N
streams and tags each record with its stream's index ("__conn__"). --decode writes the records of a captured
stream and ends.
"""
import json
import select
import socket
import sys

sys.path.insert(0, __import__("os").path.join(__import__("os").path.dirname(__file__), "..", "..", "tools", "telemetry"))
from telemetry_amf3 import Decoder, Encoder, FormatError, Incomplete, Vector  # noqa: E402


def request_value(v):
    """A request's value from its JSON: {"__vector__": [...]} is a Vector.<Object>, and the string "__self__" in a
    list or vector is that list or vector itself."""
    if isinstance(v, dict) and set(v) == {"__vector__"}:
        out = Vector()
        out.extend(out if x == "__self__" else request_value(x) for x in v["__vector__"])
        return out
    if isinstance(v, list):
        out = []
        out.extend(out if x == "__self__" else request_value(x) for x in v)
        return out
    if isinstance(v, dict):
        return {k: request_value(x) for k, x in v.items()}
    return v


def acyclic(v, path=()):
    """The record for JSON: a list, vector or dict inside itself is written as "__self__"."""
    if isinstance(v, (list, dict)):
        if any(v is p for p in path):
            return "__self__"
        path = path + (v,)
        if isinstance(v, dict):
            return {k: acyclic(x, path) for k, x in v.items()}
        return [acyclic(x, path) for x in v]
    if isinstance(v, tuple):
        return [acyclic(x, path) for x in v]
    return v


def decode_file(out_path, capture_path):
    """--decode: the records of a captured stream, one JSON line each."""
    decoder = Decoder()
    decoder.feed(open(capture_path, "rb").read())
    with open(out_path, "w") as out:
        while True:
            try:
                record = decoder.next_value()
            except Incomplete:
                break
            except FormatError as e:
                out.write(json.dumps({"__error__": str(e)}) + "\n")
                break
            out.write(json.dumps(acyclic(record), default=repr) + "\n")


def main():
    out_path = sys.argv[1]
    if "--decode" in sys.argv:
        decode_file(out_path, sys.argv[sys.argv.index("--decode") + 1])
        return
    requests = json.loads(sys.argv[2])
    after = ".tlm.date"
    if "--after" in sys.argv:
        after = sys.argv[sys.argv.index("--after") + 1]
    split = "--split" in sys.argv
    # --connections N: N streams (a player's and its workers'), each record tagged with its stream's index in
    # "__conn__"; ends when all of them closed.
    wanted = int(sys.argv[sys.argv.index("--connections") + 1]) if "--connections" in sys.argv else 1
    tagged = "--connections" in sys.argv
    capture = open(sys.argv[sys.argv.index("--capture") + 1], "wb") if "--capture" in sys.argv else None
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(wanted)
    print(server.getsockname()[1], flush=True)
    out = open(out_path, "w")
    conns = []  # [socket, decoder, encoder, requests sent, index]
    closed = 0
    stdin_open = True
    while True:
        open_conns = [c for c in conns if c[0] is not None]
        watch = ([sys.stdin] if stdin_open else []) + [c[0] for c in open_conns]
        if len(conns) < wanted:
            watch.append(server)
        ready, _, _ = select.select(watch, [], [], 60)
        if not ready:
            out.write(json.dumps({"__error__": "timeout"}) + "\n")
            break
        if sys.stdin in ready and not sys.stdin.readline():
            # The test is done; read what the connections still hold up to their close.
            stdin_open = False
            # Clients that connected and closed before the test ended wait in the backlog.
            while len(conns) < wanted and select.select([server], [], [], 0)[0]:
                conns.append([server.accept()[0], Decoder(), Encoder(), False, len(conns)])
            if not [c for c in conns if c[0] is not None]:
                break
            continue
        if server in ready and len(conns) < wanted:
            conns.append([server.accept()[0], Decoder(), Encoder(), False, len(conns)])
            continue
        for c in open_conns:
            conn, decoder, encoder, sent, index = c
            if conn not in ready:
                continue
            data = conn.recv(65536)
            if not data:
                closing = {"__closed__": True}
                if tagged:
                    closing["__conn__"] = index
                out.write(json.dumps(closing) + "\n")
                out.flush()
                conn.close()
                c[0] = None
                closed += 1
                continue
            if capture:
                capture.write(data)
                capture.flush()
            decoder.feed(data)
            while True:
                try:
                    record = decoder.next_value()
                except Incomplete:
                    break
                except FormatError as e:
                    out.write(json.dumps({"__error__": str(e)}) + "\n")
                    out.flush()
                    return
                if tagged and isinstance(record, dict):
                    record["__conn__"] = index
                out.write(json.dumps(acyclic(record), default=repr) + "\n")
                out.flush()
                if not sent and isinstance(record, dict) and record.get("name") == after:
                    sent = c[3] = True
                    payload = b""
                    for r in requests:
                        payload += encoder.value({"__class__": ".request", "method": r.get("method"),
                                                  "params": request_value(r.get("params")), "id": r.get("id")})
                    if split:
                        for i in range(len(payload)):
                            conn.sendall(payload[i:i + 1])
                    else:
                        conn.sendall(payload)
        if closed >= wanted or (closed and not tagged):
            break
    out.close()
    for c in conns:
        if c[0] is not None:
            c[0].close()


if __name__ == "__main__":
    main()

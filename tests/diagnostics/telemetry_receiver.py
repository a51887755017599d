"""A telemetry receiver for the tests: listens on 127.0.0.1, prints its port, accepts one connection and writes
every record it decodes as one JSON line to the output file. Once it has read the record named by --after it sends
the requests of --requests (a JSON list of {method, params, id}; a missing key is sent as null), in one piece or
split into single bytes (--split) to show that the other side waits for whole values. Ends when the connection
closes (once its standard input has closed, it still reads the connection up to its close).

usage: telemetry_receiver.py OUT REQUESTS_JSON [--after NAME] [--split] [--capture FILE]

--capture keeps the raw stream in FILE, as tools/telemetry/tlm_to_trace.py reads it.
"""
import json
import select
import socket
import sys

sys.path.insert(0, __import__("os").path.join(__import__("os").path.dirname(__file__), "..", "..", "tools", "telemetry"))
from telemetry_amf3 import Decoder, Encoder, FormatError, Incomplete  # noqa: E402


def main():
    out_path, requests = sys.argv[1], json.loads(sys.argv[2])
    after = ".tlm.date"
    if "--after" in sys.argv:
        after = sys.argv[sys.argv.index("--after") + 1]
    split = "--split" in sys.argv
    capture = open(sys.argv[sys.argv.index("--capture") + 1], "wb") if "--capture" in sys.argv else None
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    print(server.getsockname()[1], flush=True)
    out = open(out_path, "w")
    conn = None
    decoder, encoder = Decoder(), Encoder()
    sent = False
    stdin_open = True
    while True:
        watch = ([sys.stdin] if stdin_open else []) + [conn or server]
        ready, _, _ = select.select(watch, [], [], 60)
        if not ready:
            out.write(json.dumps({"__error__": "timeout"}) + "\n")
            break
        if sys.stdin in ready and not sys.stdin.readline():
            # The test is done; read what the connection still holds up to its close.
            stdin_open = False
            if conn is None:
                # A client that connected and closed before the test ended waits in the backlog.
                if not select.select([server], [], [], 0)[0]:
                    break
                conn, _ = server.accept()
            continue
        if server in ready and conn is None:
            conn, _ = server.accept()
            continue
        if conn is not None and conn in ready:
            data = conn.recv(65536)
            if not data:
                out.write(json.dumps({"__closed__": True}) + "\n")
                out.flush()
                break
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
                out.write(json.dumps(record, default=repr) + "\n")
                out.flush()
                if not sent and isinstance(record, dict) and record.get("name") == after:
                    sent = True
                    payload = b""
                    for r in requests:
                        payload += encoder.value({"__class__": ".request", "method": r.get("method"),
                                                  "params": r.get("params"), "id": r.get("id")})
                    if split:
                        for i in range(len(payload)):
                            conn.sendall(payload[i:i + 1])
                    else:
                        conn.sendall(payload)
    out.close()
    if conn:
        conn.close()


if __name__ == "__main__":
    main()

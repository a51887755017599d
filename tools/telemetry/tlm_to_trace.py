#!/usr/bin/env python3
"""Converts a captured telemetry stream (the raw bytes a receiver read) to trace-event JSON, which trace viewers
open, so that a developer can look at a session.

usage: tlm_to_trace.py CAPTURE [OUT.json]

".span" and ".spanValue" records become complete events ("X") ending at the stream's time, ".time" records instant
events, numeric ".value" records counters ("C") and other ".value" records instant events with the value as an
argument. The stream's time advances by each span, time and span-value record's delta (microseconds). Every event is
written on a line of its own.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from telemetry_amf3 import Decoder, FormatError, Incomplete  # noqa: E402


def records(data):
    decoder = Decoder()
    decoder.feed(data)
    while True:
        try:
            yield decoder.next_value()
        except Incomplete:
            return


def events(data):
    now = 0
    for r in records(data):
        if not isinstance(r, dict):
            continue
        cls, name = r.get("__class__"), r.get("name")
        if cls in (".span", ".spanValue", ".time"):
            now += int(r.get("delta") or 0)
        if cls in (".span", ".spanValue"):
            span = int(r.get("span") or 0)
            e = {"name": name, "cat": (name or "").lstrip(".").split(".")[0], "ph": "X", "ts": now - span,
                 "dur": span, "pid": 1, "tid": 1}
            if cls == ".spanValue":
                e["args"] = {"value": r.get("value")}
            yield e
        elif cls == ".time":
            yield {"name": name, "ph": "i", "s": "t", "ts": now, "pid": 1, "tid": 1}
        elif cls == ".value":
            v = r.get("value")
            if isinstance(v, (int, float)) and not isinstance(v, bool):
                yield {"name": name, "ph": "C", "ts": now, "pid": 1, "tid": 1, "args": {"value": v}}
            else:
                yield {"name": name, "ph": "i", "s": "p", "ts": now, "pid": 1, "tid": 1,
                       "args": {"value": v if isinstance(v, (str, bool)) or v is None else repr(v)}}


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    out = open(sys.argv[2], "w") if len(sys.argv) > 2 else sys.stdout
    try:
        lines = [json.dumps(e) for e in events(data)]
    except FormatError as e:
        sys.exit("tlm_to_trace: bad stream: %s" % e)
    out.write('{"traceEvents": [\n' + ",\n".join(lines) + '\n], "displayTimeUnit": "ms"}\n')


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""A proxy that answers discovery requests, for the discovery tests. It binds
UDP 127.0.0.1:--port, decodes the request it gets with scapy's BOOTP and DHCP
layers (the outside reader of the layout) and writes what scapy read as one
JSON line to --log, then answers with one datagram per --answer, built by
scapy too: "good:TEXT" is a proper answer whose option 43 is TEXT; "op1",
"type3", "no43", "short60" (the vendor class cut to 5 bytes) and "cut" (a
truncated option) bend one rule each. The one-byte datagrams the client
sends back are counted in the log as "acks N". Says "listening" on its error
output once bound."""

import argparse
import json
import socket
import sys

from scapy.layers.dhcp import BOOTP, DHCP

VENDOR = b"Tavox Pryle Proxy Auto-Discovery"


def answer(kind, xid):
    text = b"tag=vqadresp;proxyinfo=127.0.0.1:1935;affinity=9"
    if kind.startswith("good:"):
        text = kind[5:].encode()
    op, mtype, vendor, with43 = 2, 5, VENDOR, True
    if kind == "op1":
        op = 1
    if kind == "type3":
        mtype = 3
    if kind == "no43":
        with43 = False
    if kind == "short60":
        vendor = VENDOR[:5]
    options = [("message-type", mtype), ("vendor_class_id", vendor)]
    if with43:
        options.append(("vendor_specific", text))
    options.append("end")
    data = bytes(BOOTP(op=op, xid=xid) / DHCP(options=options))
    if kind == "cut":
        data = data[:240] + b"\x35"  # a code with no length byte
    return data


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--answer", action="append", default=[])
    args = parser.parse_args()
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", args.port))
    sys.stderr.write("listening\n")
    sys.stderr.flush()
    acks = 0
    expected_acks = len(args.answer)
    while True:
        data, peer = sock.recvfrom(4096)
        if len(data) == 1:
            acks += 1
            with open(args.log, "a") as f:
                f.write("acks %d\n" % acks)
            if acks >= expected_acks:
                return
            continue
        request = BOOTP(data)
        options = {}
        order = []
        for o in request[DHCP].options:
            if o in ("end", "pad"):
                order.append(o)
                continue
            name, value = o[0], o[1]
            order.append(name)
            options[name] = value.decode("latin-1") if isinstance(value, bytes) else value
        seen = {"op": request.op, "xid": request.xid, "htype": request.htype, "hlen": request.hlen,
                "length": len(data), "sname": request.sname.rstrip(b"\0").decode("latin-1"),
                "cookie": list(bytes(request.options)[:4]) if hasattr(request, "options") else [],
                "order": order, "options": options}
        with open(args.log, "a") as f:
            f.write(json.dumps(seen) + "\n")
        for kind in args.answer:
            sock.sendto(answer(kind, request.xid), peer)
        if expected_acks == 0:
            return


if __name__ == "__main__":
    main()

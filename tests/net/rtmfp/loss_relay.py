#!/usr/bin/env python3
"""A UDP relay between two loss_endpoint processes that drops, duplicates,
delays and reorders their datagrams by a seeded schedule, and owns their clock.

The relay starts the receiver, then the sender towards the relay's port that
faces it. Time is virtual: the relay waits until both endpoints report
themselves idle and every datagram they reported sent has reached it, then
either hands each endpoint the datagrams due by now ("deliver N") or moves
both clocks to the next timer or datagram due ("clock T"). Each datagram's
fate is drawn in the order of its direction, so one seed gives one run.

The record (--record) holds every line the endpoints print, the sender's
first, then every fate in the order of its direction (the peer ID, drawn at
random, is left out).
"""

import argparse
import os
import random
import select
import socket
import subprocess
import sys

PROFILES = {
    # loss in the good state, loss in the bad state, good->bad, bad->good,
    # duplicate, jitter (ms, on top of the base delay)
    "clean": (0.0, 0.0, 0.0, 1.0, 0.0, 0),
    "p5": (0.05, 0.05, 0.0, 1.0, 0.02, 40),
    "p20": (0.20, 0.20, 0.0, 1.0, 0.05, 40),
    "burst": (0.01, 0.9, 0.03, 0.25, 0.02, 40),
}
BASE_DELAY = 15
DEADLINE = 60.0  # real seconds any one wait may take


class Direction:
    def __init__(self, name, seed, profile):
        self.name = name
        self.rng = random.Random(f"{seed}-{name}")
        (self.good_loss, self.bad_loss, self.to_bad, self.to_good,
         self.dup, self.jitter) = PROFILES[profile]
        self.bad = False
        self.count = 0

    def fates(self):
        """Delays of the copies that go through (none: dropped)."""
        self.count += 1
        if self.bad:
            if self.rng.random() < self.to_good:
                self.bad = False
        elif self.rng.random() < self.to_bad:
            self.bad = True
        loss = self.bad_loss if self.bad else self.good_loss
        if self.rng.random() < loss:
            return []
        copies = 2 if self.rng.random() < self.dup else 1
        return [BASE_DELAY + self.rng.randint(0, self.jitter) for _ in range(copies)]


class Endpoint:
    def __init__(self, role, argv):
        self.role = role
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.fd = self.proc.stdout.fileno()
        self.buffer = b""
        self.lines = []
        self.idle = None  # (sent, next timer ms, progress) of the last report
        self.received = 0  # datagrams the relay has from it
        self.port = None
        self.peer = None
        self.record = []

    def feed(self):
        chunk = os.read(self.fd, 65536)
        if not chunk:
            raise SystemExit(f"{self.role} ended early (status {self.proc.wait()})")
        self.buffer += chunk
        while b"\n" in self.buffer:
            line, self.buffer = self.buffer.split(b"\n", 1)
            self.lines.append(line.decode())

    def tell(self, text):
        self.idle = None
        self.proc.stdin.write((text + "\n").encode())
        self.proc.stdin.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--endpoint", required=True)
    parser.add_argument("--seed", type=int, required=True)
    parser.add_argument("--profile", choices=sorted(PROFILES), required=True)
    parser.add_argument("--count", type=int, required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--deadline", type=int, help="the sender gives each message up this many ms on")
    parser.add_argument("--receive-mode", type=int, choices=(0, 1), default=0,
                        help="0 in order, 1 each message as soon as it is complete")
    parser.add_argument("--max-virtual-ms", type=int, default=3600000)
    args = parser.parse_args()

    fates = {"a": [], "b": []}
    sockets = {}
    for side in ("a", "b"):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 22)
        s.bind(("127.0.0.1", 0))
        s.setblocking(False)
        sockets[side] = s

    receiver = Endpoint("B", [args.endpoint, "receive", str(args.receive_mode)])
    endpoints = {"B": receiver}

    def wait_for(condition):
        while not condition():
            fds = [e.fd for e in endpoints.values()] + [s.fileno() for s in sockets.values()]
            ready, _, _ = select.select(fds, [], [], DEADLINE)
            if not ready:
                raise SystemExit("the endpoints went silent")
            for e in endpoints.values():
                if e.fd in ready:
                    e.feed()
            for side, s in sockets.items():
                if s.fileno() in ready:
                    take(side)
            for e in endpoints.values():
                while e.lines:
                    line = e.lines.pop(0)
                    if line.startswith("idle "):
                        sent, due, progress = (int(v) for v in line.split()[1:])
                        e.idle = (sent, due, progress)
                    elif line.startswith("port "):
                        e.port = int(line.split()[1])
                    elif line.startswith("peer "):
                        e.peer = line.split()[1]
                    else:
                        e.record.append(f"{e.role} {line}")

    pending = []  # [release, order, side to send from, bytes]
    addresses = {}
    directions = {"a": Direction("ab", args.seed, args.profile), "b": Direction("ba", args.seed, args.profile)}
    clock = [100000]
    order = [0]

    def take(side):
        while True:
            try:
                data, source = sockets[side].recvfrom(65536)
            except BlockingIOError:
                return
            addresses[side] = source
            endpoints["A" if side == "a" else "B"].received += 1
            direction = directions[side]
            delays = direction.fates()
            fates[side].append(f"fate {direction.name} {direction.count} {clock[0]} {len(data)} {' '.join(map(str, delays)) or 'drop'}")
            # What came in on the socket facing A leaves by the one facing B.
            out = "b" if side == "a" else "a"
            for delay in delays:
                order[0] += 1
                pending.append([clock[0] + delay, order[0], out, data])

    wait_for(lambda: receiver.idle is not None and receiver.peer is not None)
    peer = receiver.peer
    addresses["b"] = ("127.0.0.1", receiver.port)
    sender_argv = [args.endpoint, "send", str(sockets["a"].getsockname()[1]), peer, str(args.count)]
    if args.deadline is not None:
        sender_argv.append(str(args.deadline))
    sender = Endpoint("A", sender_argv)
    endpoints["A"] = sender

    def settled():
        return all(e.idle is not None and e.received >= e.idle[0] for e in endpoints.values())

    while True:
        wait_for(settled)
        # Done when the sender has everything acknowledged (or given up) and,
        # without deadlines, the receiver has every message.
        if sender.idle[2] == 1 and (args.deadline is not None or receiver.idle[2] >= args.count):
            break
        now = clock[0]
        due = sorted((p for p in pending if p[0] <= now), key=lambda p: (p[0], p[1]))
        if due:
            pending[:] = [p for p in pending if p[0] > now]
            for side, role in (("a", "A"), ("b", "B")):
                batch = [p for p in due if p[2] == side]
                if not batch:
                    continue
                for p in batch:
                    sockets[side].sendto(p[3], addresses[side])
                endpoints[role].tell(f"deliver {len(batch)}")
            continue
        nxt = min([now + e.idle[1] for e in endpoints.values()] + [p[0] for p in pending])
        clock[0] = max(nxt, now + 1)
        if clock[0] - 100000 > args.max_virtual_ms:
            raise SystemExit("the transfer did not end in the virtual time allowed")
        for e in endpoints.values():
            e.tell(f"clock {clock[0]}")

    for e in endpoints.values():
        e.proc.stdin.write(b"quit\n")
        e.proc.stdin.flush()
    for e in endpoints.values():
        rest = e.proc.stdout.read().decode().splitlines()
        e.record.extend(f"{e.role} {line}" for line in rest if not line.startswith("idle "))
        if e.proc.wait(timeout=DEADLINE) != 0:
            raise SystemExit(f"{e.role} ended with status {e.proc.returncode}")
    record = sender.record + receiver.record + fates["a"] + fates["b"] + [f"end {clock[0]}"]
    with open(args.record, "w") as out:
        out.write("\n".join(record) + "\n")


if __name__ == "__main__":
    sys.exit(main())

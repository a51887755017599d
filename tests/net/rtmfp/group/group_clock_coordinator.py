#!/usr/bin/env python3
"""Runs several group_clocked_peer processes as one group on a clock it owns.

Every peer is introduced to the first one only. Time is virtual: the
coordinator lets every live peer run until it is idle and every datagram
sent to it has arrived, then moves the clock to the next timer due. The
ring is formed when every live peer has its three nearest live peers on
each side as connected neighbours (clockwise order on 2^256 places, from
the ring addresses the peers report) and no gone one; then one peer is
killed (SIGKILL) and the rest must form the ring again. With --loss each peer
loses that share of the datagrams it sends, by a seeded draw.

Prints "formed MS", "repaired MS" and "ok", or "fail WHY" (exit 1).
"""

import argparse
import os
import signal
import subprocess
import sys

RING = 1 << 256
LIMIT_MS = 1800000


class Peer:
    def __init__(self, binary, index, loss):
        self.index = index
        self.process = subprocess.Popen([binary, "peer%d.test" % index, str(loss), str(100 + index)],
                                        stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, bufsize=1)
        words = self.read().split()
        if len(words) != 4 or words[0] != "ready":
            raise RuntimeError("peer %d did not start: %r" % (index, words))
        self.port, self.peer_id, self.ring = int(words[1]), words[2], int(words[3], 16)
        self.alive = True
        self.received = 0
        self.wait = 5000
        self.sent = {}

    def read(self):
        line = self.process.stdout.readline()
        if not line:
            raise RuntimeError("peer %d ended" % self.index)
        return line.strip()

    def ask(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        return self.read()

    def neighbours(self):
        words = self.ask("ring").split()
        self.read()  # members
        return {int(w, 16) for w in words[1:]}


def expected_for(peer, peers):
    return sum(p.sent.get(peer.port, 0) for p in peers)


def settle(peers, clock):
    """Runs every live peer until all are idle with nothing in flight to them."""
    for _ in range(10000):
        live = [p for p in peers if p.alive]
        for p in live:
            expected = expected_for(p, peers)
            words = p.ask("run %d %d" % (clock, expected)).split()
            if words[0] != "idle":
                raise RuntimeError("peer %d: %r" % (p.index, words))
            p.received, p.wait = int(words[1]), int(words[2])
            if p.received < expected:
                # The peer gave up waiting (its deadline is generous).
                raise RuntimeError("peer %d never got %d datagrams" % (p.index, expected - p.received))
            p.sent = {int(k): int(v) for k, v in (w.split(":") for w in words[3:])}
        if all(p.received >= expected_for(p, peers) for p in live) and all(p.wait > 0 for p in live):
            return
    raise RuntimeError("never settled")


def ring_formed(peers):
    live = [p for p in peers if p.alive]
    gone = {p.ring for p in peers if not p.alive}
    for p in live:
        others = sorted((q.ring for q in live if q is not p), key=lambda r: (r - p.ring) % RING)
        want = set(others[:3]) | set(others[-3:])
        have = p.neighbours()
        if not want <= have or have & gone:
            return False
    return True


def run_until(peers, clock, done):
    start = clock
    while clock - start < LIMIT_MS:
        settle(peers, clock)
        if done():
            return clock
        clock += max(1, min(p.wait for p in peers if p.alive))
    raise RuntimeError("not done within %d ms" % LIMIT_MS)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--peer", required=True)
    parser.add_argument("--count", type=int, default=6)
    parser.add_argument("--kill", type=int, default=2)
    parser.add_argument("--loss", type=float, default=0.0, help="share of every peer's datagrams lost")
    args = parser.parse_args()
    peers = []
    try:
        peers = [Peer(args.peer, i, args.loss) for i in range(args.count)]
        for p in peers[1:]:
            if p.ask("add %d %s" % (peers[0].port, peers[0].peer_id)) != "ok":
                raise RuntimeError("add refused")
        clock = 1000
        formed = run_until(peers, clock, lambda: ring_formed(peers))
        print("formed %d" % (formed - clock))
        victim = peers[args.kill]
        os.kill(victim.process.pid, signal.SIGKILL)
        victim.process.wait()
        victim.alive = False
        repaired = run_until(peers, formed, lambda: ring_formed(peers))
        print("repaired %d" % (repaired - formed))
        print("ok")
        return 0
    except RuntimeError as error:
        print("fail %s" % error)
        return 1
    finally:
        for p in peers:
            if p.alive:
                p.process.stdin.close()
                p.process.wait()


if __name__ == "__main__":
    sys.exit(main())

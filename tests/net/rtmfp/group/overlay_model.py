#!/usr/bin/env python3
"""A second reading of the group ring arithmetic, written from the rules
alone, on Python's integers.

Input lines:
  ring MODE LOCAL N1 N2 ...
                         the local receive mode (1 nearest, 0 exact), the
                         local ring address and the connected neighbours
                         (hex, any order; a neighbour in exact mode has
                         its address followed by ":0")
Output for each:
  order ...              the neighbours clockwise from the local address
  coverage FROM TO       the part of the ring the local peer answers for
  estimate X             the member count estimate (%.6e)

  select SEED QUOTA NOW CONNECTED LOCAL TARGET M1 M2 ...
                         the members an overlay chooses as neighbours for
                         TARGET (CONNECTED 1: among connected neighbours
                         only); each member is
                         ADDRESS:HEARD:HINT:NEIGHBOUR:CONNECTED:SRTT:SURPLUS:WAITING:FORCED
                         (HEARD in seconds; HINT 1 for a member named but
                         never heard; NEIGHBOUR 1 when a neighbour exists,
                         CONNECTED when it is connected, SRTT its control
                         session's round trip, SURPLUS when it reported a
                         neighbour surplus; WAITING 1 while backing off
                         after a failed attempt; FORCED), in the overlay's
                         table order; the random draws come from a minimal
                         standard generator seeded with SEED
Output:
  selected ...           the chosen members' addresses, ascending
"""
import sys

RING = 1 << 256


def clockwise(origin, a):
    return (a - origin) % RING


def ring(mode, local, neighbours):
    order = sorted(neighbours, key=lambda n: clockwise(local, n[0]))
    nearest = [n[0] for n in order if n[1]]
    order = [n[0] for n in order]
    if mode == 0:
        coverage = (local, local)
    elif not nearest:
        start = (local + (1 << 255)) % RING
        coverage = (start, (start - 1) % RING)
    else:
        s, p = nearest[0], nearest[-1]
        coverage = ((local - ((local - p) % RING >> 1)) % RING, (local + ((s - local) % RING >> 1)) % RING)
    count = len(order)
    if count < 4:
        estimate = count + 1.0
    else:
        d = (order[1] - order[-2]) % RING
        estimate = count + 1.0 if d == 0 else 4.0 / (d / RING) + 1.0
    return order, coverage, estimate


class MinStd:
    MAXIMUM = (1 << 31) - 1

    def __init__(self, seed):
        self.state = seed % self.MAXIMUM

    def fraction(self):
        self.state = self.state * 16807 % self.MAXIMUM
        return self.state / self.MAXIMUM


def ring_distance(a, b):
    d = (a - b) % RING
    return min(d, RING - d)


class Member:
    def __init__(self, text):
        f = text.split(":")
        self.address = int(f[0], 16)
        self.heard = int(f[1])
        self.hint, self.neighbour, self.connected = f[2] == "1", f[3] == "1", f[4] == "1"
        self.srtt = int(f[5])
        self.surplus, self.waiting, self.forced = f[6] == "1", f[7] == "1", f[8] == "1"


def select(seed, quota, now, connected_only, local, target, members):
    rnd = MinStd(seed)
    is_local = target == local
    q = quota if is_local else 6
    chosen = []

    def add(m):
        if m not in chosen:
            chosen.append(m)

    def usable(m):
        return m.connected if connected_only else (m.neighbour or not m.waiting)

    if is_local:
        for m in members:
            if m.forced and usable(m):
                add(m)
    stale = lambda m: not m.neighbour and (m.hint or now > m.heard + 300)
    candidates = sorted([m for m in members if usable(m)], key=lambda m: clockwise(target, m.address))
    offered = [m for m in candidates if is_local or not stale(m)]
    if not offered:
        return chosen
    successors = [m for m in offered if m.address != target][:3]
    for m in successors:
        add(m)
    first = successors[0] if successors else None
    for m in [m for m in reversed(offered) if m not in successors and m.address != target][:3]:
        add(m)
    for k in range(1, 257):
        point = (target + (1 << (256 - k))) % RING
        closest = None
        for m in members:
            if not m.neighbour and (connected_only or m.waiting):
                continue
            if closest is None or ring_distance(point, m.address) < ring_distance(point, closest.address):
                closest = m
        if closest is None or closest is first:
            break
        add(closest)
    connected = sorted([m for m in members if m.connected],
                       key=lambda m: (m.srtt, -ring_distance(target, m.address)))
    low = 0
    for m in connected:
        if low >= q:
            break
        if m in chosen:
            continue
        if m.surplus and not (is_local and rnd.fraction() < 0.9):
            continue
        add(m)
        low += 1
    pool = [m for m in candidates if not stale(m)]
    spare = len(pool) - len(chosen)
    if spare > 0:
        wanted = q - low + 1
        chance = wanted / spare
        joined = 0
        for m in pool:
            if joined >= wanted:
                break
            if m in chosen or (m.neighbour and m.surplus):
                continue
            if rnd.fraction() < chance:
                add(m)
                joined += 1
    return chosen


def hex256(v):
    return "%064x" % v


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "ring":
            mode = int(words[1])
            local = int(words[2], 16)
            neighbours = [(int(w.split(":")[0], 16), not w.endswith(":0")) for w in words[3:]]
            order, (lo, hi), estimate = ring(mode, local, neighbours)
            print("order" + "".join(" " + hex256(n) for n in order))
            print("coverage %s %s" % (hex256(lo), hex256(hi)))
            print("estimate %.6e" % estimate)
        elif words[0] == "select":
            seed, quota, now, connected_only = int(words[1]), int(words[2]), int(words[3]), words[4] == "1"
            local, target = int(words[5], 16), int(words[6], 16)
            members = [Member(w) for w in words[7:]]
            chosen = select(seed, quota, now, connected_only, local, target, members)
            print("selected" + "".join(" " + hex256(a) for a in sorted(m.address for m in chosen)))

if __name__ == "__main__":
    main()

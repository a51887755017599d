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

  select SEED QUOTA NOW LOCAL TARGET M1 M2 ...
                         the members an overlay chooses as neighbours for
                         TARGET, with none connected yet: each member is
                         ADDRESS:LASTHEARD:HINT (seconds; HINT 1 for a
                         member named but never heard), in the overlay's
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


def select(seed, quota, now, local, target, members):
    """members: (address, last_heard, hint) in table order."""
    rnd = MinStd(seed)
    is_local = target == local
    q = quota if is_local else 6
    chosen = []
    stale = lambda m: m[2] or now > m[1] + 300
    candidates = sorted(members, key=lambda m: clockwise(target, m[0]))
    offered = [m for m in candidates if is_local or not stale(m)]
    if not offered:
        return chosen
    successors = [m for m in offered if m[0] != target][:3]
    chosen += successors
    first = successors[0] if successors else None
    predecessors = [m for m in reversed(offered) if m not in successors and m[0] != target][:3]
    chosen += [m for m in predecessors if m not in chosen]
    for k in range(1, 257):
        point = (target + (1 << (256 - k))) % RING
        closest = None
        for m in members:
            if closest is None or ring_distance(point, m[0]) < ring_distance(point, closest[0]):
                closest = m
        if closest is None or closest is first:
            break
        if closest not in chosen:
            chosen.append(closest)
    pool = [m for m in candidates if not stale(m)]
    spare = len(pool) - len(chosen)
    if spare > 0:
        wanted = q + 1
        chance = wanted / spare
        joined = 0
        for m in pool:
            if joined >= wanted:
                break
            if m in chosen:
                continue
            if rnd.fraction() < chance:
                chosen.append(m)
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
            seed, quota, now = int(words[1]), int(words[2]), int(words[3])
            local, target = int(words[4], 16), int(words[5], 16)
            members = []
            for w in words[6:]:
                address, heard, hint = w.split(":")
                members.append((int(address, 16), int(heard), hint == "1"))
            chosen = select(seed, quota, now, local, target, members)
            print("selected" + "".join(" " + hex256(a) for a in sorted(m[0] for m in chosen)))


if __name__ == "__main__":
    main()

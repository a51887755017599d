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


if __name__ == "__main__":
    main()

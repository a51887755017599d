#!/usr/bin/python3
"""Counts the pictures of a solve.py style whose tile data our probe writes
exactly as the reference does, and saves the first one that differs as
$JXR_TMP/fail.pnm (for compare.py). check.py style count bands format seed"""
import os, random, sys
sys.path.insert(0, os.path.dirname(__file__))
import solve

def main():
    style, count, bands, fmt, seed = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], int(sys.argv[5])
    rng = random.Random(seed)
    equal, first = 0, None
    for n in range(count):
        kind, w, h, pix = solve.picture(style, rng)
        rb, ob, trace = solve.encode_both(kind, w, h, pix, bands, fmt)
        if rb == ob:
            equal += 1
        elif first is None:
            first = n
            open(solve.TMP + '/fail.pnm', 'wb').write(kind + b' %d %d 255\n' % (w, h) + bytes(pix))
    print(f'{equal} of {count} equal' + ('' if first is None else f'; first difference in picture {first}'))

if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Shows picture k of a solve.py style: the probe's trace and the reference bits."""
import random, sys, os
sys.path.insert(0, os.path.dirname(__file__))
import solve
style, k, bands, fmt, seed = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], int(sys.argv[5])
rng = random.Random(seed)
for n in range(k + 1):
    kind, w, h, pix = solve.picture(style, rng)
rb, ob, trace = solve.encode_both(kind, w, h, pix, bands, fmt)
for t in trace:
    print(t)
print('ref ', rb[32:])
print('ours', ob[32:])

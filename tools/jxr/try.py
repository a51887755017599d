#!/usr/bin/python3
"""try.py pic.pgm bands fmt 'rec:mb:table ...': aligns under a table schedule, learning unknown codes."""
import sys, os
sys.path.insert(0, os.path.dirname(__file__))
import solve
from compare import read_pnm
kind, w, h, pix = read_pnm(sys.argv[1])
sched = [tuple(int(x) for x in e.split(':')) for e in sys.argv[4].split()] if len(sys.argv) > 4 else None
rb, ob, tr = solve.encode_both(kind, w, h, list(pix), sys.argv[2], sys.argv[3])
if sched:
    _, ob, tr = solve.encode_both(kind, w, h, list(pix), sys.argv[2], sys.argv[3], schedule=sched)
learned = {}
print(solve.align(rb, ob, tr, learned, {}), learned)

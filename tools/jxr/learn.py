#!/usr/bin/python3
"""Walks the probe's trace against the reference's bits and reads off the
codeword of every symbol the probe lacks (traced as "unknown", nothing
written). Run compare.py first: learn.py reads the two codestreams and the
trace it leaves in $JXR_TMP-cmp."""
import os, subprocess, sys
def bits(b): return ''.join(f'{x:08b}' for x in b)
tmp = os.environ.get('JXR_TMP', '/tmp/jxsolve') + '-cmp'
ref = open(tmp + '/ref.jxr', 'rb').read(); ref = ref[ref.index(b'WMPHOTO'):]
ours = open(tmp + '/ours.bin', 'rb').read()
s = ref.index(b'\x00\x00\x01\x00', 8); r = bits(ref[s:]); o = bits(ours[s:])
tr = open(tmp + '/trace').read().splitlines()
events = []
for l in tr:
    f = l.split()
    if len(f) >= 3 and f[0] == 'T': events.append((f[1], f[2:-1], int(f[-1][1:])))
delta = 0; pos_ok = 0
for i, (what, a, p) in enumerate(events):
    if what != 'unknown': continue
    # bits before p must agree (shifted by delta)
    if o[pos_ok:p] != r[pos_ok + delta:p + delta]:
        first = next(k for k in range(pos_ok, p) if o[k] != r[k + delta])
        print(f'differs at ours {first} before unknown {a} @{p}'); break
    nxt = [e[2] for e in events[i + 1:] if e[0] == 'unknown']
    end = min(nxt[0] if nxt else len(o), p + 200)
    cands = [L for L in range(1, 12) if o[p:end] == r[p + delta + L:end + delta + L]]
    if len(cands) != 1:
        print(f'unknown {a} @{p}: candidates {cands}'); break
    L = cands[0]
    print(f'record {a[0]} table {a[1]} symbol {a[2]}: {r[p + delta:p + delta + L]}')
    delta += L; pos_ok = p

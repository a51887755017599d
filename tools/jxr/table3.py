#!/usr/bin/python3
"""Pictures for FIRST_INDEX table 3: one macroblock wide, highpass records
chosen block by block (through `probe synth`), a dense first macroblock that
moves record 16 to table 2, then blocks of chosen kinds (dense: symbol 6;
s2, s3, s7, s11, s10 with big levels; s0, s1, s4, s5, s8, s9 with a small
first level). Encodes each with the reference and the probe and writes per
picture whether the streams are equal and, per macroblock, record 16's table
and symbol counts (table:symbol x count,...).
table3.py seed count out.txt"""
import collections, os, random, sys
sys.path.insert(0, os.path.dirname(__file__))
import solve

ORDER = [4, 1, 5, 8, 2, 9, 6, 12, 3, 10, 13, 7, 14, 11, 15]  # horizontal scan at a tile start

def block(kind, small, big, back):
    """{raster offset: level} of one block; `back` a scan index for the kinds with a run."""
    e = {}
    at = lambda k, v: e.__setitem__(ORDER[k] - 1, v)
    if kind == 'dense':
        for k in range(15): at(k, big if k == 0 else 6)
    elif kind == 's2': at(0, big)
    elif kind == 's3': at(back, big)
    elif kind == 's7': at(back, big); at(back + 1, big)
    elif kind == 's11': at(back, big); at(back + 2, big)
    elif kind == 's10': at(0, big); at(2, big)
    elif kind == 's0': at(0, small)
    elif kind == 's1': at(back, small)
    elif kind == 's4': at(0, small); at(1, big)
    elif kind == 's5': at(back, small); at(back + 1, big)
    elif kind == 's8': at(0, small); at(2, big)
    elif kind == 's9': at(back, small); at(back + 2, big)
    return e

def run(mbs, bands='1'):
    lines = [' '.join(f'{16 + 15 * b + p}:{v}' for b, e in enumerate(blocks) for p, v in e.items()) for blocks in mbs]
    got = solve.synth(lines, 1, len(mbs))
    if not got:
        return None
    kind, w, h, pix = got
    rb, ob, trace = solve.encode_both(kind, w, h, pix, bands, '0')
    return rb == ob, trace

def main():
    os.makedirs(solve.TMP, exist_ok=True)
    rng = random.Random(int(sys.argv[1]))
    out = open(sys.argv[3], 'w')
    kinds_all = ['s0', 's1', 's4', 's5', 's8', 's9', 's2', 's3', 's7', 's11', 's10']
    for _ in range(int(sys.argv[2])):
        kinds = ['dense'] + rng.sample(kinds_all, rng.randrange(1, 5))
        weights = [rng.uniform(0.5, 3)] + [rng.random() for _ in kinds[1:]]
        small, big = rng.choice([1, 2, 3, 4, 6, 8]), rng.choice([12, 24, 40])
        mbs = [[block('dense', small, 24, 5) for b in range(16)]]
        for m in range(rng.randrange(6, 12)):
            mbs.append([block(rng.choices(kinds, weights)[0], small, big, rng.randrange(3, 12)) for b in range(16)])
        r = run(mbs)
        if r is None:
            continue
        per, cur, table = [], collections.Counter(), None
        for t in r[1]:
            if t[0] == 'symbol' and t[5] == 16:
                cur[t[3]] += 1
                table = t[2]
            if t[0] == 'mbend':
                per.append(f'{"-" if table is None else table}:' + ','.join(f'{s}x{n}' for s, n in sorted(cur.items())))
                cur, table = collections.Counter(), None
        out.write(('equal ' if r[0] else 'DIFFER ') + ' '.join(per) + '\n')
        out.flush()

if __name__ == '__main__':
    main()

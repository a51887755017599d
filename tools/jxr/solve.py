#!/usr/bin/python3
"""Learns unknown codewords: encodes pictures with the reference encoder and
with the probe (which writes nothing for a symbol whose code it lacks and
traces it), aligns the two bit streams and reads each missing codeword off
the reference's bits. solve.py style count bands format seed"""
import collections, os, random, subprocess, sys
sys.setrecursionlimit(10000)
sys.path.insert(0, os.path.dirname(__file__))
from compare import write_bmp, bits

TMP = os.environ.get('JXR_TMP', '/tmp/jxsolve')
PROBE = os.environ.get('JXR_PROBE', '/tmp/jxrprobe')
QUANT = int(os.environ.get('JXR_Q', '0'))

def encode_both(kind, w, h, pix, bands, fmt, extra='', schedule=None):
    os.makedirs(TMP, exist_ok=True)
    ext = 'pgm' if kind == b'P5' else 'ppm'
    open(f'{TMP}/in.{ext}', 'wb').write(kind + b' %d %d 255\n' % (w, h) + bytes(pix))
    write_bmp(TMP + "/in.bmp", kind, w, h, bytes(pix))
    c = '2' if kind == b'P5' else '0'
    skip = {'0': '', '1': '-s 1', '2': '-s 2', '3': '-s 3'}[bands]
    if schedule is None:
        subprocess.run(f'JxrEncApp -i {TMP}/in.bmp -o {TMP}/ref.jxr -c {c} -d {fmt} -l 0 -f -q {QUANT or 1} {skip} {extra}',
                       shell=True, capture_output=True, check=True)
    ref = open(TMP + '/ref.jxr', 'rb').read()
    ref = ref[ref.index(b'WMPHOTO'):]
    env = dict(os.environ)
    if schedule:
        env['JXR_SCHEDULE'] = ' '.join(f'{r}:{m}:{t}' for r, m, t in schedule)
    p = subprocess.run([PROBE, f'{TMP}/in.{ext}', TMP + '/ours.bin', bands, fmt, str(QUANT)], capture_output=True,
                       text=True, env=env)
    ours = open(TMP + '/ours.bin', 'rb').read()
    start = ref.index(b'\x00\x00\x01\x00', 8)
    trace = []
    for l in p.stderr.splitlines():
        if l.startswith('T '):
            f = l.split()
            a = int(f[2])
            record = -1
            if f[1] in ('symbol', 'unknown'):
                record, a = a // 100, a % 100
            trace.append((f[1], a, int(f[3]), int(f[4]), int(f[5][1:]), record))
    return bits(ref[start:]), bits(ours[start:]), trace

def align(rb, ob, trace, learned, candidates):
    """Walks the unknown events, trying every codeword length that fits the
    known bits up to the next unknown; answers ('ok', end), ('ambiguous', p)
    when several assignments explain the streams, or ('fail', furthest bit).
    Codes found are added to `learned`."""
    unknown = [(t[4], ('sym', t[1], t[2], t[3]) if t[0] == 'unknown' else ('run', t[1], t[2])) for t in trace
               if t[0] in ('unknown', 'unknownrun')]
    end = [t[4] for t in trace if t[0] == 'mbend'][-1]
    results = []
    furthest = [0]
    budget = [4000]

    def walk(i, d, prev, assigned):
        budget[0] -= 1
        if budget[0] < 0 or len(results) > 1:
            return
        p = unknown[i][0] if i < len(unknown) else end
        if rb[prev + d:p + d] != ob[prev:p]:
            furthest[0] = max(furthest[0], firstdiff(rb, ob, prev, p, d))
            return
        furthest[0] = max(furthest[0], p)
        if i == len(unknown):
            results.append(dict(assigned))
            return
        key = unknown[i][1]
        if key in assigned:
            options = [assigned[key]]
        else:
            options = [rb[p + d:p + d + L] for L in range(0, 24)]
            if key in candidates:
                options = [o for o in options if o in candidates[key]]
        for code in options:
            if rb[p + d:p + d + len(code)] != code:
                continue
            new = key not in assigned
            assigned[key] = code
            walk(i + 1, d + len(code), p, assigned)
            if new:
                del assigned[key]

    walk(0, 0, 0, dict(learned))
    if not results:
        return ('fail', furthest[0])
    if len(results) > 1:
        # Keep what every explanation agrees on.
        for key in set(results[0]) - set(learned):
            if all(r.get(key) == results[0][key] for r in results):
                pass
        return ('ambiguous', furthest[0])
    learned.update(results[0])
    return ('ok', end)

def firstdiff(rb, ob, a, b, d):
    n = a
    while n < b and n + d < len(rb) and n < len(ob) and rb[n + d] == ob[n]:
        n += 1
    return n

# Table indices whose codes the probe knows, per code kind.
KNOWN = {1: (0, 1, 2), 2: (0, 1, 2, 3), 20: (0, 1), 21: (0, 1)}

def solve_picture(kind, w, h, pix, bands, fmt, learned, candidates):
    """Finds the table schedule that makes the streams agree; answers the
    outcome and commits the codes learnt under it."""
    schedule = []
    first = True
    for attempt in range(12):
        rb, ob, trace = encode_both(kind, w, h, pix, bands, fmt, schedule=schedule if not first else None)
        if first:
            first = False
            rb0 = rb
        rb = rb0
        l2, c2 = dict(learned), {k: set(v) for k, v in candidates.items()}
        status, pos = align(rb, ob, trace, l2, c2)
        if status == 'ok':
            learned.clear(); learned.update(l2)
            candidates.clear(); candidates.update(c2)
            return 'ok', schedule
        if status == 'ambiguous':
            candidates.clear(); candidates.update(c2)
            return 'ambiguous', schedule
        # The macroblock of the failure and the adaptive records used up to it:
        # try moving each one a table up or down at that macroblock or a few before.
        ends = [t[4] for t in trace if t[0] == 'mbend']
        m = sum(1 for e in ends if e <= pos)
        records = []
        for t in trace:
            if t[0] in ('symbol', 'unknown') and t[4] <= pos and t[5] in (2, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19):
                if t[5] not in records:
                    records.append(t[5])
        best = None
        for mm in range(m, max(0, m - 4), -1):
            for r in records:
                cur = 0 if r in (12, 13) else 1
                for rr, m2, tt in schedule:
                    if rr == r and m2 <= mm:
                        cur = tt
                top = 4 if r in (2, 9, 16, 17) else 1 if r in (12, 13) else 3
                ckind = {12: 20, 13: 21}.get(r, 1 if r in (2, 9, 16, 17) else 2)
                options = [t for t in (cur + 1, cur - 1) if 0 <= t <= top and (r, mm, t) not in schedule]
                # Tables whose codes are known first: an unknown one fits too easily.
                options.sort(key=lambda t: 0 if t in KNOWN.get(ckind, ()) else 1)
                for t in options:
                    trial = schedule + [(r, mm, t)]
                    _, ob2, trace2 = encode_both(kind, w, h, pix, bands, fmt, schedule=trial)
                    st2, pos2 = align(rb, ob2, trace2, dict(learned), {k: set(v) for k, v in candidates.items()})
                    score = 10**9 if st2 == 'ok' else pos2
                    if score > pos and (best is None or score > best[1]):
                        best = (trial, score)
            if best is not None and best[1] == 10**9:
                break
        if best is not None and best[1] == 10**9:
            pass
        if best is None:
            return f'stuck at mb {m}', schedule
        schedule = best[0]
    return 'gave up', schedule

def synth(lines, columns=1, rows=1):
    r = subprocess.run([PROBE, 'synth', TMP + '/synth.pgm', str(columns), str(rows)],
                       input='\n'.join(lines) + '\n', capture_output=True, text=True)
    if r.returncode != 0:
        return None
    d = open(TMP + '/synth.pgm', 'rb').read()
    parts = d.split(maxsplit=4)
    return b'P5', int(parts[1]), int(parts[2]), list(parts[4])

def lp_small(rng, count):
    positions = rng.sample(range(1, 16), count)
    return ' '.join(f'{p}:{rng.choice([-1, 1]) * rng.choice([2, 3, 4, 6, 16])}' for p in positions)

def lp_record(rng, count, big):
    positions = rng.sample(range(1, 16), count)
    return ' '.join(f'{p}:{rng.choice([-1, 1]) * (rng.randrange(2, 40) if rng.random() < big else 1) * rng.choice([2, 3, 8, 16])}'
                    for p in positions)

def yuv_to_pixel(dy, du, dv):
    # The inverse of the encoder's colour transform around mid grey: the
    # pixel whose Y, U, V differ from grey's by exactly (dy, du, dv).
    t = -du
    g = dy - (t >> 1)
    r = t + g + ((-dv) >> 1)
    return [128 + r, 128 + g, 128 + dv + r]

def yuv_picture(columns, rows, blocks_of):
    """A colour picture of flat grey macroblocks whose 4x4 blocks carry
    noise in chosen components: blocks_of(m) gives {block: (amplitude,
    components)} for macroblock m (raster order), components a subset of
    'yuv'. Answers None when a pixel leaves 0..255."""
    w, h = 16 * columns, 16 * rows
    pix = [128] * (w * h * 3)
    for m in range(columns * rows):
        for b, (a, comps) in blocks_of(m).items():
            for y in range(4):
                for x in range(4):
                    d = [RNG.randint(-a, a) if c in comps else 0 for c in 'yuv']
                    px = yuv_to_pixel(*d)
                    if min(px) < 0 or max(px) > 255:
                        return None
                    at = ((16 * (m // columns) + 4 * (b // 4) + y) * w + 16 * (m % columns) + 4 * (b % 4) + x) * 3
                    pix[at:at + 3] = px
    return b'P6', w, h, pix

RNG = random.Random(0)

def picture(style, rng):
    if style.startswith('yuvgroup'):  # yuvgroupN: as yuvrow, but one 2x2 group per macroblock with blocks of chosen components each
        luma = style[8:].startswith('y')  # yuvgroupyN: luma alone
        n = int(style[9:] if luma else style[8:])
        sets = ['', 'y', 'y'] if luma else ['', '', 'y', 'u', 'v', 'yu', 'yv', 'uv', 'yuv']
        def blocks_of(m):
            if m == 0:
                return {}
            g = rng.randrange(4)
            base = 8 * (g // 2) + 2 * (g % 2)
            out = {}
            for b in (base, base + 1, base + 4, base + 5):
                c = rng.choice(sets)
                if c:
                    out[b] = (rng.choice([1, 2, 3]), c)
            return out
        while True:
            got = yuv_picture(n, 1, blocks_of)
            if got:
                return got
    if style.startswith('yuvpush'):  # yuvpushN: N colour macroblocks in a row, 1-15 dense in chosen components (to move record 13), then as yuvgroup
        luma = style[7:].startswith('y')  # yuvpushyN: the tail luma alone; yuvpushcN: chroma in most tail blocks
        heavy = style[7:].startswith('c')
        n = int(style[8:] if luma or heavy else style[7:])
        p, dense = rng.choice([0.3, 0.5, 0.7, 0.9]), rng.choice(['y', 'y', 'u', 'yu', 'uv', 'yuv'])
        sets = ['y'] if luma else ['u', 'v', 'yu', 'yv', 'uv', 'yuv'] if heavy else ['', '', 'y', 'u', 'v', 'yu', 'yv', 'uv', 'yuv']
        def blocks_of(m):
            if m == 0:
                return {}
            if m < 16:
                return {b: (1, dense) for b in range(16) if rng.random() < p}
            return {b: (rng.choice([1, 2]), c) for b in range(16) for c in [rng.choice(sets)]
                    if c and rng.random() < (0.7 if luma else 0.3)}
        while True:
            got = yuv_picture(n, 1, blocks_of)
            if got:
                return got
    if style.startswith('yuvrow'):  # yuvrowN: N colour macroblocks in a row, the first flat, a noisy block or two in each other
        n = int(style[6:])
        sets = ['y', 'u', 'v', 'yu', 'yv', 'uv', 'yuv']
        def blocks_of(m):
            if m == 0:
                return {}
            return {b: (rng.choice([1, 2, 3]), rng.choice(sets)) for b in rng.sample(range(16), rng.choice([1, 1, 2]))}
        while True:
            got = yuv_picture(n, 1, blocks_of)
            if got:
                return got
    if style.startswith('colhp'):  # colhpN: a column of N colour macroblocks with a few noisy 4x4 blocks
        n = int(style[5:])
        pix = [128] * (256 * n * 3)
        for m in range(n):
            for b in rng.sample(range(16), rng.randrange(0, 3)):
                a = rng.choice([2, 8, 30])
                chans = rng.choice([[0], [1], [2], [0, 1, 2], [1, 2], [0, 1], [0, 2]])
                for y in range(4):
                    for x in range(4):
                        for c in chans:
                            pix[((16 * m + 4 * (b // 4) + y) * 16 + 4 * (b % 4) + x) * 3 + c] = max(0, min(255, 128 + rng.randint(-a, a)))
        return b'P6', 16, 16 * n, pix
    if style.startswith('colgrid'):  # colgridN: N x N colour macroblocks of 4x4-constant blocks
        n = int(style[7:])
        amps = [rng.choice([0, 1, 2, 8, 30, 100]) for m in range(n * n)]
        vals = [[[max(0, min(255, 128 + rng.randint(-a, a))) for c in range(3)] for b in range(16)] for a in amps]
        pix = []
        for y in range(16 * n):
            for x in range(16 * n):
                pix += vals[(y // 16) * n + x // 16][((y % 16) // 4) * 4 + (x % 16) // 4]
        return b'P6', 16 * n, 16 * n, pix
    if style.startswith('colblocks'):  # colblocksN: a column of N colour macroblocks of 4x4-constant blocks
        n = int(style[9:])
        pix = []
        vals = [[[max(0, min(255, 128 + rng.randint(-a, a))) for c in range(3)] for b in range(16)]
                for a in [rng.choice([0, 1, 2, 8, 30, 100]) for m in range(n)]]
        for y in range(16 * n):
            for x in range(16):
                pix += vals[y // 16][((y % 16) // 4) * 4 + x // 4]
        return b'P6', 16, 16 * n, pix
    if style.startswith('colflat'):  # colflatN: a column of N flat colour macroblocks
        n = int(style[7:])
        cols = [[rng.choice([0, 60, 126, 127, 128, 129, 130, 200, 255]) for c in range(3)] for m in range(n)]
        pix = []
        for y in range(16 * n):
            for x in range(16):
                pix += cols[y // 16]
        return b'P6', 16, 16 * n, pix
    if style.startswith('hpfirst'):  # hpfirstN: 2 dense highpass macroblocks, then blocks of one or two isolated values
        n = int(style[7:])
        while True:
            lines = [' '.join(f'{16 + 15 * b + p}:{rng.choice([-1, 1]) * rng.randint(2, 6)}' for b in range(16)
                              for p in range(15)) for _ in range(2)]
            first, mag, second = rng.choice([0, 1, 2, 5, 9]), rng.choice([1, 6, 12]), rng.random()
            for m in range(n - 2):
                entries = []
                for b in range(16):
                    entries.append(f'{16 + 15 * b + first}:{rng.choice([-1, 1]) * mag}')
                    if second < 0.5:
                        entries.append(f'{16 + 15 * b + 14}:{rng.choice([-1, 1]) * rng.choice([1, 6])}')
                lines.append(' '.join(entries))
            got = synth(lines, 1, n)
            if got:
                return got
    if style.startswith('tab3'):  # tab3N: 12 noise macroblocks (a high FIRST_INDEX table), then sparse lowpass ones
        n = int(style[4:])
        while True:
            lines = ['1:1'] * 12
            for m in range(n - 12):
                k = rng.choice([1, 1, 1, 2, 3])
                lines.append(' '.join(f'{p}:{rng.choice([-1, 1]) * rng.choice([1, 2, 30, 60, 100])}'
                                      for p in rng.sample([1, 4, 5, 2, 8], k)))
            got = synth(lines, 1, n)
            if got:
                pix = got[3]
                for i in range(256 * 12):
                    pix[i] = rng.randrange(256)
                return got
    if style.startswith('onecol'):  # onecolN: a column of N macroblocks of one lowpass coefficient each
        n = int(style[6:])
        while True:
            lines = []
            for m in range(n):
                p = rng.choice([4, 4, 1, 5, 8, 12, 9])
                lines.append(f'{p}:{rng.choice([-1, 1]) * rng.choice([1, 2, 3, 4, 6, 8, 16, 32])}')
            got = synth(lines, 1, n)
            if got:
                return got
    if style.startswith('col'):  # colN: a column of N macroblocks of 1-8 lowpass coefficients
        n = int(style[3:])
        while True:
            got = synth([lp_record(rng, rng.randrange(1, 9), 0.5) for _ in range(n)], 1, n)
            if got:
                return got
    if style.startswith('small'):  # smallN: a column of N macroblocks of small lowpass values
        n = int(style[5:])
        while True:
            got = synth([lp_small(rng, rng.randrange(1, 16)) for _ in range(n)], 1, n)
            if got:
                return got
    if style.startswith('lp'):  # lpN: N lowpass coefficients
        while True:
            got = synth([lp_record(rng, int(style[2:]), 0.5)])
            if got:
                return got
    if style == 'blocks':  # 4x4-constant blocks of few values: lowpass only
        vals = [rng.choice([0, 128, 128, 128, 130, 140, 200, 255]) for _ in range(16)]
        return b'P5', 16, 16, [vals[(y // 4) * 4 + x // 4] for y in range(16) for x in range(16)]
    if style == 'blocksrand':
        vals = [rng.randrange(256) for _ in range(16)]
        return b'P5', 16, 16, [vals[(y // 4) * 4 + x // 4] for y in range(16) for x in range(16)]
    if style.startswith('mix'):  # mixN: a column of N macroblocks of 4x4-constant blocks, amplitude per macroblock
        n = int(style[3:])
        pix = []
        for m in range(n):
            a = rng.choice([0, 1, 2, 3, 4, 6, 8, 16, 32, 64, 127])
            vals = [max(0, min(255, 128 + rng.randint(-a, a))) for _ in range(16)]
            pix += [vals[(y // 4) * 4 + x // 4] for y in range(16) for x in range(16)]
        return b'P5', 16, 16 * n, pix
    if style.startswith('hp'):  # hpN: a column of N macroblocks, a few noisy 4x4 blocks each
        n = int(style[2:])
        pix = [128] * (256 * n)
        for m in range(n):
            for b in rng.sample(range(16), rng.randrange(0, 5)):
                a = rng.choice([1, 2, 4, 16, 64])
                for y in range(4):
                    for x in range(4):
                        pix[(16 * m + 4 * (b // 4) + y) * 16 + 4 * (b % 4) + x] = max(0, min(255, 128 + rng.randint(-a, a)))
        return b'P5', 16, 16 * n, pix
    if style.startswith('dots'):  # dotsN: N x N macroblocks with a few single-pixel deviations
        n = int(style[4:])
        pix = [128] * (256 * n * n)
        for i in range(rng.randrange(4, 40 * n * n)):
            pix[rng.randrange(len(pix))] = 128 + rng.choice([-3, -2, -1, 1, 2, 3, 8, 20])
        return b'P5', 16 * n, 16 * n, pix
    if style.startswith('sparse'):  # sparseN: N x N macroblocks, a few noisy 4x4 blocks each
        n = int(style[6:])
        pix = [128] * (256 * n * n)
        for m in range(n * n):
            mx, my = m % n, m // n
            for b in rng.sample(range(16), rng.randrange(0, 9)):
                a = rng.choice([1, 2, 3, 4, 16, 64])
                for y in range(4):
                    for x in range(4):
                        px, py = 16 * mx + 4 * (b % 4) + x, 16 * my + 4 * (b // 4) + y
                        pix[py * 16 * n + px] = max(0, min(255, 128 + rng.randint(-a, a)))
        return b'P5', 16 * n, 16 * n, pix
    if style.startswith('stripes'):  # stripesN: N x N macroblocks of stripes of varied period and direction
        n = int(style[7:])
        par = [(rng.choice([2, 3, 4, 5, 8]), rng.choice([0, 1, 2]), rng.choice([10, 40, 100]), rng.choice([0, 1, 4]))
               for _ in range(n * n)]
        pix = []
        for y in range(16 * n):
            for x in range(16 * n):
                per, d, a, noise = par[(y // 16) * n + x // 16]
                t = x if d == 0 else y if d == 1 else x + y
                v = 128 + (a if (t // per) % 2 else -a) + rng.randint(-noise, noise)
                pix.append(max(0, min(255, v)))
        return b'P5', 16 * n, 16 * n, pix
    if style.startswith('grid'):  # gridN: N x N macroblocks of noise, amplitude per macroblock
        n = int(style[4:])
        amp = [rng.choice([1, 2, 3, 4, 6, 8, 16, 32, 64]) for _ in range(n * n)]
        pix = [max(0, min(255, 128 + rng.randint(-amp[(y // 16) * n + x // 16], amp[(y // 16) * n + x // 16])))
               for y in range(16 * n) for x in range(16 * n)]
        return b'P5', 16 * n, 16 * n, pix
    if style == 'noise':
        return b'P5', 16, 16, [rng.randrange(256) for _ in range(256)]
    if style == 'lownoise':
        return b'P5', 16, 16, [128 + rng.choice([0, 0, 0, 0, 1, -1, 2, -3]) for _ in range(256)]
    raise ValueError(style)

def main():
    style, count, bands, fmt, seed = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], int(sys.argv[5])
    rng = random.Random(seed)
    store = TMP + '/learned.txt'
    learned = {}
    if os.path.exists(store):
        for line in open(store):
            k, v = line.rsplit(' ', 1)
            learned[eval(k)] = v.strip().strip("'")
    candidates = {}
    fails = collections.Counter()
    for n in range(count):
        kind, w, h, pix = picture(style, rng)
        try:
            r, schedule = solve_picture(kind, w, h, pix, bands, fmt, learned, candidates)
        except subprocess.CalledProcessError:
            fails['reference failed'] += 1
            continue
        if schedule:
            print('schedule', schedule)
        if r == 'ambiguous':
            fails['ambiguous'] += 1
        elif r != 'ok':
            fails[r] += 1
            continue

    for k in sorted(learned):
        print(k, learned[k])
    with open(store, 'w') as f:
        for k in sorted(learned):
            f.write(f'{k!r} {learned[k]!r}\n')
    print('undecided', {k: v for k, v in candidates.items() if k not in learned})
    print(dict(fails))

if __name__ == "__main__":
    main()

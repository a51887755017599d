#!/usr/bin/python3
"""Learns unknown codewords: encodes pictures with the reference encoder and
with the probe (which writes nothing for a symbol whose code it lacks and
traces it), aligns the two bit streams and reads each missing codeword off
the reference's bits. solve.py style count bands format seed"""
import collections, os, random, subprocess, sys
sys.path.insert(0, os.path.dirname(__file__))
from compare import write_bmp, bits

TMP = '/tmp/jxsolve'

def encode_both(kind, w, h, pix, bands, fmt, extra=''):
    os.makedirs(TMP, exist_ok=True)
    ext = 'pgm' if kind == b'P5' else 'ppm'
    open(f'{TMP}/in.{ext}', 'wb').write(kind + b' %d %d 255\n' % (w, h) + bytes(pix))
    write_bmp(TMP + "/in.bmp", kind, w, h, bytes(pix))
    c = '2' if kind == b'P5' else '0'
    skip = {'0': '', '1': '-s 1', '2': '-s 2', '3': '-s 3'}[bands]
    subprocess.run(f'JxrEncApp -i {TMP}/in.bmp -o {TMP}/ref.jxr -c {c} -d {fmt} -l 0 -f -q 1 {skip} {extra}',
                   shell=True, capture_output=True, check=True)
    ref = open(TMP + '/ref.jxr', 'rb').read()
    ref = ref[ref.index(b'WMPHOTO'):]
    p = subprocess.run(['/tmp/jxrprobe', f'{TMP}/in.{ext}', TMP + '/ours.bin', bands, fmt], capture_output=True, text=True)
    ours = open(TMP + '/ours.bin', 'rb').read()
    start = ref.index(b'\x00\x00\x01\x00', 8)
    trace = []
    for l in p.stderr.splitlines():
        if l.startswith('T '):
            f = l.split()
            trace.append((f[1], int(f[2]), int(f[3]), int(f[4]), int(f[5][1:])))
    return bits(ref[start:]), bits(ours[start:]), trace

def align(rb, ob, trace, learned, candidates):
    """Walks the unknown events; answers False when the streams disagree."""
    unknown = [(t[4], ('sym', t[1], t[2], t[3]) if t[0] == 'unknown' else ('run', t[1], t[2])) for t in trace
               if t[0] in ('unknown', 'unknownrun')]
    end = [t[4] for t in trace if t[0] == 'mbend'][-1]
    d = 0
    prev = 0
    for i, (p, key) in enumerate(unknown):
        if rb[prev + d:p + d] != ob[prev:p]:
            return f'mismatch before unknown {key} at ours {prev}..{p}'
        nxt = unknown[i + 1][0] if i + 1 < len(unknown) else end
        seg = ob[p:nxt]
        options = [L for L in range(0, 24) if rb[p + d + L:p + d + L + len(seg)] == seg]
        codes = [rb[p + d:p + d + L] for L in options]
        if key in learned:
            if learned[key] not in codes:
                return f'learned code {learned[key]} of {key} does not fit at ours {p}'
            code = learned[key]
        else:
            cset = set(codes)
            candidates[key] = candidates[key] & cset if key in candidates else cset
            if len(candidates[key]) == 1:
                learned[key] = next(iter(candidates[key]))
                code = learned[key]
            else:
                return None  # cannot go on without knowing the length
        d += len(code)
        prev = p
    if rb[prev + d:end + d] != ob[prev:end]:
        return f'mismatch after last unknown at ours {prev}..{end}'
    return True

def synth(lines, columns=1, rows=1):
    r = subprocess.run(['/tmp/jxrprobe', 'synth', TMP + '/synth.pgm', str(columns), str(rows)],
                       input='\n'.join(lines) + '\n', capture_output=True, text=True)
    if r.returncode != 0:
        return None
    d = open(TMP + '/synth.pgm', 'rb').read()
    parts = d.split(maxsplit=4)
    return b'P5', int(parts[1]), int(parts[2]), list(parts[4])

def lp_record(rng, count, big):
    positions = rng.sample(range(1, 16), count)
    return ' '.join(f'{p}:{rng.choice([-1, 1]) * (rng.randrange(2, 40) if rng.random() < big else 1) * rng.choice([2, 3, 8, 16])}'
                    for p in positions)

def picture(style, rng):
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
            rb, ob, trace = encode_both(kind, w, h, pix, bands, fmt)
        except subprocess.CalledProcessError:
            fails['reference failed'] += 1
            continue
        r = align(rb, ob, trace, learned, candidates)
        if r is None:
            fails['ambiguous'] += 1
        elif r is not True:
            fails[r.split(' at ')[0]] += 1
            if fails[r.split(' at ')[0]] <= 2:
                print('!', r)
                for t in trace:
                    print('   ', t)
                print('    ref ', rb[32:])
                print('    ours', ob[32:])
    for k in sorted(learned):
        print(k, learned[k])
    with open(store, 'w') as f:
        for k in sorted(learned):
            f.write(f'{k!r} {learned[k]!r}\n')
    print('undecided', {k: v for k, v in candidates.items() if k not in learned})
    print(dict(fails))

if __name__ == "__main__":
    main()

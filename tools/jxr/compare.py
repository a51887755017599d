#!/usr/bin/python3
"""Encodes one picture with the reference encoder and with the probe and
reports the first bit where the tile data differ, with the probe's symbol
trace around it. compare.py picture.pgm|ppm bands format [extra reference options]"""
import struct, subprocess, sys, os

def read_pnm(path):
    d = open(path, 'rb').read()
    parts = d.split(maxsplit=4)
    w, h = int(parts[1]), int(parts[2])
    return parts[0], w, h, parts[4]

def write_bmp(path, kind, w, h, pix):
    n = 3 if kind == b'P6' else 1
    bpp = 24 if n == 3 else 8
    row = (w * n + 3) & ~3
    rows = []
    for y in range(h - 1, -1, -1):
        line = pix[y * w * n:(y + 1) * w * n]
        if n == 3:
            line = b''.join(bytes([line[3 * x + 2], line[3 * x + 1], line[3 * x]]) for x in range(w))
        rows.append(line + b'\0' * (row - w * n))
    data = b''.join(rows)
    pal = b''.join(bytes([i, i, i, 0]) for i in range(256)) if n == 1 else b''
    off = 54 + len(pal)
    hdr = b'BM' + struct.pack('<IHHI', off + len(data), 0, 0, off) + struct.pack(
        '<IiiHHIIiiII', 40, w, h, 1, bpp, 0, len(data), 2835, 2835, 256 if n == 1 else 0, 0)
    open(path, 'wb').write(hdr + pal + data)

def bits(b):
    return ''.join(f'{x:08b}' for x in b)

def main():
    pnm, bands, fmt = sys.argv[1], sys.argv[2], sys.argv[3]
    extra = ' '.join(sys.argv[4:])
    kind, w, h, pix = read_pnm(pnm)
    tmp = os.environ.get('JXR_TMP', '/tmp/jxsolve') + '-cmp'
    os.makedirs(tmp, exist_ok=True)
    write_bmp(tmp + '/in.bmp', kind, w, h, pix)
    q = os.environ.get('JXR_Q', '')
    overlap = os.environ.get('JXR_L', '0')
    c = '2' if kind == b'P5' else '0'
    skip = {'0': '', '1': '-s 1', '2': '-s 2', '3': '-s 3'}[bands]
    subprocess.run(f'JxrEncApp -i {tmp}/in.bmp -o {tmp}/ref.jxr -c {c} -d {fmt} -l {overlap} -f -q {q or 1} {skip} {extra}',
                   shell=True, capture_output=True, check=True)
    ref = open(tmp + '/ref.jxr', 'rb').read()
    ref = ref[ref.index(b'WMPHOTO'):]
    args = [os.environ.get('JXR_PROBE', '/tmp/jxrprobe'), pnm, tmp + '/ours.bin', bands, fmt] + ([q] if q else [])
    p = subprocess.run(args, capture_output=True, text=True)
    ours = open(tmp + '/ours.bin', 'rb').read()
    trace = [l for l in p.stderr.splitlines() if l.startswith('T ')]
    open(tmp + '/trace', 'w').write(p.stderr)
    start = ref.index(b'\x00\x00\x01\x00', 8)
    if ours[:start] != ref[:start]:
        print('headers differ')
    rb, ob = bits(ref[start:]), bits(ours[start:])
    n = 0
    while n < len(rb) and n < len(ob) and rb[n] == ob[n]:
        n += 1
    status = p.stderr.splitlines()[-1] if p.stderr else ''
    print(f'{status}; ref {len(rb)} bits, ours {len(ob)} bits, equal up to bit {n}')
    near = [l for l in trace if int(l.split('@')[1]) <= n]
    for l in near[-8:]:
        print('  ' + l)
    for l in trace[len(near):len(near) + 12]:
        print('  > ' + l)
    print('ref  @%d: %s' % (n, rb[max(0, n - 16):n] + '|' + rb[n:n + 60]))
    print('ours @%d: %s' % (n, ob[max(0, n - 16):n] + '|' + ob[n:n + 60]))
    sys.exit(0 if rb == ob else 1)

if __name__ == "__main__":
    main()

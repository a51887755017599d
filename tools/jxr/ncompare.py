#!/usr/bin/python3
"""Encodes an n-channel picture (CMYK or n channels, 8 bits) with the
reference library's encoder (refenc, built by build-ref.sh) and with the
probe, and reports the first bit where the tile data differ, with the
probe's trace near it. Spatial order, no overlap, one tile.
ncompare.py picture.pam formatRow internal(4 YUVK, 6 NCOMPONENT) bands quantiser"""
import os, subprocess, sys
sys.path.insert(0, os.path.dirname(__file__))
from compare import bits

TMP = os.environ.get('JXR_TMP', '/tmp/jxsolve') + '-n'
PROBE = os.environ.get('JXR_PROBE', '/tmp/jxrprobe')
REFENC = os.environ.get('JXR_REFENC', '/tmp/refenc')

def read_pam(path):
    d = open(path, 'rb').read()
    head, pix = d.split(b'ENDHDR\n', 1)
    f = head.split()
    return int(f[f.index(b'WIDTH') + 1]), int(f[f.index(b'HEIGHT') + 1]), int(f[f.index(b'DEPTH') + 1]), pix

def write_pam(path, w, h, n, pix):
    open(path, 'wb').write(b'P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nENDHDR\n' % (w, h, n) + bytes(pix))

def encode_both(path, row, internal, bands, q):
    os.makedirs(TMP, exist_ok=True)
    w, h, n, pix = read_pam(path)
    r = subprocess.run([REFENC, TMP + '/ref.jxr', str(row), str(w), str(h), str(internal), str(max(q, 1)), '0',
                        str(bands), '0'], input=pix, capture_output=True)
    if r.returncode:
        raise RuntimeError('reference encoder failed')
    ref = open(TMP + '/ref.jxr', 'rb').read()
    ref = ref[ref.index(b'WMPHOTO'):]
    # Quantiser 1 is lossless: the codestream carries 0.
    p = subprocess.run([PROBE, path, TMP + '/ours.bin', str(bands), str(internal), str(0 if q == 1 else q)], capture_output=True,
                       text=True)
    ours = open(TMP + '/ours.bin', 'rb').read()
    start = ref.index(b'\x00\x00\x01\x00', 8)
    return ref, ours, start, p.stderr

def main():
    path, row, internal, bands, q = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
    ref, ours, start, err = encode_both(path, row, internal, bands, q)
    if ours[:start] != ref[:start]:
        print('headers differ:', ref[:start].hex(), ours[:start].hex())
    rb, ob = bits(ref[start:]), bits(ours[start:])
    n = 0
    while n < len(rb) and n < len(ob) and rb[n] == ob[n]:
        n += 1
    trace = [l for l in err.splitlines() if l.startswith('T ')]
    status = err.splitlines()[-1] if err else ''
    print(f'{status}; ref {len(rb)} bits, ours {len(ob)} bits, equal up to bit {n}')
    near = [l for l in trace if int(l.split('@')[1]) <= n]
    for l in near[-10:]:
        print('  ' + l)
    for l in trace[len(near):len(near) + 6]:
        print('  > ' + l)
    print('ref  @%d: %s' % (n, rb[max(0, n - 16):n] + '|' + rb[n:n + 60]))
    print('ours @%d: %s' % (n, ob[max(0, n - 16):n] + '|' + ob[n:n + 60]))
    sys.exit(0 if rb == ob or (len(ob) == len(rb) + 8 and ob.startswith(rb)) else 1)

if __name__ == '__main__':
    main()

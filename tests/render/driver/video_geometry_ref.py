#!/usr/bin/env python3
"""Reference numbers of the video surface geometry in full screen, worked
from the written rules with python's own integers (truncating division
written out, not taken from the runtime). Prints the rows of the C++ table
in VideoSurfaceTest.FullScreenGeometryMatchesTheWorkedNumbers."""
import math

EMPTY = 0x7FFFFFF


def tdiv(a, b):
    """Integer division toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def nearest(x):
    return int(math.floor(x + 0.5))


def f32(x):
    import struct
    return struct.unpack('f', struct.pack('f', x))[0]


def letterbox(clip, fsr):
    W, H = clip[1] - clip[0], clip[3] - clip[2]
    fw, fh = float(fsr[1] - fsr[0]), float(fsr[3] - fsr[2])
    if W / fw < H / fh:
        h = nearest(f32(W / fw * fh))
        y = tdiv(H - h, 2)
        return [0, W, y, y + h]
    w = nearest(H / fh * fw)
    x = tdiv(W - w, 2)
    return [x, x + w, 0, H]


def geometry(flags, m, full, fsr, renderer, area, off, view, vp, pic):
    vp = list(vp)
    ox, oy = off
    clip = list(area)
    if not flags & 1:
        if full:
            ox -= clip[0]
            oy -= clip[2]
            clip = [0, clip[1] - clip[0], 0, clip[3] - clip[2]]
        else:
            clip = list(view)
            ox = oy = 0
    if full and fsr and fsr[1] > fsr[0] and fsr[3] > fsr[2] and not renderer:
        lb = letterbox(clip, fsr)
        fw, fh = fsr[1] - fsr[0], fsr[3] - fsr[2]
        lw, lh = lb[1] - lb[0], lb[3] - lb[2]
        if flags & 0x10:
            if m == 0:
                vp[1] = vp[0] + fw
                vp[3] = vp[2] + fh
        else:
            vp[0] = lb[0] + tdiv(vp[0] * lw, fw)
            vp[2] = lb[2] + tdiv(vp[2] * lh, fh)
            if m == 1:
                vp[1] = lb[0] + tdiv(vp[1] * lw, fw)
                vp[3] = lb[2] + tdiv(vp[3] * lh, fh)
            else:
                vp[1] = vp[0] + fw
                vp[3] = vp[2] + fh
    src = [0, pic[0], 0, pic[1]]  # zoom 1, pan 0, no insets
    if vp[1] <= clip[0] or vp[3] <= clip[2] or vp[0] >= clip[1] or vp[2] >= clip[3]:
        return None
    if flags & 2:
        W, H = vp[1] - vp[0], vp[3] - vp[2]
        SW, SH = src[1] - src[0], src[3] - src[2]
        if vp[0] < clip[0]:
            src[0] += tdiv((clip[0] - vp[0]) * SW, W)
            vp[0] = clip[0]
        if vp[2] < clip[2]:
            src[2] += tdiv((clip[2] - vp[2]) * SH, H)
            vp[2] = clip[2]
        if vp[1] > clip[1]:
            src[1] += tdiv((clip[1] - vp[1]) * SW, W)
            vp[1] = clip[1]
        if vp[3] > clip[3]:
            src[3] += tdiv((clip[3] - vp[3]) * SH, H)
            vp[3] = clip[3]
    if flags & 4:
        top = vp[2]
        vp[2] = clip[3] - vp[3]
        vp[3] = clip[3] - top
    vp = [vp[0] + ox, vp[1] + ox, vp[2] + oy, vp[3] + oy]
    return vp, src


def r(x):
    return '{%d, %d, %d, %d}' % tuple(x)


PIC = (320, 240)
W720 = [0, 1280, 0, 720]
CASES = [
    # name, flags, m, full, fsr, renderer, area, offset, view, viewport
    ('pillarbox', 2, 1, True, [0, 640, 0, 480], False, W720, (0, 0), [0, 640, 0, 480], [40, 360, 30, 270]),
    ('letterbox', 2, 1, True, [100, 740, 50, 530], False, [0, 640, 0, 960], (0, 0), [0, 640, 0, 480],
     [40, 360, 30, 270]),
    ('truncated toward zero', 2, 1, True, [0, 640, 0, 480], False, W720, (0, 0), [0, 640, 0, 480], [-7, 313, 5, 245]),
    ('trimmed at the edge', 2, 1, True, [0, 640, 0, 480], False, W720, (0, 0), [0, 640, 0, 480], [-200, 440, 0, 480]),
    ('origin only', 2, 0, True, [0, 640, 0, 480], False, W720, (0, 0), [0, 640, 0, 480], [40, 360, 30, 270]),
    ('size kept', 0x12, 1, True, [0, 640, 0, 480], False, W720, (0, 0), [0, 640, 0, 480], [40, 360, 30, 270]),
    ('size kept, origin only', 0x12, 0, True, [0, 640, 0, 480], False, W720, (0, 0), [0, 640, 0, 480],
     [40, 360, 30, 270]),
    ('renderer places it', 2, 1, True, [0, 640, 0, 480], True, W720, (0, 0), [0, 640, 0, 480], [40, 360, 30, 270]),
    ('no source rectangle', 2, 1, True, None, False, W720, (0, 0), [0, 640, 0, 480], [40, 360, 30, 270]),
    ('area moved to the origin', 2, 1, True, [0, 640, 0, 480], False, [100, 1380, 50, 770], (5, 7),
     [0, 640, 0, 480], [40, 360, 30, 270]),
    ('offset kept', 3, 1, True, [0, 640, 0, 480], False, W720, (5, 7), [0, 640, 0, 480], [40, 360, 30, 270]),
    ('flipped', 6, 1, True, [0, 640, 0, 480], False, W720, (0, 0), [0, 640, 0, 480], [40, 360, 30, 270]),
    ('outside full screen', 2, 1, False, [0, 640, 0, 480], False, W720, (5, 7), [0, 640, 0, 480],
     [40, 360, 30, 270]),
    ('square source, wide area', 2, 1, True, [10, 17, 0, 3], False, [0, 1000, 0, 1000], (0, 0), [0, 7, 0, 3],
     [1, 6, 0, 3]),
    ('tall source', 2, 1, True, [0, 3, 0, 7], False, [0, 1000, 0, 1000], (0, 0), [0, 3, 0, 7], [0, 3, 1, 6]),
]

for name, flags, m, full, fsr, rend, area, off, view, vp in CASES:
    g = geometry(flags, m, full, fsr, rend, area, off, view, vp, PIC)
    fs = r(fsr) if fsr else 'emptyRect()'
    res = ('%s, %s, true' % (r(g[0]), r(g[1]))) if g else 'emptyRect(), emptyRect(), false'
    print('{"%s", 0x%x, %s, %s, %s, %s, %s, %d, %d, %s, %s, %s},' %
          (name, flags, 'true' if m else 'false', 'true' if full else 'false', fs, 'true' if rend else 'false',
           r(area), off[0], off[1], r(view), r(vp), res))
for clip, fsr in [([0, 1280, 0, 720], [0, 640, 0, 480]), ([0, 640, 0, 960], [0, 640, 0, 480]),
                  ([0, 1000, 0, 1000], [0, 7, 0, 3]), ([0, 1000, 0, 1000], [0, 3, 0, 7]),
                  ([30, 830, 20, 620], [0, 1920, 0, 1080])]:
    print('letterbox %s %s -> %s' % (r(clip), r(fsr), r(letterbox(clip, fsr))))

#!/usr/bin/python3
"""References for the GPU mesh tests, drawn with cairo.

Reads one job from stdin and prints W*H alpha values (0-255), row by row:
  fill W H evenodd|winding / then paths, one subpath per line:
      "M x y L x y Q cx cy x y ... Z" in pixels.
  stroke W H WIDTH round|bevel|miter round|none|square MITER / then paths as
      above (Z closes).
  exact W H evenodd|winding / then paths as for fill: the exact area of the
      filled region in each pixel (curves cut into 512 chords, 64 scanlines a
      pixel integrated exactly along x), times 255, as floats.
  png W H FILE / then triangles "x0 y0 x1 y1 x2 y2" in pixels: drawn filled
      in varied colours with their outlines into FILE; prints nothing.
"""
import sys


def path(ctx, line):
    toks = line.split()
    i = 0
    while i < len(toks):
        op = toks[i]
        if op == "Z":
            ctx.close_path()
            i += 1
        elif op == "Q":
            cx, cy, x, y = (float(t) for t in toks[i + 1:i + 5])
            x0, y0 = ctx.get_current_point()
            ctx.curve_to(x0 + 2 / 3 * (cx - x0), y0 + 2 / 3 * (cy - y0),
                         x + 2 / 3 * (cx - x), y + 2 / 3 * (cy - y), x, y)
            i += 5
        else:
            (ctx.move_to if op == "M" else ctx.line_to)(float(toks[i + 1]), float(toks[i + 2]))
            i += 3


def alpha(surf, w, h):
    surf.flush()
    data = surf.get_data()
    stride = surf.get_stride()
    for y in range(h):
        print(" ".join(str(data[y * stride + x * 4 + 3]) for x in range(w)))


def polyline(line):
    toks = line.split()
    pts, start, i = [], None, 0
    while i < len(toks):
        op = toks[i]
        if op == "Z":
            i += 1
        elif op == "Q":
            cx, cy, x, y = (float(t) for t in toks[i + 1:i + 5])
            x0, y0 = pts[-1]
            for k in range(1, 513):
                t = k / 512
                u = 1 - t
                pts.append((u * u * x0 + 2 * t * u * cx + t * t * x, u * u * y0 + 2 * t * u * cy + t * t * y))
            i += 5
        else:
            pts.append((float(toks[i + 1]), float(toks[i + 2])))
            i += 3
    return pts


def exact(w, h, rule, lines):
    # Every scanline at once, in arrays: a loop over 64 scanlines a row took seconds a job. The sums are the
    # scanline loop's, term for term and in its order (np.add.at adds in the order given).
    import numpy as np
    x0s, y0s, x1s, y1s = [], [], [], []
    for line in lines:
        pts = polyline(line)
        for a, b in zip(pts, pts[1:] + pts[:1]):
            x0s.append(a[0]), y0s.append(a[1]), x1s.append(b[0]), y1s.append(b[1])
    x0, y0, x1, y1 = (np.array(v, dtype=float) for v in (x0s, y0s, x1s, y1s))
    dirs = np.where(y1 > y0, 1, -1)
    cov = np.zeros(h * w)
    sub = 64
    # Scanline n = row * sub + k lies at y = row + (k + 0.5) / sub. Each edge is tried on the scanlines near its
    # span and kept on those the scanline loop's test hits.
    low, high = np.minimum(y0, y1), np.maximum(y0, y1)
    first = np.clip(np.floor(low * sub).astype(np.int64) - 2, 0, h * sub)
    last = np.clip(np.ceil(high * sub).astype(np.int64) + 2, 0, h * sub)
    counts = np.maximum(last - first, 0)
    edge = np.repeat(np.arange(len(x0)), counts)
    scan = np.repeat(first, counts) + (np.arange(counts.sum()) - np.repeat(np.cumsum(counts) - counts, counts))
    row, k = scan // sub, scan % sub
    y = row + (k + 0.5) / sub
    ey0, ey1 = y0[edge], y1[edge]
    hit = ((ey0 <= y) & (y < ey1)) | ((ey1 <= y) & (y < ey0))
    edge, scan, row, y = edge[hit], scan[hit], row[hit], y[hit]
    xs = x0[edge] + (y - y0[edge]) * (x1[edge] - x0[edge]) / (y1[edge] - y0[edge])
    # A scanline's crossings from left to right, ties in edge order (the loop's stable sort).
    order = np.lexsort((edge, xs, scan))
    xs, ds, scan, row = xs[order], dirs[edge][order], scan[order], row[order]
    if len(xs) < 2:
        spans = np.zeros(0, dtype=bool)
    else:
        # The winding number left of each crossing's right side, counted from its scanline's first crossing.
        total = np.cumsum(ds)
        starts = np.r_[True, scan[1:] != scan[:-1]]
        base = np.maximum.accumulate(np.where(starts, np.arange(len(xs)), 0))
        wind = total - np.where(base > 0, total[base - 1], 0)
        spans = scan[:-1] == scan[1:]
        wind = wind[:-1]
        spans &= (wind % 2 != 0) if rule == "evenodd" else (wind != 0)
    j = np.nonzero(spans)[0]
    a = xs[j]
    a = np.where(a < 0.0, 0.0, a)
    b = xs[j + 1]
    b = np.where(b > float(w), float(w), b)
    keep = ~(b <= a)
    j, a, b = j[keep], a[keep], b[keep]
    srow = row[j]
    ia = a.astype(np.int64)
    ib = np.minimum(b.astype(np.int64), w - 1)
    # Each span's cells from ia to ib: its first, whole ones between, its last; one cell when ia == ib.
    n = ib - ia + 1
    at = np.arange(n.sum()) - np.repeat(np.cumsum(n) - n, n)
    cells = np.repeat(srow * w + ia, n) + at
    whole = np.full(len(cells), 1.0 / sub)
    ends = np.cumsum(n) - 1
    heads = ends - (n - 1)
    single = n == 1
    whole[heads[~single]] = (ia[~single] + 1 - a[~single]) / sub
    whole[ends[~single]] = (b[~single] - ib[~single]) / sub
    whole[heads[single]] = (b[single] - a[single]) / sub
    np.add.at(cov, cells, whole)
    cov = cov.reshape(h, w)
    for r in range(h):
        print(" ".join("%.4f" % (min(1.0, c) * 255) for c in cov[r]))


def main():
    import cairo
    lines = sys.stdin.read().splitlines()
    head = lines[0].split()
    w, h = int(head[1]), int(head[2])
    surf = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    ctx = cairo.Context(surf)
    ctx.set_antialias(cairo.ANTIALIAS_BEST)
    ctx.set_tolerance(0.001)
    if head[0] == "fill":
        ctx.set_fill_rule(cairo.FILL_RULE_EVEN_ODD if head[3] == "evenodd" else cairo.FILL_RULE_WINDING)
        for line in lines[1:]:
            path(ctx, line)
        ctx.fill()
        alpha(surf, w, h)
    elif head[0] == "exact":
        exact(w, h, head[3], lines[1:])
    elif head[0] == "stroke":
        ctx.set_line_width(float(head[3]))
        ctx.set_line_join({"round": cairo.LINE_JOIN_ROUND, "bevel": cairo.LINE_JOIN_BEVEL,
                           "miter": cairo.LINE_JOIN_MITER}[head[4]])
        ctx.set_line_cap({"round": cairo.LINE_CAP_ROUND, "none": cairo.LINE_CAP_BUTT,
                          "square": cairo.LINE_CAP_SQUARE}[head[5]])
        ctx.set_miter_limit(float(head[6]))
        for line in lines[1:]:
            path(ctx, line)
        ctx.stroke()
        alpha(surf, w, h)
    elif head[0] == "png":
        ctx.set_source_rgb(1, 1, 1)
        ctx.paint()
        ctx.set_line_width(0.5)
        for n, line in enumerate(lines[1:]):
            v = [float(t) for t in line.split()]
            if len(v) < 6:
                continue
            ctx.move_to(v[0], v[1])
            ctx.line_to(v[2], v[3])
            ctx.line_to(v[4], v[5])
            ctx.close_path()
            ctx.set_source_rgba(0.3 + 0.5 * ((n * 37) % 11) / 10, 0.5 + 0.4 * ((n * 53) % 7) / 6, 0.9, 0.8)
            ctx.fill_preserve()
            ctx.set_source_rgb(0.1, 0.1, 0.3)
            ctx.stroke()
        surf.write_to_png(head[3])


main()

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
    import numpy as np
    x0s, y0s, x1s, y1s = [], [], [], []
    for line in lines:
        pts = polyline(line)
        for a, b in zip(pts, pts[1:] + pts[:1]):
            x0s.append(a[0]), y0s.append(a[1]), x1s.append(b[0]), y1s.append(b[1])
    x0, y0, x1, y1 = (np.array(v) for v in (x0s, y0s, x1s, y1s))
    dirs = np.where(y1 > y0, 1, -1)
    cov = np.zeros((h, w))
    sub = 64
    for row in range(h):
        for k in range(sub):
            y = row + (k + 0.5) / sub
            hit = ((y0 <= y) & (y < y1)) | ((y1 <= y) & (y < y0))
            if not hit.any():
                continue
            xs = x0[hit] + (y - y0[hit]) * (x1[hit] - x0[hit]) / (y1[hit] - y0[hit])
            ds = dirs[hit]
            order = np.argsort(xs, kind="stable")
            xs, ds = xs[order], ds[order]
            wind = 0
            for j in range(len(xs) - 1):
                wind += ds[j]
                inside = (wind % 2 != 0) if rule == "evenodd" else (wind != 0)
                if not inside:
                    continue
                a, b = max(xs[j], 0.0), min(xs[j + 1], float(w))
                if b <= a:
                    continue
                ia, ib = int(a), min(int(b), w - 1)
                if ia == ib:
                    cov[row, ia] += (b - a) / sub
                    continue
                cov[row, ia] += (ia + 1 - a) / sub
                cov[row, ia + 1:ib] += 1.0 / sub
                cov[row, ib] += (b - ib) / sub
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

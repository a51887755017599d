#!/usr/bin/env python3
"""Independent point-in-shape reference: the winding number of each point
about each fill's outline, by summing the turning angle along the edges
(quadratics flattened finely), and the point's distance to the outline.

Input lines:
  shape <rule>          rule: evenodd or nonzero
  edge f0 f1 sx sy cx cy ax ay
  point x y
Output, one line per point: "1" inside, "0" outside, "near" when the point
lies within 1.5 units of the outline (the flattening may decide either way).
"""
import math
import sys

STEPS = 64


def flatten(sx, sy, cx, cy, ax, ay):
    pts = []
    for i in range(STEPS + 1):
        t = i / STEPS
        u = 1 - t
        pts.append((u * u * sx + 2 * t * u * cx + t * t * ax, u * u * sy + 2 * t * u * cy + t * t * ay))
    return pts


def seg_dist(px, py, x0, y0, x1, y1):
    dx, dy = x1 - x0, y1 - y0
    L = dx * dx + dy * dy
    t = 0.0 if L == 0 else max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / L))
    qx, qy = x0 + t * dx, y0 + t * dy
    return math.hypot(px - qx, py - qy)


def answer(rule, edges, px, py):
    winding = {}
    near = False
    for f0, f1, pts in edges:
        turn = 0.0
        for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
            if seg_dist(px, py, x0, y0, x1, y1) < 1.5:
                near = True
            a0 = math.atan2(y0 - py, x0 - px)
            a1 = math.atan2(y1 - py, x1 - px)
            d = a1 - a0
            while d > math.pi:
                d -= 2 * math.pi
            while d < -math.pi:
                d += 2 * math.pi
            turn += d
        # fill0 lies left of the direction of travel, fill1 right of it
        # (y grows downwards): each fill's boundary is walked with its sign.
        for f, sign in ((f0, 1), (f1, -1)):
            if f:
                winding[f] = winding.get(f, 0.0) + sign * turn
    if near:
        return "near"
    for total in winding.values():
        w = round(total / (2 * math.pi))
        if (rule == "nonzero" and w != 0) or (rule == "evenodd" and w % 2 != 0):
            return "1"
    return "0"


def main():
    rule, edges = "evenodd", []
    for line in sys.stdin:
        f = line.split()
        if not f:
            continue
        if f[0] == "shape":
            rule, edges = f[1], []
        elif f[0] == "edge":
            v = [int(x) for x in f[1:]]
            edges.append((v[0], v[1], flatten(*v[2:])))
        elif f[0] == "point":
            print(answer(rule, edges, float(f[1]), float(f[2])))


main()

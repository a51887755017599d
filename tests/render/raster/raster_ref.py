#!/usr/bin/python3
"""References for the rasteriser tests.

Reads one job from stdin and prints W*H values, row by row:
  coverage W H / then one polygon per line "x0 y0 x1 y1 ..." (pixels):
      exact area of the (simple) polygons' union... each polygon's exact
      per-pixel area coverage, summed and clamped to 1, times 255.
  gradient W H linear|radial pad|reflect|repeat CX CY R FX / then "offset AARRGGBB"
      stops: cairo painting the gradient over the frame, "a r g b" per pixel.
  bitmap W H BW BH nearest|bilinear repeat|pad A B C D TX TY / then BW*BH premultiplied
      AARRGGBB texels: cairo painting the bitmap mapped to pixels by the matrix.
  stroke W H WIDTH JOIN CAP MITER / then "M x y L x y ... [Z]": cairo's stroke, alpha per pixel.
  glyphs W H AARRGGBB / then glyph images (see cairo_glyphs): cairo painting them over
      the background, "a r g b" per pixel.
  cairo W H RULE / then paths, one per line: "M x y L x y Q cx cy x y C c1 c2 x y ... Z"
      with an optional leading "#AARRGGBB" colour (premultiplied output
      over transparent, one fill per line, in order): prints "a r g b" per pixel.
      A line "clip <path>" intersects the clip with that path (winding),
      "noclip" drops the clip; "group" starts a group, "endgroup MODE ALPHA"
      paints it with that operator and opacity.
"""
import sys


def clip_area(poly, px, py):
    # Sutherland-Hodgman against the unit square at (px, py); shoelace area.
    def clip(points, inside, cut):
        out = []
        n = len(points)
        for i in range(n):
            cur, prev = points[i], points[i - 1]
            if inside(cur):
                if not inside(prev):
                    out.append(cut(prev, cur))
                out.append(cur)
            elif inside(prev):
                out.append(cut(prev, cur))
        return out

    def cx(x):
        return lambda a, b: (x, a[1] + (b[1] - a[1]) * (x - a[0]) / (b[0] - a[0]))

    def cy(y):
        return lambda a, b: (a[0] + (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]), y)

    pts = poly
    for inside, cut in ((lambda p: p[0] >= px, cx(px)), (lambda p: p[0] <= px + 1, cx(px + 1)),
                        (lambda p: p[1] >= py, cy(py)), (lambda p: p[1] <= py + 1, cy(py + 1))):
        if not pts:
            return 0.0
        pts = clip(pts, inside, cut)
    if len(pts) < 3:
        return 0.0
    a = 0.0
    for i in range(len(pts)):
        x0, y0 = pts[i - 1]
        x1, y1 = pts[i]
        a += x0 * y1 - x1 * y0
    return abs(a) / 2


def coverage(w, h, lines):
    cov = [[0.0] * w for _ in range(h)]
    for line in lines:
        v = [float(t) for t in line.split()]
        poly = list(zip(v[0::2], v[1::2]))
        xs = [p[0] for p in poly]
        ys = [p[1] for p in poly]
        for py in range(max(0, int(min(ys)) - 1), min(h, int(max(ys)) + 2)):
            for px in range(max(0, int(min(xs)) - 1), min(w, int(max(xs)) + 2)):
                cov[py][px] += clip_area(poly, px, py)
    for row in cov:
        print(" ".join("%.4f" % (min(1.0, c) * 255) for c in row))


def cairo_fill(w, h, rule, lines):
    import cairo
    surf = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    ctx = cairo.Context(surf)
    ctx.set_antialias(cairo.ANTIALIAS_BEST)
    ctx.set_fill_rule(cairo.FILL_RULE_EVEN_ODD if rule == "evenodd" else cairo.FILL_RULE_WINDING)
    for line in lines:
        toks = line.split()
        if toks and toks[0] == "noclip":
            ctx.reset_clip()
            continue
        if toks and toks[0] == "group":
            ctx.push_group()
            continue
        if toks and toks[0] == "endgroup":
            ctx.pop_group_to_source()
            ctx.set_operator({"layer": cairo.OPERATOR_OVER, "multiply": cairo.OPERATOR_MULTIPLY,
                              "screen": cairo.OPERATOR_SCREEN, "lighten": cairo.OPERATOR_LIGHTEN,
                              "darken": cairo.OPERATOR_DARKEN, "difference": cairo.OPERATOR_DIFFERENCE,
                              "add": cairo.OPERATOR_ADD, "overlay": cairo.OPERATOR_OVERLAY,
                              "hardlight": cairo.OPERATOR_HARD_LIGHT, "alpha": cairo.OPERATOR_DEST_IN,
                              "erase": cairo.OPERATOR_DEST_OUT}[toks[1]])
            ctx.paint_with_alpha(float(toks[2]))
            ctx.set_operator(cairo.OPERATOR_OVER)
            continue
        clipping = bool(toks) and toks[0] == "clip"
        if clipping:
            toks = toks[1:]
        colour = 0xFF000000
        if toks and toks[0].startswith("#"):
            colour = int(toks[0][1:], 16)
            toks = toks[1:]
        i = 0
        cur = (0.0, 0.0)
        while i < len(toks):
            op = toks[i]
            if op == "M" or op == "L":
                cur = (float(toks[i + 1]), float(toks[i + 2]))
                (ctx.move_to if op == "M" else ctx.line_to)(*cur)
                i += 3
            elif op == "Q":
                c = (float(toks[i + 1]), float(toks[i + 2]))
                e = (float(toks[i + 3]), float(toks[i + 4]))
                ctx.curve_to(cur[0] + 2 / 3 * (c[0] - cur[0]), cur[1] + 2 / 3 * (c[1] - cur[1]),
                             e[0] + 2 / 3 * (c[0] - e[0]), e[1] + 2 / 3 * (c[1] - e[1]), e[0], e[1])
                cur = e
                i += 5
            elif op == "C":
                v = [float(t) for t in toks[i + 1:i + 7]]
                ctx.curve_to(*v)
                cur = (v[4], v[5])
                i += 7
            else:
                ctx.close_path()
                i += 1
        if clipping:
            ctx.set_fill_rule(cairo.FILL_RULE_WINDING)
            ctx.clip()
            ctx.set_fill_rule(cairo.FILL_RULE_EVEN_ODD if rule == "evenodd" else cairo.FILL_RULE_WINDING)
            continue
        a = (colour >> 24) / 255.0
        ctx.set_source_rgba(((colour >> 16) & 255) / 255.0, ((colour >> 8) & 255) / 255.0, (colour & 255) / 255.0, a)
        ctx.fill()
    surf.flush()
    data = surf.get_data()
    stride = surf.get_stride()
    for y in range(h):
        row = []
        for x in range(w):
            o = y * stride + x * 4
            b, g, r, a = data[o], data[o + 1], data[o + 2], data[o + 3]
            row.append("%d %d %d %d" % (a, r, g, b))
        print(" ".join(row))


def cairo_gradient(w, h, kind, spread, cx, cy, radius, fx, stops):
    import cairo
    surf = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    ctx = cairo.Context(surf)
    if kind == "linear":
        pat = cairo.LinearGradient(cx - radius, cy, cx + radius, cy)
        # Our linear index runs over the square's full width: -r .. +r is 0 .. 256.
    else:
        pat = cairo.RadialGradient(fx, cy, 0, cx, cy, radius)
    pat.set_extend({"pad": cairo.EXTEND_PAD, "reflect": cairo.EXTEND_REFLECT, "repeat": cairo.EXTEND_REPEAT}[spread])
    for line in stops:
        off, colour = line.split()
        c = int(colour, 16)
        off = float(off)
        if kind == "linear":
            pass
        pat.add_color_stop_rgba(off, ((c >> 16) & 255) / 255, ((c >> 8) & 255) / 255, (c & 255) / 255,
                                (c >> 24) / 255)
    ctx.set_source(pat)
    ctx.paint()
    surf.flush()
    data = surf.get_data()
    stride = surf.get_stride()
    for y in range(h):
        row = []
        for x in range(w):
            o = y * stride + x * 4
            b, g, r, a = data[o], data[o + 1], data[o + 2], data[o + 3]
            row.append("%d %d %d %d" % (a, r, g, b))
        print(" ".join(row))


def cairo_bitmap(w, h, bw, bh, filt, extend, m, texels):
    import cairo
    src = cairo.ImageSurface(cairo.FORMAT_ARGB32, bw, bh)
    data = src.get_data()
    stride = src.get_stride()
    for i, t in enumerate(texels):
        v = int(t, 16)
        o = (i // bw) * stride + (i % bw) * 4
        data[o], data[o + 1], data[o + 2], data[o + 3] = v & 255, (v >> 8) & 255, (v >> 16) & 255, v >> 24
    src.mark_dirty()
    surf = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    ctx = cairo.Context(surf)
    pat = cairo.SurfacePattern(src)
    pat.set_filter(cairo.FILTER_NEAREST if filt == "nearest" else cairo.FILTER_BILINEAR)
    pat.set_extend(cairo.EXTEND_REPEAT if extend == "repeat" else cairo.EXTEND_PAD)
    mat = cairo.Matrix(*m)  # texels to pixels
    mat.invert()
    pat.set_matrix(mat)
    ctx.set_source(pat)
    ctx.paint()
    surf.flush()
    out = surf.get_data()
    stride = surf.get_stride()
    for y in range(h):
        row = []
        for x in range(w):
            o = y * stride + x * 4
            b, g, r, a = out[o], out[o + 1], out[o + 2], out[o + 3]
            row.append("%d %d %d %d" % (a, r, g, b))
        print(" ".join(row))


def cairo_stroke(w, h, width, join, cap, miter, lines):
    import cairo
    surf = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    ctx = cairo.Context(surf)
    ctx.set_antialias(cairo.ANTIALIAS_BEST)
    ctx.set_line_width(width)
    ctx.set_line_join({"round": cairo.LINE_JOIN_ROUND, "bevel": cairo.LINE_JOIN_BEVEL,
                       "miter": cairo.LINE_JOIN_MITER}[join])
    ctx.set_line_cap({"round": cairo.LINE_CAP_ROUND, "none": cairo.LINE_CAP_BUTT,
                      "square": cairo.LINE_CAP_SQUARE}[cap])
    ctx.set_miter_limit(miter)
    for line in lines:
        toks = line.split()
        i = 0
        while i < len(toks):
            if toks[i] == "Z":
                ctx.close_path()
                i += 1
            else:
                (ctx.move_to if toks[i] == "M" else ctx.line_to)(float(toks[i + 1]), float(toks[i + 2]))
                i += 3
    ctx.set_source_rgb(0, 0, 0)
    ctx.stroke()
    surf.flush()
    out = surf.get_data()
    stride = surf.get_stride()
    for y in range(h):
        print(" ".join(str(out[y * stride + x * 4 + 3]) for x in range(w)))


def cairo_glyphs(w, h, background, lines):
    # Each line: "coverage X Y W H AARRGGBB b b ..." (coverage bytes masking
    # the straight colour) or "color X Y W H w w ..." (premultiplied words),
    # painted in order over the background colour.
    import cairo
    surf = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    ctx = cairo.Context(surf)
    bg = int(background, 16)
    ctx.set_source_rgba(((bg >> 16) & 255) / 255, ((bg >> 8) & 255) / 255, (bg & 255) / 255, (bg >> 24) / 255)
    ctx.paint()
    for line in lines:
        t = line.split()
        x, y, gw, gh = int(t[1]), int(t[2]), int(t[3]), int(t[4])
        if t[0] == "coverage":
            c = int(t[5], 16)
            mask = cairo.ImageSurface(cairo.FORMAT_A8, gw, gh)
            data, stride = mask.get_data(), mask.get_stride()
            for i, v in enumerate(t[6:]):
                data[(i // gw) * stride + i % gw] = int(v)
            mask.mark_dirty()
            ctx.set_source_rgba(((c >> 16) & 255) / 255, ((c >> 8) & 255) / 255, (c & 255) / 255, (c >> 24) / 255)
            ctx.mask_surface(mask, x, y)
        else:
            img = cairo.ImageSurface(cairo.FORMAT_ARGB32, gw, gh)
            data, stride = img.get_data(), img.get_stride()
            for i, v in enumerate(t[5:]):
                v = int(v, 16)
                o = (i // gw) * stride + (i % gw) * 4
                data[o], data[o + 1], data[o + 2], data[o + 3] = v & 255, (v >> 8) & 255, (v >> 16) & 255, v >> 24
            img.mark_dirty()
            ctx.set_source_surface(img, x, y)
            ctx.paint()
    surf.flush()
    data = surf.get_data()
    stride = surf.get_stride()
    for yy in range(h):
        row = []
        for xx in range(w):
            o = yy * stride + xx * 4
            row.append("%d %d %d %d" % (data[o + 3], data[o + 2], data[o + 1], data[o]))
        print(" ".join(row))


def main():
    lines = [l.strip() for l in sys.stdin if l.strip()]
    head = lines[0].split()
    w, h = int(head[1]), int(head[2])
    if head[0] == "coverage":
        coverage(w, h, lines[1:])
    elif head[0] == "stroke":
        cairo_stroke(w, h, float(head[3]), head[4], head[5], float(head[6]), lines[1:])
    elif head[0] == "bitmap":
        cairo_bitmap(w, h, int(head[3]), int(head[4]), head[5], head[6], [float(v) for v in head[7:13]],
                     " ".join(lines[1:]).split())
    elif head[0] == "gradient":
        cairo_gradient(w, h, head[3], head[4], float(head[5]), float(head[6]), float(head[7]), float(head[8]),
                       lines[1:])
    elif head[0] == "glyphs":
        cairo_glyphs(w, h, head[3], lines[1:])
    else:
        cairo_fill(w, h, head[3], lines[1:])


main()

#!/usr/bin/env python3
"""Independent oracle of the generated arithmetic tasks.

Reads lines "family mode range type taskMode taskType a b c result" (one generated task each, the tasks of
one level in a row) and checks every task against the bounds of its mode, its result in exact arithmetic
(fractions.Fraction over the six-decimal text of each stored Number), the don't-repeat ring of the last three
records, and, over all the tasks of a mode, the enumerable sets the modes must give.  Prints the failures and
exits 1 if there are any.
"""
import sys
from collections import defaultdict
from fractions import Fraction

failures = []


def fail(where, text):
    if len(failures) < 60:
        failures.append(f"{where}: {text}")
    else:
        failures.append(None)


def exact(x):
    """The decimal a stored Number stands for: its six-decimal text, which must read back as the same Number."""
    text = f"{x:.6f}"
    if float(text) != x:
        return None
    return Fraction(text)


def whole(x):
    return x == int(x)


def by_range(r, *values):
    return values[min(r, len(values) - 1)]


def in_range(v, lo, hi):
    return whole(v) and lo <= v <= hi


# ---- the simple game type ----
SIMPLE_BOUNDS = [10, 20, 50, 100, 200, 1000]
SIMPLE_MODES = {0: {0}, 1: {1}, 2: {2}, 3: {3}, 4: {0, 1}, 5: {0, 1, 2, 3}, 6: {2, 3}}


def check_simple(where, mode, rng, ctype, tmode, ttype, a, b, c, res):
    B = SIMPLE_BOUNDS[rng]
    if tmode not in SIMPLE_MODES[mode]:
        fail(where, f"operation {tmode} in mode {mode}")
    if ctype in (0, 1, 2) and ttype != ctype:
        fail(where, f"task type {ttype} for configured {ctype}")
    if ttype not in (0, 1, 2):
        fail(where, f"task type {ttype}")
    ok = True
    if tmode == 0:
        ok = in_range(a, 1, B) and in_range(b, 1, B) and in_range(res, 2, B) and a + b == res
    elif tmode == 1:
        ok = in_range(a, 1, B) and in_range(b, 1, a - 1) and in_range(res, 1, B) and a - b == res
    elif tmode == 2:
        ok = in_range(a, 2, B) and in_range(b, 2, B) and in_range(res, 4, B) and a * b == res
    elif tmode == 3:
        ok = in_range(res, 1, B // 2) and in_range(b, 2, B) and a == res * b and a <= B
    if not ok:
        fail(where, f"{a} op{tmode} {b} = {res} outside the bounds of range {B}")
    return (a, b, tmode)


# ---- third grade ----
F2_10 = {2, 3, 4, 5, 10}
F6_9 = {6, 7, 8, 9}
MUL_BY = {213: 1, 214: 10, **{204 + k: k + 2 for k in range(8)}}
DIV_BY = {212: 1, **{74 + k: k + 2 for k in range(9)}}


def either(a, b, first, second):
    """a and b are some x of `first` and some y of `second`, in either order."""
    return (first(a) and second(b)) or (first(b) and second(a))


def decimal_parts(x, P, F, lo_f, whole_hi):
    """x = w + f / P with w in 0..whole_hi and f in lo_f..F; (w, f) or None."""
    e = exact(x)
    if e is None:
        return None
    scaled = e * P
    if scaled.denominator != 1:
        return None
    w, f = divmod(int(scaled), P)
    if not (0 <= w <= whole_hi and lo_f <= f <= F):
        return None
    return w, f


def check_third(where, mode, rng, ctype, tmode, ttype, a, b, c, res):
    sentence = mode in (54, 122)
    if tmode != mode:
        fail(where, f"task mode {tmode}")
    if sentence:
        if ttype not in (1, 2):
            fail(where, f"a sentence hides term {ttype}")
    elif ctype == 3:
        if ttype not in (0, 1, 2):
            fail(where, f"task type {ttype}")
    elif ttype != ctype:
        fail(where, f"task type {ttype} for configured {ctype}")
    ok = True
    if mode == 49:
        ok = in_range(res, 2, 100) and in_range(a, 1, res - 1) and a + b == res
    elif mode == 50:
        M = by_range(rng, 200, 300, 500, 999)
        ok = either(a, b, lambda x: in_range(x, 100, M), lambda y: in_range(y, 1, M)) and a + b == res
    elif mode == 53:
        M = by_range(rng, 2000, 3000, 5000, 9999)
        ok = in_range(a, 1000, M) and in_range(b, 1000, M) and a + b == res
    elif mode == 54:
        M = by_range(rng, 200, 300, 500, 999)
        ok = in_range(res, 2, M) and in_range(a, 1, res - 1) and a + b == res
    elif mode in (55, 56, 57, 122, 58):
        lo_m, hi_m, lo_b = {
            55: (2, 100, 1),
            56: (12, by_range(rng, 30, 50, 70, 99), 10),
            57: (102, by_range(rng, 200, 300, 500, 999), 100),
            122: (102, by_range(rng, 200, 300, 500, 999), 1),
            58: (by_range(rng, 1002, 1002, 10002), by_range(rng, 5000, 9999, 50000, 99999), 1),
        }[mode]
        ok = in_range(a, lo_m, hi_m) and in_range(b, lo_b, a - 1) and a - b == res
    elif mode in (60, 61):
        factors = F2_10 if mode == 60 else F6_9
        ok = either(a, b, lambda x: x in factors, lambda y: in_range(y, 1, 10)) and a * b == res
    elif mode in (62, 63):
        n = 10 if mode == 62 else 12
        ok = in_range(a, 1, n) and in_range(b, 1, n) and a * b == res
    elif mode == 64:
        tens = {d * 10 ** e for d in range(1, 10) for e in (1, 2, 3)}
        ok = either(a, b, lambda x: x in tens, lambda y: in_range(y, 1, 9)) and a * b == res
    elif mode in (65, 66):
        lo, M = (10, by_range(rng, 30, 50, 70, 99)) if mode == 65 else (100, by_range(rng, 300, 500, 700, 999))
        ok = either(a, b, lambda x: in_range(x, 1, 9), lambda y: in_range(y, lo, M)) and a * b == res
    elif mode == 68:
        ok = either(a, b, lambda x: x in {10 * d for d in range(1, 10)}, lambda y: in_range(y, 1, 9)) and a * b == res
    elif mode in MUL_BY:
        N = MUL_BY[mode]
        ok = either(a, b, lambda x: x == N, lambda y: in_range(y, 1, 10)) and a * b == res
    elif mode in (69, 70, 71, 72, 73):
        divisors = {69: F2_10, 70: F6_9, 71: set(range(1, 11)), 72: set(range(1, 13)), 73: set(range(1, 13))}[mode]
        quotients = {69: range(1, 11), 70: range(1, 11), 71: range(1, 11), 72: range(1, 13),
                     73: [k * 10 for k in range(1, 13)] + [k * 100 for k in range(1, 13)]}[mode]
        ok = b in divisors and res in quotients and a == res * b
    elif mode in DIV_BY:
        ok = b == DIV_BY[mode] and in_range(res, 1, 12) and a == res * b
    elif mode in (86, 87):
        P, F = by_range(rng, (10, 9), (100, 99), (1000, 999))
        pa = decimal_parts(a, P, F, 1 if mode == 86 else 2, 9)
        pb = decimal_parts(b, P, F, 1, 9)
        er = exact(res)
        ok = pa is not None and pb is not None and er is not None
        if ok and mode == 86:
            ok = er == exact(a) + exact(b)
        elif ok:
            ok = pb[0] <= pa[0] and pb[1] <= pa[1] - 1 and er == exact(a) - exact(b)
    else:
        fail(where, "a mode the oracle does not know")
    if not ok:
        fail(where, f"{a} , {b} = {res} outside the row of mode {mode}")
    return (a, b, res, tmode)


# ---- three operands ----
def check_three(where, mode, rng, ctype, tmode, ttype, a, b, c, res):
    ops = (a, b, c)
    ok = True
    if mode in (51, 52):
        M = by_range(rng, 30, 50, 70, 99) if mode == 51 else by_range(rng, 200, 300, 500, 999)
        ok = all(in_range(x, 1, M) for x in ops) and a + b + c == res
    elif mode == 67:
        ok = all(in_range(x, 1, 9) for x in ops) and a * b * c == res
    elif mode in (88, 144):
        if rng == 0:
            parts = [decimal_parts(x, 10, 9, 1, 9) for x in ops]
        elif mode == 88:
            parts = [decimal_parts(x, 100, 100, 1, 9) for x in ops]
            # f = 100 / 100 makes a whole operand up to 10
            parts = [p if p is not None else (decimal_parts(x, 100, 0, 0, 10) if whole(x) and 1 <= x <= 10 else None)
                     for p, x in zip(parts, ops)]
        else:
            parts = [decimal_parts(x, 100, 99, 1, 9) for x in ops]
        er = exact(res)
        ok = all(p is not None for p in parts) and er is not None and er == sum(exact(x) for x in ops)
    else:
        ok = check_three_more(where, mode, rng, a, b, c, res)
        if ok is None:
            fail(where, "a mode the oracle does not know")
            ok = True
    if not ok:
        fail(where, f"{a} , {b} , {c} = {res} outside the row of mode {mode}")
    return ops


# ---- kindergarten, first, second and fourth grade ----
def split_ok(a, b, res, top):
    return in_range(res, 2, top) and in_range(a, 1, res - 1) and a + b == res


def minus_ok(a, b, res, lo_m, hi_m, lo_b=1):
    return in_range(a, lo_m, hi_m) and in_range(b, lo_b, a - 1) and a - b == res


def hidden_term_ok(where, ctype, ttype):
    if ctype == 3:
        if ttype not in (0, 1, 2):
            fail(where, f"task type {ttype}")
    elif ttype != ctype:
        fail(where, f"task type {ttype} for configured {ctype}")


def check_kinder(where, mode, rng, ctype, tmode, ttype, a, b, c, res):
    hidden_term_ok(where, ctype, ttype)
    top = 5 if mode in (7, 9) else 10
    ok = split_ok(a, b, res, top) if mode in (7, 8) else minus_ok(a, b, res, 2, top)
    if not ok:
        fail(where, f"{a} , {b} = {res} outside the row of mode {mode}")
    return (a, b, res, tmode)


def check_first(where, mode, rng, ctype, tmode, ttype, a, b, c, res):
    hidden_term_ok(where, ctype, ttype)
    small = rng == 0
    n_hi = 10 if small else 20
    ok = True
    if mode in (11, 12, 13):
        ok = split_ok(a, b, res, {11: 10, 12: 18, 13: 20}[mode])
    elif mode == 14:
        ok = either(a, b, lambda x: x in {10 * k for k in range(1, 11)}, lambda y: in_range(y, 1, n_hi)) and a + b == res
    elif mode == 15:
        ok = a in {10 * k for k in range(1, 11)} and b in {10 * k for k in range(1, 11)} and a + b == res
    elif mode == 16:
        ok = a == b and in_range(a, 1, n_hi) and res == 2 * a
    elif 108 <= mode <= 117:
        k = mode - 107
        ok = either(a, b, lambda x: x == k, lambda y: in_range(y, 1, n_hi)) and a + b == res
    elif mode in (18, 19, 20):
        ok = minus_ok(a, b, res, 2, {18: 10, 19: 18, 20: 20}[mode])
    elif mode == 21:
        ok = a % 10 == 0 and b % 10 == 0 and in_range(a / 10, 2, 10) and in_range(b / 10, 1, a / 10 - 1) and a - b == res
    elif mode == 22:
        f_lo, b_hi = (1, 10) if small else (2, 20)
        ok = a % 10 == 0 and in_range(a / 10, f_lo, 10) and in_range(b, 1, b_hi) and a - b == res and res >= 0
    elif mode == 24:
        ok = in_range(a, 10, 99) and in_range(b, 1, 9) and a - b == res
    elif mode == 25:
        ok = minus_ok(a, b, res, 11, by_range(rng, 30, 50, 99), 10)
    elif 98 <= mode <= 107:
        k = mode - 97
        if k <= 8:
            lo, hi = (k + 1, k + 10) if small else (k + 1, 20)
        else:
            lo, hi = (k + 1, 20) if small else (k + 1, 30)
        ok = b == k and in_range(a, lo, hi) and a - b == res and res >= 1
    else:
        fail(where, "a mode the oracle does not know")
    if not ok:
        fail(where, f"{a} , {b} = {res} outside the row of mode {mode}")
    return (a, b, res, tmode)


TENS = {10 * k for k in range(1, 11)}


def check_second(where, mode, rng, ctype, tmode, ttype, a, b, c, res):
    hidden_term_ok(where, ctype, ttype)
    M4 = lambda *v: by_range(rng, *v)
    ok = True
    if mode in (26, 27):
        ok = split_ok(a, b, res, 20 if mode == 26 else 100)
    elif mode == 29:
        ok = either(a, b, lambda x: in_range(x, 1, 9), lambda y: in_range(y, 10, 99)) and a + b == res
    elif mode == 30:
        ok = a in TENS and b in TENS and a + b == res
    elif mode == 31:
        xs = {10 * k for k in range(1, 10)} | {100 * k for k in range(1, 10)}
        ok = either(a, b, lambda x: x in xs, lambda y: in_range(y, 1, 999)) and a + b == res
    elif mode == 32:
        M = M4(60, 80, 99)
        ok = in_range(a, 10, M) and in_range(b, 10, M) and a + b == res
    elif mode == 34:
        M = M4(200, 300, 500, 999)
        ok = either(a, b, lambda x: in_range(x, 100, M), lambda y: in_range(y, 1, M)) and a + b == res
    elif mode == 35:
        ok = minus_ok(a, b, res, 2, 20)
    elif mode == 36:
        ok = in_range(a, 10, M4(30, 50, 70, 99)) and in_range(b, 1, 9) and a - b == res
    elif mode == 37:
        ok = minus_ok(a, b, res, 12, M4(30, 50, 70, 99), 10)
    elif mode in (38, 39):
        s, hi = (10, 10) if mode == 38 else (100, 20)
        ok = a % s == 0 and b % s == 0 and in_range(a / s, 2, hi) and in_range(b / s, 1, a / s - 1) and a - b == res
    elif mode == 40:
        ms = {10 * k for k in range(2, 11)} | {100 * k for k in range(1, 10)}
        ok = a in ms and in_range(b, 1, a - 1) and a - b == res
    elif mode == 41:
        ok = minus_ok(a, b, res, 100, M4(200, 300, 500, 999))
    elif mode in (42, 44, 45):
        fs = {42: {2, 3, 4}, 44: F2_10, 45: F6_9}[mode]
        ok = either(a, b, lambda x: x in fs, lambda y: in_range(y, 1, 10)) and a * b == res
    elif mode in (43, 46):
        n = 5 if mode == 43 else 10
        ok = in_range(a, 1, n) and in_range(b, 1, n) and a * b == res
    elif mode in (47, 48):
        n = 5 if mode == 47 else 10
        ok = in_range(b, 1, n) and in_range(res, 1, n) and a == b * res
    else:
        fail(where, "a mode the oracle does not know")
    if not ok:
        fail(where, f"{a} , {b} = {res} outside the row of mode {mode}")
    return (a, b, res, tmode)


def check_fourth(where, mode, rng, ctype, tmode, ttype, a, b, c, res):
    hidden_term_ok(where, ctype, ttype)
    M4 = lambda *v: by_range(rng, *v)
    ok = True
    if mode in (90, 91):
        n = 10 if mode == 90 else 12
        ok = in_range(a, 1, n) and in_range(b, 1, n)
    elif mode in (92, 93, 94):
        lo, M = {92: (10, M4(30, 50, 70, 99)), 93: (100, M4(300, 500, 700, 999)), 94: (1000, M4(3000, 5000, 7000, 9999))}[mode]
        ok = either(a, b, lambda x: in_range(x, 1, 9), lambda y: in_range(y, lo, M))
    elif mode == 95:
        M = M4(30, 50, 70, 99)
        ok = in_range(a, 10, M) and in_range(b, 10, M)
    elif mode == 96:
        fs = {10 * k for k in range(1, 10)} | {100 * k for k in range(1, 10)} | {110, 120}
        ok = a in fs and b in fs
    else:
        fail(where, "a mode the oracle does not know")
    if not (ok and a * b == res):
        fail(where, f"{a} x {b} = {res} outside the row of mode {mode}")
    return (a, b, res, tmode)


def check_three_more(where, mode, rng, a, b, c, res):
    ops = (a, b, c)
    if mode in (17, 28):
        return all(in_range(x, 1, 10) for x in ops) and sum(ops) == res
    if mode == 33:
        return all(in_range(x, 1, by_range(rng, 30, 50, 99)) for x in ops) and sum(ops) == res
    if mode == 97:
        return all(in_range(x, 1, 10) for x in ops) and a * b * c == res
    if mode in (200, 201, 202):
        M = by_range(rng, 10, 20, 100) if mode != 202 else by_range(rng, 10, 20)
        if not all(whole(x) and 1 <= abs(x) <= M for x in ops):
            return False
        return res == {200: a + b + c, 201: a - b - c, 202: a * b * c}[mode]
    return None


def check_relation(where, mode, rng, ctype, tmode, ttype, a, b, c, res):
    """The model row of a related pair; the task row follows on the next line and is checked with it."""
    top = 10 if rng == 0 else 20
    upper_add = mode == 23
    if upper_add:
        ok = split_ok(a, b, c, top)
    else:
        ok = in_range(a, 2, top) and in_range(b, 1, a - 1) and a - b == c
    if ttype not in (0, 1, 2):
        fail(where, f"task type {ttype}")
    if not ok:
        fail(where, f"model row {a} , {b} = {c} outside mode {mode}")
    check_relation.last = (mode, a, b, c)
    return (a, b, c)


def check_relation2(where, mode, rng, ctype, tmode, ttype, a, b, c, res):
    m, x, y, z = check_relation.last
    # The task row is the inverse of the model: n - a = b beside a + b = n, either way round.
    if mode == 23:
        ok = a == z and {b, c} == {x, y} and a - b == c
    else:
        ok = a + b == c and c == x and {a, b} == {y, z}
    if not ok:
        fail(where, f"task row {a} , {b} = {c} is not the inverse of {x} , {y} = {z}")
    return None


REMADE_B = [10, 20, 50, 100]


def check_numbers(where, mode, rng, ctype, tmode, ttype, a, b, c, res):
    M = {3: 999, 2: 700, 1: 500}.get(rng, 300)
    N = {3: 9999, 2: 7000, 1: 5000}.get(rng, 3000)
    ea, eb, er = exact(a), exact(b), exact(res)
    ok = ea is not None and eb is not None and er is not None
    forced = None
    small = rng == 0
    if not ok:
        pass
    elif mode == 125:
        ok = in_range(b, 1, 12) and in_range(res, 1, 12) and a == b * res
    elif mode in (126, 127, 128, 129, 130):
        lo_d = 10 if mode in (128, 130) else 1
        hi_d = 99 if mode in (128, 130) else 9
        base, top = {126: (10, 99), 127: (100, M), 128: (100, M), 129: (1000, N), 130: (1000, N)}[mode]
        ok = in_range(b, lo_d, hi_d) and in_range(res, int(base / b + 1), int(top / b)) and a == b * res
    elif mode == 131:
        ok = in_range(b, 1, 12) and res in {k * 10 ** e for k in range(1, 13) for e in (1, 2, 3)} and a == res * b
    elif mode in (142, 150, 180, 143, 151, 181):
        P, F = (100, 99) if small else (1000, 999)
        W = 99 if mode in (180, 181) and not small else 9
        pa = decimal_parts(a, P, F, 1 if mode in (142, 150, 180) else 2, W)
        pb = decimal_parts(b, P, F, 1, W)
        ok = pa is not None and pb is not None
        if ok and mode in (142, 150, 180):
            ok = er == ea + eb
        elif ok:
            ok = pb[0] <= pa[0] and pb[1] <= pa[1] - 1 and er == ea - eb
    elif mode in (152, 183, 155, 184):
        digits = ea * 100000
        ok = b in (10, 100, 1000, 10000) and digits.denominator == 1
        if ok:
            ok = er == (ea * eb if mode in (152, 183) else ea / eb)
    elif mode == 153:
        ok = in_range(b, 1, 9) and decimal_parts(a, 10 if small else 100, 9 if small else 99, 1, 9) is not None and er == ea * eb
    elif mode == 154:
        P, F = (10, 9) if small else (100, 99)
        ok = decimal_parts(a, P, F, 1, 9) is not None and decimal_parts(b, P, F, 1, 9) is not None and er == ea * eb
    elif mode in (156, 157):
        ok = eb != 0 and er == ea / eb
    elif mode in (196, 197, 198):
        n = by_range(rng, 10, 20, 50, 100) if mode == 198 else by_range(rng, 10, 20, 100, 1000)
        ok = whole(a) and whole(b) and 1 <= abs(a) <= n and 1 <= abs(b) <= n
        ok = ok and res == {196: a + b, 197: a - b, 198: a * b}[mode]
    elif mode == 199:
        ok = whole(a) and whole(b) and b != 0 and whole(res) and res * b == a
    elif 215 <= mode <= 232:
        B = REMADE_B[min(rng, 3)]
        k = (mode - 215) % 6
        forced = k % 3
        ok = split_ok(a, b, res, B) if k < 3 else minus_ok(a, b, res, 2, B)
    elif 233 <= mode <= 256:
        k = mode - 232 if mode <= 244 else mode - 244
        n_hi = 10 if small else 12
        ok = (a == k and in_range(b, 1, n_hi)) if mode <= 244 else (b == k and in_range(a, 1, n_hi))
        ok = ok and a * b == res
    elif 263 <= mode <= 282:
        k = mode - 262 if mode <= 272 else mode - 272
        ok = ((a == k and in_range(b, 1, 10)) if mode <= 272 else (b == k and in_range(a, 1, 10))) and a * b == res
    elif 257 <= mode <= 262:
        forced = (mode - 257) % 3
        top = 50 if small else 100
        if mode <= 259:
            ok = whole(a) and whole(b) and a * b == res and 1 <= res <= top
        else:
            ok = whole(b) and whole(res) and b * res == a and 1 <= a <= top
    else:
        fail(where, "a mode the oracle does not know")
    if forced is not None and ttype != forced:
        fail(where, f"task type {ttype}, the row forces {forced}")
    if not ok:
        fail(where, f"{a} , {b} = {res} outside the row of mode {mode}")
    return (a, b, res, tmode)


def check_balance(where, mode, rng, ctype, tmode, ttype, l1, l2, r1, r2):
    M = {120: by_range(rng, 10, 20, 30, 50, 99), 121: by_range(rng, 30, 50, 70, 99),
         119: by_range(rng, 200, 300, 500, 999), 123: by_range(rng, 30, 50, 70, 99),
         59: by_range(rng, 100, 200, 500, 999)}[mode]
    terms = (l1, l2, r1, r2)
    ok = all(in_range(x, 1, M) for x in terms)
    if mode in (121, 119):
        ok = ok and l1 + l2 == r1 + r2
    else:
        ok = ok and l1 - l2 == r1 - r2 and l1 - l2 >= 1 and l1 != r1
    if ttype not in (0, 1, 2, 3):
        fail(where, f"hidden term {ttype}")
    if not ok:
        fail(where, f"{l1} , {l2} = {r1} , {r2} is no balance of mode {mode}")
    return terms


def check_numnum(where, mode, rng, ctype, tmode, ttype, given, b, c, res):
    g, r = exact(given), exact(res)
    ok = g is not None and r is not None
    if ok:
        places = 0
        while (g * 10 ** places).denominator != 1:
            places += 1
        step = {148: 1, 149: 10, 203: 100}[mode]
        ok = r == Fraction(int(g * step + Fraction(1, 2)), step)  # halves up, in exact arithmetic
        if mode == 148:
            ok = ok and 1 <= places <= 3 and 0 <= g < 100
        elif mode == 149:
            ok = ok and places in (2, 3) and 0 <= g < 100
        else:
            ok = ok and places == 3 and 0 < g < 1
    if not ok:
        fail(where, f"{given} rounds to {res} in mode {mode}")
    return (given,)


CHECKS = {"numnum": check_numnum, "balance": check_balance, "numbers": check_numbers, "relation": check_relation, "relation2": check_relation2, "simple": check_simple, "third": check_third, "three3": check_three, "kinder": check_kinder,
          "first": check_first, "second": check_second, "fourth": check_fourth}


def main(path):
    groups = []  # (key, [tasks]) in file order: one level each
    with open(path) as f:
        for n, line in enumerate(f, 1):
            fields = line.split()
            family = fields[0]
            mode, rng, ctype, tmode, ttype = (int(x) for x in fields[1:6])
            a, b, c, res = (float(x) for x in fields[6:10])
            key = (family.rstrip("2"), mode, rng, ctype)  # a task row joins its model row's level
            if not groups or groups[-1][0] != key:
                groups.append((key, []))
            groups[-1][1].append((n, family, tmode, ttype, a, b, c, res))
    seen = defaultdict(list)  # (family, mode) -> tasks of every level
    drawn_types = defaultdict(set)
    drawn_count = defaultdict(int)
    count = 0
    for (family, mode, rng, ctype), tasks in groups:
        ring = []
        for n, family, tmode, ttype, a, b, c, res in tasks:
            where = f"line {n} ({family} mode {mode} range {rng} type {ctype})"
            record = CHECKS[family](where, mode, rng, ctype, tmode, ttype, a, b, c, res)
            if record is None:
                continue
            if record in ring:
                fail(where, f"{record} repeats within the last three tasks")
            ring = (ring + [record])[-3:]
            seen[(family, mode, rng)].append((tmode, ttype, a, b, c, res))
            count += 1
        if ctype == 3:
            drawn_types[(family, mode)] |= {t[3] for t in tasks}
            drawn_count[(family, mode)] += len(tasks)
    # Task type 3 draws each hidden term, over the levels of every range.
    for (family, mode), types in drawn_types.items():
        if family not in ("three3", "numbers") and mode not in (54, 122) and drawn_count[(family, mode)] >= 40:
            if types != {0, 1, 2}:
                fail(f"{family} mode {mode}", f"task type 3 drew only {sorted(types)}")
    # The enumerable sets, over all the tasks of a mode.
    def pairs(family, mode, rng=None, op=None):
        return {(t[2], t[3]) for k, ts in seen.items() if k[0] == family and k[1] == mode and (rng is None or k[2] == rng)
                for t in ts if op is None or t[0] == op}
    expect = {(2, 2), (2, 3), (2, 4), (2, 5), (3, 2), (3, 3), (4, 2), (5, 2)}
    got = {p for m in (2, 5, 6) for p in pairs("simple", m, 0, 2)}
    if got != expect:
        fail("simple multiplication, range 0", f"gives {sorted(got)}")
    for m in (5,):
        ops = {t[0] for k, ts in seen.items() if k[:2] == ("simple", m) for t in ts}
        if ops != {0, 1, 2, 3}:
            fail(f"simple mode {m}", f"draws only the operations {sorted(ops)}")
    factors60 = {x for p in pairs("third", 60) for x in p if x in F2_10 and not (p[0] in F2_10 and p[1] in F2_10)}
    if factors60 != F2_10:
        fail("third mode 60", f"factors {sorted(factors60)}")
    exps = set()
    orders = set()
    for a, b in pairs("third", 64):
        t = a if a >= 10 else b
        orders.add(a >= 10)
        e = 1 if t < 100 else 2 if t < 1000 else 3
        exps.add(e)
    if exps != {1, 2, 3} or orders != {True, False}:
        fail("third mode 64", f"tens {sorted(exps)}, orders {sorted(orders)}")
    for m, N in DIV_BY.items():
        qs = {int(a / b) for a, b in pairs("third", m)}
        if qs != set(range(1, 13)):
            fail(f"third mode {m}", f"quotients {sorted(qs)}")
    hidden = {t[1] for k, ts in seen.items() if k[:2] == ("balance", 119) for t in ts}
    if hidden != {0, 1, 2, 3}:
        fail("balance mode 119", f"hides only {sorted(hidden)}")
    signs = {tuple(x < 0 for x in t[2:5]) for k, ts in seen.items() if k[:2] == ("three3", 201) for t in ts}
    if len(signs) != 8:
        fail("three3 mode 201", f"only {len(signs)} of the 8 sign patterns")
    factors96 = {x for p in pairs("fourth", 96) for x in p}
    if not {110, 120, 900, 10} <= factors96:
        fail("fourth mode 96", "misses a factor among 10, 110, 120, 900")
    if failures:
        for f in failures:
            if f is not None:
                print(f)
        print(f"{sum(1 for f in failures)} failures in {count} tasks")
        return 1
    print(f"{count} tasks checked")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

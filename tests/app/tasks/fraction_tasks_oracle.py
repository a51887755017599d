#!/usr/bin/env python3
"""Independent oracle of the generated fraction tasks.

Reads lines "family mode range ctype ttype withLeft sign swap  Lt Lb Ll  Rt Rb Rl  St Sb Sl  num" (one generated
task each, the tasks of one level in a row): L and R are the two operand fractions (the shown and the reduced
fraction of the lowest-terms task), S the result, num the whole number or decimal of the family.  Every task is
checked against its mode's bounds, its result in exact arithmetic (fractions.Fraction), the form the result must
take, the don't-repeat ring and, over all tasks of a mode, the sets the modes must give.  Prints the failures and
exits 1 if there are any.
"""
import sys
from collections import defaultdict
from fractions import Fraction as Q
from math import gcd

failures = []
PLUS, MINUS, TIMES, DIVIDE = 11, 12, 13, 14


def fail(where, text):
    failures.append(f"{where}: {text}")


def val(f):
    t, b, l = f
    return Q(int(l)) + Q(int(t), int(b))


def whole(*xs):
    return all(x == int(x) for x in xs)


def proper(f, dlo, dhi):
    """A proper fraction (numerator 1 .. d-1) over a denominator in [dlo, dhi]."""
    t, b, _ = f
    return whole(t, b) and dlo <= b <= dhi and 1 <= t <= b - 1


def lowest(f):
    """Mixed form in lowest terms: 0 <= numerator < denominator, no common divisor (a numerator of 0 stays)."""
    t, b, l = f
    return whole(t, b, l) and 0 <= t < b and (t == 0 or gcd(int(t), int(b)) == 1)


def m4(r):
    return {3: 100, 2: 50, 1: 20}.get(r, 10)


# ---- like denominators, third grade ----
def check_tgf(w, mode, r, ct, tt, left, sign, swap, L, R, S, num):
    M = m4(r)
    ok = L[1] == R[1] and L[2] == R[2] == 0
    d, a, b = L[1], L[0], R[0]
    if mode == 83 and r == 3:
        ok = ok and sign == PLUS and left == 1 and 2 <= d <= 100 and 1 <= a <= d - 1 and 1 <= b <= d - 1
        ok = ok and val(S) == val(L) + val(R)
    elif mode == 83:
        ok = ok and sign == PLUS and left == 0 and 3 <= d <= M and 1 <= a <= d - 2 and 1 <= b <= d - a - 1
        ok = ok and val(S) == val(L) + val(R) and val(S) < 1
    elif mode == 84:
        ok = ok and sign == MINUS and left == 0 and 3 <= d <= M and 2 <= a <= d - 1 and 1 <= b <= a - 1
        ok = ok and val(S) == val(L) - val(R) and 0 < val(S) < 1
    else:
        ok = False
    if not (ok and lowest(S)):
        fail(w, f"{L} op{sign} {R} = {S} outside mode {mode} range {r}")
    return tuple(S)


# ---- lowest terms ----
def check_simple(w, mode, r, ct, tt, left, sign, swap, L, R, S, num):
    M = m4(r)
    ok = L[2] == R[2] == 0 and lowest(R) and val(L) == val(R) and whole(*L)
    ok = ok and L[1] <= M and R[1] <= M // 2 and 2 <= R[1] and R[0] >= 1
    ok = ok and gcd(int(L[0]), int(L[1])) > 1 and int(L[1]) % int(R[1]) == 0 and int(L[1]) // int(R[1]) >= 2
    if not ok:
        fail(w, f"shown {L}, answer {R} in range {r}")
    return (L[0], L[1])


# ---- three fractions ----
LIKE = {132, 160, 133, 161, 134, 162, 135, 163, 187, 189}
UNLIKE = {136, 164, 137, 165, 139, 167, 140, 168, 188, 190}
ADD = {132, 160, 134, 162, 187, 136, 164, 138, 139, 167, 188}
SUB = {133, 161, 135, 163, 189, 137, 165, 140, 168, 190}
MUL = {170, 172, 173, 191}
DIV = {176, 177, 193}


def three_bounds(mode, r):
    """(least denominator, largest denominator M, largest whole part W) of the operands."""
    if mode in (132,):
        return (2, 100, 0) if r == 3 else (3, m4(r), 0)
    if mode == 160:
        return 2, m4(r), 0
    if mode in (133, 161):
        return 3, m4(r), 0
    if mode in (134, 162, 135, 163):
        return (2, 100, 99) if r == 1 else (2, 20, 19)
    if mode in (187, 189, 188, 190):
        return 2, m4(r), m4(r) - 1
    if mode in (136, 164, 137, 165, 170, 176):
        return 2, 20 if r == 1 else 10, 0
    if mode in (139, 167, 140, 168):
        M = {2: 100, 1: 20}.get(r, 10)
        return 2, M, M - 1
    if mode in (172, 173, 177, 191, 193):
        M = {0: 6, 1: 10}.get(r, 20)
        return 2, M, M - 1
    return None


def check_three(w, mode, r, ct, tt, left, sign, swap, L, R, S, num):
    where = f"{L} op{sign} {R} = {S}"
    if tt not in (0, 1, 2) or (ct != 3 and tt != ct):
        fail(w, f"hidden kind {tt} for configured {ct}")
    vl, vr, vs = val(L), val(R), val(S)
    ok = True
    if mode == 138:
        ok = sorted([L[1], R[1]]) == [10, 100] and L[2] == R[2] == 0 and all(proper(f, 10, 100) for f in (L, R))
    else:
        b = three_bounds(mode, r)
        if b is None:
            fail(w, f"mode {mode} has no bounds")
            return tuple(S)
        dlo, M, W = b
        ok = ok and proper(L, 2, M) and 0 <= L[2] <= W and 0 <= R[2] <= W
        if mode in (135, 163, 189):
            # The right number is split off an improper numerator: it may be a whole number.
            ok = ok and whole(*R) and 2 <= R[1] <= M and 0 <= R[0] < R[1]
        else:
            ok = ok and proper(R, 2, M)
        if mode in (133, 161) or (mode in (135, 163, 189) and L[2] == 0):
            ok = ok and L[0] >= 2 and L[1] >= 3
        elif mode not in (135, 163, 189):
            ok = ok and L[1] >= dlo
    if mode in LIKE:
        ok = ok and L[1] == R[1]
    if mode in UNLIKE:
        ok = ok and L[1] != R[1]
    # The sign, the whole-part input and the value.
    if mode in ADD:
        ok = ok and sign == PLUS and vs == vl + vr
    elif mode in SUB:
        ok = ok and sign == MINUS and vs == vl - vr and vs > 0
    elif mode in MUL:
        ok = ok and sign == TIMES and vs == vl * vr
    elif mode in DIV:
        ok = ok and sign == DIVIDE and vs == vl / vr
    # The form of the result.
    if mode in LIKE:
        ok = ok and S[1] == L[1] and 0 <= S[0] < S[1]  # over the common denominator, as a mixed number
    elif mode in UNLIKE or mode == 138 or mode in (176, 191, 193):
        ok = ok and lowest(S)
    elif mode == 170:
        ok = ok and S[2] == 0 and S[1] == L[1] * R[1] and S[0] == (L[0] + L[2] * L[1]) * (R[0] + R[2] * R[1])
    elif mode in (172, 173, 177):
        ok = ok and S[2] == 0 and gcd(int(S[0]), int(S[1])) == 1
    if mode in (132,) and r != 3:
        ok = ok and vs < 1
    if mode in (137, 165):
        ok = ok and L[2] == R[2] == 0 and vl > vr
    if mode in (140, 168, 190):
        ok = ok and vl > vr
    # The whole-part input.
    by_type = mode in (160, 136, 164, 176)
    want = (tt == 0) if by_type else {132: r == 3, 133: False, 161: False, 137: False, 165: False, 170: False}.get(mode, True)
    ok = ok and left == int(want)
    # A whole number stands only in the hidden place.
    if mode in (160, 134, 162, 135, 163, 187, 189, 136, 164, 137, 165, 139, 167, 140, 168, 188, 190):
        ok = ok and (S[0] != 0 or tt == 0)
    if mode in (135, 163, 189):
        ok = ok and (R[0] != 0 or tt == 1)
    if mode in (176, 172, 173, 177, 191, 193):
        ok = ok and (S[1] != 1 or tt == 0)
    if not ok:
        fail(w, f"{where} (hidden {tt}, whole-part input {left}) outside mode {mode} range {r}")
    return tuple((S, R, L)[tt]) if tt in (0, 1, 2) else tuple(S)


# ---- fractions and whole numbers ----
FWN = {141: (TIMES, 1, "drawn"), 169: (TIMES, 1, "drawn"), 171: (TIMES, 1, "drawn"), 174: (DIVIDE, 0, "fraction"),
       175: (DIVIDE, 1, "whole"), 192: (TIMES, 1, "drawn"), 194: (DIVIDE, 1, "fraction")}


def check_fwn(w, mode, r, ct, tt, left, sign, swap, L, R, S, num):
    A, B, C = (10, 6, 6) if r == 0 else (20, 10, 10) if r == 1 else (20, 20, 20) if r == 2 else (20, 20, 50)
    s, li, order = FWN[mode]
    dmax, wmax, kmax = {141: (A, 0, 9), 169: (B, 0, B), 171: (B, B - 1, B), 174: (B, 0, B), 175: (B, 0, B),
                        192: (C, C - 1, C), 194: (C, C - 1, C)}[mode]
    k = num
    ok = sign == s and left == li and proper(L, 2, dmax) and 0 <= L[2] <= wmax and whole(k) and 2 <= k <= kmax
    if order == "whole":
        ok = ok and swap == 1
    if order == "fraction":
        ok = ok and swap == 0
    v = val(L)
    expect = v * int(k) if s == TIMES else (int(k) / v if order == "whole" else v / int(k))
    ok = ok and val(S) == expect and S[2] == 0 and S[0] >= 1 and gcd(int(S[0]), int(S[1])) == 1
    if not ok:
        fail(w, f"{L} op{sign} {k} (swap {swap}) = {S} outside mode {mode} range {r}")
    return tuple(S)


# ---- decimals to fractions ----
def check_ntf(w, mode, r, ct, tt, left, sign, swap, L, R, S, num):
    t, d, wp = S
    if mode == 89 or (mode == 145 and r == 0):
        W, D, small, big = 9, 100, 9, 99
    else:
        W, D, small, big = 99, 1000, 99, 999
    ok = left == 1 and d == D and whole(t, wp) and 0 <= wp <= W
    ok = ok and (1 <= t <= small or (t % 10 == 0 and 1 <= t // 10 <= small) or 1 <= t <= big)
    exact = Q(int(wp)) + Q(int(t), int(d))
    if mode == 158:
        ok = ok and abs(num - float(exact)) < 1e-9
    else:
        ok = ok and f"{num:.6f}" == f"{float(exact):.6f}" and Q(f"{num:.6f}") == exact and float(f"{num:.6f}") == num
    if not ok:
        fail(w, f"{num} as {S} in mode {mode} range {r}")
    return tuple(S)


# ---- fractions to decimals ----
def check_ftn(w, mode, r, ct, tt, left, sign, swap, L, R, S, num):
    t, d, wp = L
    W = 9 if mode in (124, 147, 146) else 99
    ok = whole(t, d, wp) and 0 <= wp <= W and t >= 1
    if mode == 146:
        ok = ok and d in (10, 100) and ((d == 10 and t <= 9) or (d == 100 and t <= 99))
    else:
        ok = ok and lowest(L) and 100 % int(d) == 0
    exact = val(L)
    ok = ok and Q(f"{num:.6f}") == exact and float(f"{num:.6f}") == num
    if not ok:
        fail(w, f"{L} = {num} in mode {mode} range {r}")
    return (wp, t, d)


CHECKS = {"tgf": (check_tgf, 4), "simple": (check_simple, 3), "three": (check_three, 4), "fwn": (check_fwn, 4),
          "ntf": (check_ntf, 4), "ftn": (check_ftn, 3)}


def main(path):
    groups = []
    with open(path) as f:
        for n, line in enumerate(f, 1):
            x = line.split()
            family = x[0]
            mode, rng, ctype, ttype, left, sign, swap = (int(v) for v in x[1:8])
            nums = [float(v) for v in x[8:18]]
            key = (family, mode, rng, ctype)
            if not groups or groups[-1][0] != key:
                groups.append((key, []))
            groups[-1][1].append((n, ttype, left, sign, swap, tuple(nums[0:3]), tuple(nums[3:6]), tuple(nums[6:9]),
                                  nums[9]))
    seen = defaultdict(list)
    count = 0
    for (family, mode, rng, ctype), tasks in groups:
        check, depth = CHECKS[family]
        ring = []
        for n, tt, left, sign, swap, L, R, S, num in tasks:
            where = f"line {n} ({family} mode {mode} range {rng} type {ctype})"
            record = check(where, mode, rng, ctype, tt, left, sign, swap, L, R, S, num)
            if record in ring:
                fail(where, f"{record} repeats within the last {depth} tasks")
            ring = (ring + [record])[-depth:]
            seen[(family, mode, rng)].append((tt, left, sign, swap, L, R, S, num))
            count += 1
        if family == "three" and ctype == 3 and {t[1] for t in tasks} != {0, 1, 2}:
            fail(f"three mode {mode} range {rng}", "type 3 does not hide all three fractions")

    def tasks_of(family, mode, rng=None):
        return [t for k, ts in seen.items() if k[0] == family and k[1] == mode and (rng is None or k[2] == rng)
                for t in ts]

    # Range 0 of the lowest-terms task shows exactly the expansions by 2 .. 10/q of the fractions p/q, q <= 5.
    expect = {(p * k, q * k) for q in range(2, 6) for p in range(1, q) if gcd(p, q) == 1 for k in range(2, 10 // q + 1)}
    got = {(t[4][0], t[4][1]) for t in tasks_of("simple", 85, 0)}
    if got != expect:
        fail("simple mode 85 range 0", f"shows {sorted(got)}, not {sorted(expect)}")
    # With d = 3 the like-denominator sum below 1 can only be 1/3 + 1/3.
    for t in tasks_of("three", 132, 0):
        if t[4][1] == 3 and (t[4][0], t[5][0]) != (1, 1):
            fail("three mode 132 range 0", f"{t[4]} + {t[5]} over 3")
    # Range 3 of the like-denominator sum reaches a whole part.
    if not any(t[6][2] >= 1 for t in tasks_of("tgf", 83, 3)):
        fail("tgf mode 83 range 3", "no sum reaches 1")
    # The drawn order gives both orders.
    for m in (141, 169, 171, 192):
        if {t[3] for t in tasks_of("fwn", m)} != {0, 1}:
            fail(f"fwn mode {m}", "shows the whole number only on one side")
    # The three decimal bands all occur.
    for m in (89, 145, 158):
        ts = tasks_of("ntf", m)
        bands = {("tenths" if t[6][0] % 10 == 0 else "small" if t[6][0] < t[6][1] / 10 else "any") for t in ts}
        if len(bands) < 3:
            fail(f"ntf mode {m}", f"bands {sorted(bands)}")
    # The fraction-to-decimal tasks without a whole part.
    for m in (124, 146, 147, 159, 195):
        if not any(t[4][2] == 0 for t in tasks_of("ftn", m)):
            fail(f"ftn mode {m}", "never shows a fraction without a whole part")
    if failures:
        for f in failures[:60]:
            print(f)
        print(f"{len(failures)} failures in {count} tasks")
        return 1
    print(f"{count} tasks checked")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

#!/usr/bin/env python3
"""Exact references for the 4x4 matrix tests: rational arithmetic over the
floats' exact values (fractions), so products, determinants and inverses
carry no rounding of their own.

Input lines: "<op> <16 floats as hex> [<16 more>]"; ops: mul A B, det A,
inv A. Output: one line per input, the results as decimal floats (inv of a
singular matrix prints "singular").
"""
import sys
from fractions import Fraction


def rows(values):
    return [[values[4 * r + c] for c in range(4)] for r in range(4)]


def mul(a, b):
    return [[sum(a[r][k] * b[k][c] for k in range(4)) for c in range(4)] for r in range(4)]


def det(a):
    if len(a) == 1:
        return a[0][0]
    total = Fraction(0)
    for c in range(len(a)):
        minor = [row[:c] + row[c + 1:] for row in a[1:]]
        term = a[0][c] * det(minor)
        total += -term if c % 2 else term
    return total


def inv(a):
    n = 4
    m = [row[:] + [Fraction(int(i == r)) for i in range(n)] for r, row in enumerate(a)]
    for c in range(n):
        p = next((r for r in range(c, n) if m[r][c] != 0), None)
        if p is None:
            return None
        m[c], m[p] = m[p], m[c]
        piv = m[c][c]
        m[c] = [v / piv for v in m[c]]
        for r in range(n):
            if r != c and m[r][c] != 0:
                f = m[r][c]
                m[r] = [v - f * w for v, w in zip(m[r], m[c])]
    return [row[n:] for row in m]


def flat(m):
    return " ".join(repr(float(v)) for row in m for v in row)


for line in sys.stdin:
    parts = line.split()
    if not parts:
        continue
    values = [Fraction(float.fromhex(x)) for x in parts[1:]]
    a = rows(values[:16])
    if parts[0] == "mul":
        print(flat(mul(a, rows(values[16:32]))))
    elif parts[0] == "det":
        print(repr(float(det(a))))
    elif parts[0] == "inv":
        r = inv(a)
        print("singular" if r is None else flat(r))

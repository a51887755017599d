#!/usr/bin/env python3
"""Checks the fraction value type's arithmetic against fractions.Fraction.

Each line: "op aTop aBottom aLeft bTop bBottom bLeft rTop rBottom rLeft" for op in add, addKeep, subtract,
subtractKeep, multiply, divide; b is unused for reduce. Every result must have the exact value of the
operation, and the forms the value type promises: sums and differences as mixed numbers in lowest terms (or
over the common denominator when it is kept), products and quotients over the product of the denominators,
reduce giving lowest terms.  Exits 1 on the first failures.
"""
import sys
from fractions import Fraction
from math import gcd


def value(top, bottom, left):
    return Fraction(left) + Fraction(top) / Fraction(bottom)


def main(path):
    bad = []
    count = 0
    for n, line in enumerate(open(path), 1):
        op, *nums = line.split()
        at, ab, al, bt, bb, bl, rt, rb, rl = (float(x) for x in nums)
        a, b, r = value(at, ab, al), value(bt, bb, bl), value(rt, rb, rl)
        count += 1
        expect = {"add": lambda: a + b, "addKeep": lambda: a + b, "subtract": lambda: a - b,
                  "subtractKeep": lambda: a - b, "multiply": lambda: a * b, "divide": lambda: a / b,
                  "reduce": lambda: a}[op]()
        ok = r == expect
        if op in ("add", "subtract"):
            ok = ok and (rt < 0 or (rt < rb and (rt == 0 or gcd(int(rt), int(rb)) == 1)))
        if op in ("addKeep", "subtractKeep"):
            ok = ok and rb == ab and (rt < 0 or rt < rb)
        if op == "multiply":
            ok = ok and rb == ab * bb and rl == 0
        if op == "divide":
            ok = ok and rl == 0 and rb == (bt + bl * bb) * ab
        if op == "reduce":
            ok = ok and rb > 0 and (rt <= 1 or gcd(int(rt), int(rb)) == 1)
        if not ok:
            bad.append(f"line {n}: {line.strip()} (expected {expect})")
    for b in bad[:40]:
        print(b)
    print(f"{len(bad)} failures in {count} operations" if bad else f"{count} operations checked")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

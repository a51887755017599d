#!/usr/bin/env python3
"""Cases for the AS1/AS2 Date test, computed with datetime and zoneinfo.

Usage: legacy_date_cases.py ZONE COUNT SEED

Writes tab-separated lines:
  G t year month date weekday hours minutes seconds ms offset text
      the local fields of time value t (ms), getTimezoneOffset and toString.
  C y m d h mi s ms part python stable
      a local date made from fields: `part` is the class's own conversion
      (the zone's offset read at the local value taken as an instant, then
      at the shifted value), `python` is zoneinfo's (fold 0), `stable` 1
      when the zone's offset is the same for a day either side.
  S t index count a0 a1 want stable
      a local setter (index 9-15) with `count` arguments on time value t:
      `want` is zoneinfo's instant (fold 0) of the wall time the setter
      names, `stable` 1 when neither t nor `want` is within a day of a
      transition.
Edges: every transition of the zone between 1900 and 2040 gives cases a
millisecond, a second, an hour and half an hour either side.
"""
import random
import sys
from datetime import datetime, timedelta, timezone
from zoneinfo import ZoneInfo

EPOCH = datetime(1970, 1, 1, tzinfo=timezone.utc)
MONTHS = "JanFebMarAprMayJunJulAugSepOctNovDec"
DAYS = "SunMonTueWedThuFriSat"


def main():
    zone = ZoneInfo(sys.argv[1])
    count = int(sys.argv[2])
    rng = random.Random(int(sys.argv[3]))

    def at(ms):
        return (EPOCH + timedelta(milliseconds=ms)).astimezone(zone)

    def offset_ms(ms):
        return int(at(ms).utcoffset().total_seconds() * 1000)

    def dst_ms(ms):
        return 3600000 if at(ms).dst() else 0

    def local_tza(ms):
        return offset_ms(ms) - dst_ms(ms)

    def part_utc(local):
        shifted = local - local_tza(local)
        return shifted - dst_ms(shifted)

    # Transitions, found hour by hour and refined to the second.
    edges = []
    start = int((datetime(1900, 1, 1, tzinfo=timezone.utc) - EPOCH).total_seconds()) * 1000
    end = int((datetime(2040, 1, 1, tzinfo=timezone.utc) - EPOCH).total_seconds()) * 1000
    step = 3 * 3600000
    prev = offset_ms(start)
    t = start + step
    while t < end:
        now = offset_ms(t)
        if now != prev:
            lo, hi = t - step, t
            while hi - lo > 1000:
                mid = (lo + hi) // 2 // 1000 * 1000
                if mid <= lo:
                    break
                if offset_ms(mid) == prev:
                    lo = mid
                else:
                    hi = mid
            edges.append(hi)
            prev = now
        t += step

    times = []
    for e in edges:
        for d in (0, 1, -1, 1000, -1000, 1800000, -1800000, 3600000, -3600000, 7200000, -7200000):
            times.append(e + d)
    lo_ms = int((datetime(1700, 1, 1, tzinfo=timezone.utc) - EPOCH).total_seconds()) * 1000
    hi_ms = int((datetime(2300, 1, 1, tzinfo=timezone.utc) - EPOCH).total_seconds()) * 1000
    wanted = len(times) + count
    while len(times) < wanted:
        times.append(rng.randrange(lo_ms, hi_ms))

    out = []
    for t in times:
        d = at(t)
        off = d.utcoffset().total_seconds() * 1000
        o = int(off / 60000)  # truncated towards zero
        sign = "-" if o < 0 else "+"
        text = "%s %s %d %02d:%02d:%02d GMT%s%02d%02d %d" % (
            DAYS[3 * (d.isoweekday() % 7):][:3], MONTHS[3 * (d.month - 1):][:3], d.day, d.hour, d.minute,
            d.second, sign, abs(o) // 60, abs(o) % 60, d.year)
        out.append("G\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%r\t%s" % (
            t, d.year, d.month - 1, d.day, d.isoweekday() % 7, d.hour, d.minute, d.second,
            d.microsecond // 1000, -off / 60000, text))

    # Local dates made from fields: the local wall time of each case time.
    for t in times:
        d = at(t)
        naive = datetime(d.year, d.month, d.day, d.hour, d.minute, d.second, d.microsecond)
        local = int((naive.replace(tzinfo=timezone.utc) - EPOCH) / timedelta(milliseconds=1))
        py = int((naive.replace(tzinfo=zone, fold=0) - EPOCH) / timedelta(milliseconds=1))
        stable = int(offset_ms(t - 86400000) == offset_ms(t) == offset_ms(t + 86400000))
        out.append("C\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d" % (
            d.year, d.month - 1, d.day, d.hour, d.minute, d.second, d.microsecond // 1000,
            part_utc(local), py, stable))
    # Local setters: the new wall time by datetime arithmetic, then zoneinfo.
    def days_in(year, month0):
        nxt = datetime(year + (month0 + 1) // 12, (month0 + 1) % 12 + 1, 1)
        return (nxt - datetime(year, month0 + 1, 1)).days

    def stable_at(ms):
        return offset_ms(ms - 86400000) == offset_ms(ms) == offset_ms(ms + 86400000)

    for t in times:
        d = at(t)
        f = [d.year, d.month - 1, d.day, d.hour, d.minute, d.second, d.microsecond // 1000]
        index = rng.choice([9, 10, 11, 12, 13, 15])
        if index == 9:
            args = [rng.randrange(1800, 2200)] + ([rng.randrange(0, 12)] if rng.random() < 0.5 else [])
            f[0] = args[0]
            if len(args) > 1:
                f[1] = args[1]
        elif index == 10:
            args = [rng.randrange(0, 12)]
            f[1] = args[0]
            f[2] = min(f[2], days_in(f[0], f[1]))  # the date clamps from SWF 7 on
        elif index == 11:
            args = [rng.randrange(-3, 35)]
            f[2] = args[0]
        elif index == 12:
            args = [rng.randrange(-2, 27)] + ([rng.randrange(0, 60)] if rng.random() < 0.5 else [])
            f[3] = args[0]
            if len(args) > 1:
                f[4] = args[1]
        elif index == 13:
            args = [rng.randrange(-5, 65)]
            f[4] = args[0]
        else:
            args = [rng.randrange(-500, 5000)]
            f[6] = args[0]
        year = f[0] + f[1] // 12
        wall = datetime(year, f[1] % 12 + 1, 1) + timedelta(
            days=f[2] - 1, hours=f[3], minutes=f[4], seconds=f[5], milliseconds=f[6])
        want = int((wall.replace(tzinfo=zone, fold=0) - EPOCH) / timedelta(milliseconds=1))
        stable = int(stable_at(t) and stable_at(want))
        padded = args + [0] * (2 - len(args))
        out.append("S\t%d\t%d\t%d\t%d\t%d\t%d\t%d" % (t, index, len(args), padded[0], padded[1], want, stable))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()

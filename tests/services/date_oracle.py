# Reads "locale<TAB>date style<TAB>time style<TAB>seconds since 1970" lines (styles: long, short, medium, none)
# and prints how the platform's locale library formats each moment in GMT, one line each (UTF-8).
import sys

import icu

STYLES = {"long": icu.DateFormat.LONG, "short": icu.DateFormat.SHORT, "medium": icu.DateFormat.MEDIUM,
          "none": icu.DateFormat.NONE}

for line in sys.stdin:
    locale, date_style, time_style, seconds = line.rstrip("\n").split("\t")
    formatter = icu.DateFormat.createDateTimeInstance(STYLES[date_style], STYLES[time_style], icu.Locale(locale))
    formatter.setTimeZone(icu.TimeZone.getGMT())
    print(formatter.format(float(seconds)))

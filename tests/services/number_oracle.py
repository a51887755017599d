# Reads "locale<TAB>value" lines and prints how the platform's locale library formats each value in decimal style
# for that locale, one line each (UTF-8).
import sys

import icu

for line in sys.stdin:
    locale, value = line.rstrip("\n").split("\t")
    formatter = icu.NumberFormat.createInstance(icu.Locale(locale))
    print(formatter.format(float(value)))

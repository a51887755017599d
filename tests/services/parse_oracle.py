# Reads "locale<TAB>style<TAB>value" lines (style "number" or "currency") and prints, for each, how the platform's
# locale library formats the value in that style for the locale (currency with the locale's symbol), a tab, and the
# value the library's own parser reads back from that text ("fail" when it reads none). UTF-8.
import sys

import icu

for line in sys.stdin:
    locale, style, value = line.rstrip("\n").split("\t")
    loc = icu.Locale(locale)
    if style == "currency":
        formatter = icu.NumberFormat.createCurrencyInstance(loc)
    else:
        formatter = icu.NumberFormat.createInstance(loc)
    text = formatter.format(float(value))
    try:
        back = repr(formatter.parse(text).getDouble())
    except icu.ICUError:
        back = "fail"
    print(text + "\t" + back)

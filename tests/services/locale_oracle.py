# Reads locale identifiers, one a line, and prints what the platform's locale library makes of each:
# language, script, region, variant, then the likely script and region, tab-separated.
import sys

import icu

for line in sys.stdin:
    name = line.rstrip("\n")
    loc = icu.Locale.createCanonical(name)
    likely = icu.Locale(loc.getName()).addLikelySubtags()
    print("\t".join([loc.getLanguage(), loc.getScript(), loc.getCountry(), loc.getVariant(),
                     likely.getScript(), likely.getCountry()]))

#!/usr/bin/python3
"""Writes a copy of a font whose GSUB lookups are renumbered so that the
lookups of the named features come first, feature by feature in the order
given, and every other lookup after them in its old order. A shaper that
applies a stage's lookups in lookup order then applies those features one
at a time in that order, as the text engine's Indic shaper does.

Features named after "--then" run once more afterwards, together in their
old lookup order: copies of their lookups are appended to the "clig"
feature, which every shaper applies in its last stage.

    reorder_lookups.py FONT OUT FEATURE... [--then FEATURE...]"""
import copy
import sys

from fontTools.ttLib import TTFont


def main(source, out, tags):
    then = []
    if "--then" in tags:
        at = tags.index("--then")
        tags, then = tags[:at], tags[at + 1:]
    font = TTFont(source)
    gsub = font["GSUB"].table
    again = sorted({i for r in gsub.FeatureList.FeatureRecord if r.FeatureTag in then
                    for i in r.Feature.LookupListIndex})
    count = len(gsub.LookupList.Lookup)
    order = []
    for tag in tags:
        for record in gsub.FeatureList.FeatureRecord:
            if record.FeatureTag == tag:
                for index in sorted(record.Feature.LookupListIndex):
                    if index not in order:
                        order.append(index)
    order += [i for i in range(count) if i not in order]
    new_index = {old: new for new, old in enumerate(order)}
    gsub.LookupList.Lookup = [gsub.LookupList.Lookup[old] for old in order]
    for record in gsub.FeatureList.FeatureRecord:
        record.Feature.LookupListIndex = sorted(new_index[i] for i in record.Feature.LookupListIndex)
    for lookup in gsub.LookupList.Lookup:
        for subtable in lookup.SubTable:
            if lookup.LookupType == 7:
                subtable = subtable.ExtSubTable
            for name in ("SubstLookupRecord", "SubRuleSet", "SubClassSet", "ChainSubRuleSet", "ChainSubClassSet"):
                remap(getattr(subtable, name, None), new_index)
    if again:
        first_copy = len(gsub.LookupList.Lookup)
        for old in again:
            gsub.LookupList.Lookup.append(copy.deepcopy(gsub.LookupList.Lookup[new_index[old]]))
        copies = list(range(first_copy, first_copy + len(again)))
        for record in gsub.FeatureList.FeatureRecord:
            if record.FeatureTag == "clig":
                record.Feature.LookupListIndex = sorted(record.Feature.LookupListIndex + copies)
        gsub.LookupList.LookupCount = len(gsub.LookupList.Lookup)
    font.save(out)


def remap(value, new_index):
    # Contextual records sit in rule sets of rules (formats 1 and 2) or on the subtable (format 3).
    if value is None:
        return
    for item in value if isinstance(value, list) else [value]:
        if item is None:
            continue
        if hasattr(item, "LookupListIndex"):
            item.LookupListIndex = new_index[item.LookupListIndex]
            continue
        for name in ("SubRule", "SubClassRule", "ChainSubRule", "ChainSubClassRule"):
            for rule in getattr(item, name, None) or []:
                remap(rule.SubstLookupRecord, new_index)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3:])

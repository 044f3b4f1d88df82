#!/usr/bin/env python3
"""Cuts a prebuilt ICU data package (icudtNNl.dat) down to what a filter file keeps.

The filter file is in the format of ICU's data build tool (ICU_DATA_FILTER_FILE),
which only applies when ICU's data is built from its sources. Release source
archives (ICU's and Debian's) carry the data prebuilt as one package, so the
same file is applied here to the package's items, with icupkg:

    filter_package.py FILTER ICUPKG IN.dat OUT.dat

Only what a package can be cut by is understood: "strategy": "additive" (every
category not named is left out) and, per category of featureFilters, "include",
"exclude" or a file-name filter ("includelist"/"excludelist", or their older
names "whitelist"/"blacklist"). Anything else is refused rather than ignored.
Core Unicode properties, case mapping and NFC/NFD live in ICU's common library
itself and are never in the package.
"""
import json
import os
import subprocess
import sys
import tempfile

# Category -> (tree folder, file extension) of its items in the package, as
# ICU's data/BUILDRULES.py names them. A tree keeps its res_index.res and
# pool.res whenever any of its bundles is kept.
CATEGORIES = {
    "brkitr_rules": ("brkitr/", ".brk"),
    "brkitr_dictionaries": ("brkitr/", ".dict"),
    "brkitr_tree": ("brkitr/", ".res"),
    "coll_tree": ("coll/", ".res"),
    "curr_tree": ("curr/", ".res"),
    "lang_tree": ("lang/", ".res"),
    "rbnf_tree": ("rbnf/", ".res"),
    "region_tree": ("region/", ".res"),
    "unit_tree": ("unit/", ".res"),
    "zone_tree": ("zone/", ".res"),
    "normalization": ("", ".nrm"),
    "stringprep": ("", ".spp"),
    "conversion_mappings": ("", ".cnv"),
    "cnvalias": ("", "cnvalias.icu"),
    "confusables": ("", "confusables.cfu"),
    "unames": ("", "unames.icu"),
    "ulayout": ("", "ulayout.icu"),
    "uemoji": ("", "uemoji.icu"),
}
TREE_SUPPORT = ("res_index", "pool")


def fail(message):
    print(f"filter_package.py: {message}", file=sys.stderr)
    sys.exit(2)


def name_filter(category, rule):
    """A predicate over an item's base name (no folder, no extension)."""
    if rule == "include":
        return lambda stem: True
    if rule == "exclude" or rule == {"filterType": "exclude"}:
        return None
    if not isinstance(rule, dict) or rule.get("filterType", "file-stem") != "file-stem":
        fail(f"{category}: only include, exclude and file-name lists can cut a prebuilt package")
    lists = {key: rule[key] for key in ("includelist", "whitelist", "excludelist", "blacklist") if key in rule}
    if len(lists) != 1 or set(rule) - set(lists) - {"filterType"}:
        fail(f"{category}: expected exactly one of includelist or excludelist")
    (key, names), = lists.items()
    names = set(names)
    if key in ("includelist", "whitelist"):
        return lambda stem: stem in names
    return lambda stem: stem not in names


def kept_items(filter_json, items):
    if filter_json.get("strategy") != "additive":
        fail('the filter must say "strategy": "additive" (everything not named is left out)')
    unknown = set(filter_json) - {"strategy", "featureFilters"}
    if unknown:
        fail(f"cannot apply {sorted(unknown)} to a prebuilt package")
    kept = set()
    for category, rule in filter_json.get("featureFilters", {}).items():
        if category not in CATEGORIES:
            fail(f"category {category} is not known here")
        accepts = name_filter(category, rule)
        if accepts is None:
            continue
        folder, ending = CATEGORIES[category]
        whole_name = not ending.startswith(".")
        matched = []
        for item in items:
            if whole_name:
                if item == ending:
                    matched.append(item)
                continue
            if not item.startswith(folder) or not item.endswith(ending) or "/" in item[len(folder):]:
                continue
            stem = item[len(folder):-len(ending)]
            if stem not in TREE_SUPPORT and accepts(stem):
                matched.append(item)
        if not matched:
            fail(f"{category}: the filter keeps nothing of this package")
        kept.update(matched)
        if category.endswith("_tree"):
            kept.update(folder + name + ".res" for name in TREE_SUPPORT if folder + name + ".res" in items)
    return kept


def main():
    if len(sys.argv) != 5:
        fail("usage: filter_package.py FILTER ICUPKG IN.dat OUT.dat")
    filter_path, icupkg, package, output = sys.argv[1:]
    with open(filter_path, encoding="utf-8") as f:
        filter_json = json.load(f)
    listing = subprocess.run([icupkg, "-l", package], check=True, capture_output=True, text=True).stdout
    items = {line.strip() for line in listing.splitlines() if line.strip()}
    kept = kept_items(filter_json, items)
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as removed:
        removed.write("".join(item + "\n" for item in sorted(items - kept)))
    # The break-iterator tree's root bundle names the rules and dictionaries
    # of every kind of iterator, so icupkg would refuse the cut; an iterator
    # whose rules were left out fails to open (ICU reports the missing data).
    try:
        run = subprocess.run([icupkg, "--ignore-deps", "-r", removed.name, package, output],
                             capture_output=True, text=True)
    finally:
        os.unlink(removed.name)
    noise = "depends on missing item"
    sys.stderr.write("".join(line for line in run.stderr.splitlines(True) if noise not in line))
    if run.returncode != 0:
        fail(f"icupkg failed with status {run.returncode}")
    for item in sorted(kept):
        print(item)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Every text the code passes to Tr() is in every catalog, and every catalog
entry is a text the code passes to Tr().

    catalog_sources_test.py SOURCE_DIR

Tr() takes a literal written in place, so the texts are read off src/ as
written; a call with anything else is reported, since no catalog could
follow it.
"""
import pathlib
import re
import sys

CALL = re.compile(r'\b(Tr|TrFill|TrCount)\(\s*(?:[A-Za-z_:]+,\s*)?("(?:[^"\\]|\\.)*")?')
MSGID = re.compile(r'^msgid\s+"((?:[^"\\]|\\.)*)"\s*$')


def source_texts(src):
    texts, problems = {}, []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".h") or path.parts[-2] == "lang":
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            if line.lstrip().startswith("//"):
                continue
            for match in CALL.finditer(line):
                where = f"{path.relative_to(src.parent)}:{number}"
                if match.group(2) is None:
                    problems.append(f"{where}: {match.group(1)}() without a literal text")
                else:
                    texts.setdefault(match.group(2)[1:-1], (where, match.group(1) == "TrCount"))
    return texts, problems


def catalog_texts(po):
    """The catalog's texts, each with whether it has a plural form."""
    texts, last = {}, None
    for line in po.read_text(encoding="utf-8").splitlines():
        match = MSGID.match(line)
        if match and match.group(1):
            last = match.group(1)
            texts[last] = False
        elif line.startswith("msgid_plural") and last is not None:
            texts[last] = True
    return texts


def main():
    root = pathlib.Path(sys.argv[1])
    texts, problems = source_texts(root / "src")
    if len(texts) < 50:
        problems.append(f"only {len(texts)} texts found in src/: is the scan broken?")
    catalogs = sorted((root / "po").glob("*.po"))
    if not catalogs:
        problems.append("no catalogs in po/")
    for po in catalogs:
        have = catalog_texts(po)
        for text, (where, counted) in sorted(texts.items(), key=lambda t: t[1]):
            if text not in have:
                problems.append(f"{where}: \"{text}\" is not in {po.name}")
            elif have[text] != counted:
                problems.append(f"{where}: \"{text}\" is passed to "
                                f"{'TrCount' if counted else 'Tr or TrFill'}, but {po.name} "
                                f"{'lacks' if counted else 'gives'} a plural form")
        for text in sorted(have - texts.keys()):
            problems.append(f"{po.name}: \"{text}\" is used nowhere in src/")
    for p in problems:
        print(p)
    print(f"{len(texts)} texts, {len(catalogs)} catalogs, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Turns the translation catalogs po/*.po into one C++ file of tables.

    po_to_cpp.py OUT.cpp po/en.po [po/xx.po ...]

Each catalog becomes a table of (Chinese, translation, plural) entries named
by the file's stem ("en"), and Catalogs() lists them all (see
src/lang/catalog.h). An entry with msgid_plural gives its forms as msgstr[0]
(for one) and msgstr[1] (for other counts). A catalog that lacks a
translation, holds a fuzzy one, names a text twice, or whose translation's
placeholders ({name}) differ from its text's stops the build with the file
and line of the entry.
"""
import os
import re
import sys

STRING = re.compile(r'^"((?:[^"\\]|\\.)*)"\s*$')
PLACEHOLDER = re.compile(r"\{[A-Za-z_][A-Za-z0-9_]*\}")
FIELDS = {"msgid": "msgid", "msgstr": "msgstr", "msgid_plural": "msgid_plural",
          "msgstr[0]": "msgstr", "msgstr[1]": "plural"}


class CatalogError(Exception):
    pass


def parse(path):
    """The catalog's (msgid, msgstr, line) entries, strings as escaped in C."""
    entries = []
    current = {}
    field = None
    fuzzy = False  # the flag comments seen since the last entry

    def finish():
        nonlocal current
        if "msgid" in current:
            if "msgstr" not in current:
                raise CatalogError(f"{path}:{current['line']}: entry without msgstr")
            if current["msgid"] != "":  # the header
                if current["fuzzy"]:
                    raise CatalogError(f"{path}:{current['line']}: fuzzy translation")
                plural = "msgid_plural" in current
                if plural != ("plural" in current):
                    raise CatalogError(f"{path}:{current['line']}: msgid_plural needs msgstr[0] and msgstr[1]")
                entries.append((current["msgid"], current["msgstr"], current.get("plural"),
                                current["line"]))
        current = {}

    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            if not line:
                continue
            if line.startswith("#"):
                if line.startswith("#,") and "fuzzy" in line:
                    fuzzy = True
                continue
            keyword, _, rest = line.partition(" ")
            if keyword in FIELDS:
                if keyword == "msgid":
                    finish()
                    current["line"] = number
                    current["fuzzy"] = fuzzy
                    fuzzy = False
                field = FIELDS[keyword]
                line = rest.strip()
            elif keyword == "msgctxt" or keyword.startswith("msgstr["):
                raise CatalogError(f"{path}:{number}: {keyword} is not used by this program")
            match = STRING.match(line)
            if not match or field is None:
                raise CatalogError(f"{path}:{number}: cannot read this line")
            current[field] = current.get(field, "") + match.group(1)
    finish()
    seen = {}
    for msgid, msgstr, plural, line in entries:
        if msgid in seen:
            raise CatalogError(f"{path}:{line}: \"{msgid}\" is already at line {seen[msgid]}")
        seen[msgid] = line
        for form in (msgstr, plural):
            if form == "":
                raise CatalogError(f"{path}:{line}: \"{msgid}\" has no translation")
            if form is not None and placeholders(form) != placeholders(msgid):
                raise CatalogError(f"{path}:{line}: \"{form}\" has placeholders "
                                   f"{placeholders(form)}, its text {placeholders(msgid)}")
    return entries


def placeholders(text):
    """The template's placeholders, each as often as it appears."""
    return sorted(PLACEHOLDER.findall(text))


def cstring(text):
    return "nullptr" if text is None else f'"{text}"'


def render(catalogs):
    out = ["// Made by cmake/po_to_cpp.py from po/*.po: edit those instead.",
           '#include "lang/catalog.h"', "", "namespace qihe {", "namespace {", ""]
    for code, entries in catalogs:
        out.append(f"const CatalogEntry k_{code}[] = {{")
        out += [f'    {{"{msgid}", "{msgstr}", {cstring(plural)}}},'
                for msgid, msgstr, plural, _ in entries]
        out += ["};", ""]
    out.append("const Catalog kCatalogs[] = {")
    out += [f'    {{"{code}", k_{code}}},' for code, _ in catalogs]
    out += ["};", "", "}  // namespace", "",
            "std::span<const Catalog> Catalogs() { return kCatalogs; }", "",
            "}  // namespace qihe", ""]
    return "\n".join(out)


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    out, paths = argv[1], argv[2:]
    try:
        catalogs = []
        for path in sorted(paths):
            code = os.path.splitext(os.path.basename(path))[0]
            if not re.fullmatch(r"[a-z]{2,3}(_[A-Z]{2})?", code):
                raise CatalogError(f"{path}: name a catalog by its language, as in en.po")
            catalogs.append((code, parse(path)))
    except CatalogError as e:
        print(f"po_to_cpp: {e}", file=sys.stderr)
        return 1
    text = render(catalogs)
    # Unchanged output keeps its time stamp: nothing rebuilds for nothing.
    if os.path.exists(out):
        with open(out, encoding="utf-8") as f:
            if f.read() == text:
                return 0
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

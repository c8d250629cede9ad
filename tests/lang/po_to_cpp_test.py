#!/usr/bin/env python3
"""The catalog compiler turns a sound catalog into tables and refuses, with
the entry's line, one that would leave a user with a missing text.

    po_to_cpp_test.py cmake/po_to_cpp.py
"""
import pathlib
import subprocess
import sys
import tempfile

HEADER = 'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n\n'

CASES = [
    # (what, catalog body, exit status, a text the output or error holds)
    ("sound", 'msgid "按大小"\nmsgstr "Size"\n\nmsgid "a\\nb"\nmsgstr ""\n"c\\n"\n"d"\n', 0,
     '{"a\\nb", "c\\nd", nullptr}'),
    ("plural", 'msgid "{n} 个"\nmsgid_plural "{n} 个"\nmsgstr[0] "{n} part"\nmsgstr[1] "{n} parts"\n',
     0, '{"{n} 个", "{n} part", "{n} parts"}'),
    ("one form", 'msgid "{n} 个"\nmsgid_plural "{n} 个"\nmsgstr[0] "{n} part"\n', 1,
     "needs msgstr[0] and msgstr[1]"),
    ("lost placeholder", 'msgid "缺少 {name}"\nmsgstr "missing"\n', 1, "has placeholders"),
    ("renamed placeholder", 'msgid "{n} 个"\nmsgid_plural "{n} 个"\nmsgstr[0] "{n} part"\n'
     'msgstr[1] "{count} parts"\n', 1, "has placeholders"),
    ("untranslated", 'msgid "按大小"\nmsgstr ""\n', 1, "en.po:5: \"按大小\" has no translation"),
    ("fuzzy", '#, fuzzy\nmsgid "按大小"\nmsgstr "Size"\n', 1, "en.po:6: fuzzy translation"),
    ("twice", 'msgid "按大小"\nmsgstr "Size"\n\nmsgid "按大小"\nmsgstr "By size"\n', 1,
     "is already at line 5"),
    ("no msgstr", 'msgid "按大小"\n\nmsgid "按份数"\nmsgstr "Count"\n', 1, "entry without msgstr"),
    ("context", 'msgctxt "menu"\nmsgid "个"\nmsgstr "x"\n', 1, "msgctxt is not used"),
    ("stray line", 'msgid "按大小"\nmsgstr Size\n', 1, "en.po:6: cannot read this line"),
]


def main():
    script = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for what, body, status, says in CASES:
            po = pathlib.Path(tmp, "en.po")
            out = pathlib.Path(tmp, "out.cpp")
            out.unlink(missing_ok=True)
            po.write_text(HEADER + body, encoding="utf-8")
            run = subprocess.run([sys.executable, script, str(out), str(po)], capture_output=True,
                                 text=True)
            text = out.read_text(encoding="utf-8") if out.exists() else run.stderr
            if run.returncode != status or says not in text:
                print(f"{what}: exit {run.returncode}, want {status} and {says!r} in:\n{text}")
                failures += 1
            if status != 0 and out.exists():
                print(f"{what}: a refused catalog left {out.name}")
                failures += 1
    print(f"{len(CASES)} cases, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

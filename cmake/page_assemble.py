#!/usr/bin/env python3
"""Puts the join page together: the page's HTML with its style, its script and
the engine's worker script (WebAssembly inside) written inline, so the page is
one file that needs nothing else.

    page_assemble.py OUT PAGE_HTML PAGE_CSS PAGE_JS ENGINE_JS

The engine goes in a <script type="text/plain"> that the page starts as a
worker; "</" inside it is written "<\\/" so it can't end that element.
"""
import sys


def main(out, html, css, js, engine):
    page = open(html, encoding="utf-8").read()
    parts = {
        "/*QIHE_STYLE*/": open(css, encoding="utf-8").read(),
        "/*QIHE_SCRIPT*/": open(js, encoding="utf-8").read(),
        "/*QIHE_ENGINE*/": open(engine, encoding="utf-8").read().replace("</", "<\\/"),
    }
    for mark, text in parts.items():
        if page.count(mark) != 1:
            sys.exit(f"{html}: {mark} must stand exactly once")
        page = page.replace(mark, text)
    with open(out, "w", encoding="utf-8") as f:
        f.write(page)


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    main(*sys.argv[1:])

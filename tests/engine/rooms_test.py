#!/usr/bin/env python3
"""The engine's rooms depend one way: each includes only itself and the rooms
below it, and no room reaches a library above the engine.

    rooms_test.py SOURCE_DIR

    base  <  forms, recovery  <  commit  <  job

forms and recovery stand side by side: neither includes the other.
"""
import pathlib
import re
import sys

LEVEL = {"base": 0, "forms": 1, "recovery": 1, "commit": 2, "job": 3}
ABOVE = ("shell/", "vendor/", "http/", "json/", "text/", "app/")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def problems(engine):
    found = []
    for path in sorted(engine.rglob("*")):
        if path.suffix not in (".cpp", ".h"):
            continue
        room = path.relative_to(engine).parts[0]
        if room not in LEVEL:
            found.append(f"{path}: outside every room ({', '.join(LEVEL)})")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            where = f"{path.relative_to(engine.parent.parent)}:{number}"
            if target.startswith(ABOVE):
                found.append(f"{where}: the engine includes {target}")
            parts = target.split("/")
            if parts[0] != "engine":
                continue
            other = parts[1] if len(parts) > 2 else None
            if other not in LEVEL:
                found.append(f"{where}: {target} is in no room")
            elif other != room and LEVEL[other] >= LEVEL[room]:
                found.append(f"{where}: {room} includes {target}, which is not below it")
    return found


def main():
    found = problems(pathlib.Path(sys.argv[1]) / "src" / "engine")
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Fails when a library or program of the tree includes a header of one above it.

The order of the libraries and programs (lowest first) and which files make
each come from the build tree, where CMake wrote them from KELMAR_LAYERS and
the libraries' file lists: the order is written once, in the top-level
CMakeLists.txt. A file may include headers of its own library and of those
below it, and no header of the tree that no library owns (tests' headers).
"""
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def main(source_dir: Path, layer_dir: Path) -> int:
    order = [line.strip() for line in (layer_dir / "order.txt").read_text().splitlines() if line.strip()]
    level = {name: i for i, name in enumerate(order)}
    owner = {}
    for line in (layer_dir / "files.txt").read_text().splitlines():
        if not line.strip():
            continue
        name, path = line.split("=", 1)
        owner[path] = name
    problems = []
    for path, name in sorted(owner.items()):
        text = (source_dir / path).read_text(encoding="latin-1")
        for match in INCLUDE.finditer(text):
            header = match.group(1)
            line = text.count("\n", 0, match.start()) + 1
            beside = (Path(path).parent / header).as_posix()
            if not (source_dir / header).exists() and (source_dir / beside).exists():
                header = beside  # spelled relative to the including file
            if not (source_dir / header).exists():
                continue  # not a file of the tree (a generated or system header)
            target = owner.get(header)
            if target is None:
                problems.append(f"{path}:{line}: {name} includes {header}, which no library owns")
            elif level[target] > level[name]:
                problems.append(f"{path}:{line}: {name} includes {header} of {target}, which is above it")
    for problem in problems:
        print(problem)
    print(f"{len(owner)} files of {len(order)} libraries and programs checked, {len(problems)} upward includes")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(Path(sys.argv[1]), Path(sys.argv[2])))

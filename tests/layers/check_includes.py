#!/usr/bin/env python3
"""Fails when a library or program of the tree includes a header of one above it.

A library is its folder: every .cpp and .h directly in it. The layer order
(lowest first) and the folder of each library and program come from the build
tree, where CMake wrote them from KELMAR_LAYERS and the folders that called
kelmar_library and kelmar_program; a program that lives in a library's folder
is named by its own files. A file may include headers of its own library and
of those below it, and no header of the tree that no library owns (tests'
headers). The test-support libraries (the fakes of pc/) stand above every
layer, so no product file may include them.
"""
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def read_lines(path: Path):
    return [line.strip() for line in path.read_text().splitlines() if line.strip()]


def owners(source_dir: Path, layer_dir: Path):
    """Maps each file of a library or program (relative path) to its name."""
    folders, files = {}, {}
    for line in read_lines(layer_dir / "folders.txt"):
        name, path = line.split("=", 1)
        (files if (source_dir / path).is_file() else folders)[path] = name
    owner = {}
    for folder, name in folders.items():
        for file in sorted((source_dir / folder).iterdir()):
            if file.suffix in (".cpp", ".h"):
                rel = file.relative_to(source_dir).as_posix()
                owner[rel] = name
    for path, name in files.items():
        owner[path] = name
        header = Path(path).with_suffix(".h").as_posix()
        if (source_dir / header).exists():
            owner[header] = name
    return owner


def main(source_dir: Path, layer_dir: Path) -> int:
    order = read_lines(layer_dir / "order.txt")
    level = {name: i for i, name in enumerate(order)}
    for name in read_lines(layer_dir / "test_support.txt"):
        level[name] = len(order)
    owner = owners(source_dir, layer_dir)
    problems = []
    for path, name in sorted(owner.items()):
        if level[name] >= len(order):
            continue  # test support may include any layer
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

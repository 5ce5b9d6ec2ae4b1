"""The source tree as the build sees it: every source file listed for the build, and folders that depend only on
folders below them (an include that goes upwards or sideways fails)."""
import pathlib
import re

import pytest

SOURCES = pathlib.Path(__file__).resolve().parents[2] / "src"

# From the top down; a folder includes its own files and those of any lower layer, never those of its own layer.
MODULE_LAYERS = [
    ["module"],
    ["pickle", "modelbuild"],
    ["model"],
    ["matrix"],
    ["expr", "containers"],
    ["env"],
    ["solver"],
    ["support"],
    ["py"],
]
LIBRARY_LAYERS = [
    ["api"],
    ["attrs", "data", "env"],
    ["store", "io", "params", "log", "engine"],
    ["core"],
    ["include"],
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def layering_faults(root, layers, public=None):
    """Every include of a file below `root` that its folder's layer does not allow, and every folder in no layer."""
    level = {folder: depth for depth, group in enumerate(layers) for folder in group}
    faults = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".cpp", ".hpp", ".h"):
            continue
        source = path.relative_to(root)
        folder = source.parts[0]
        if folder not in level:
            faults.append(f"{source}: folder '{folder}' is in no layer")
            continue
        for name in INCLUDE.findall(path.read_text()):
            # Quoted includes resolve beside the including file first, then against the source root.
            for base in (path.parent, root, public):
                if base is not None and (base / name).is_file():
                    target = (base / name).resolve()
                    break
            else:
                faults.append(f"{source}: '{name}' is no file of the tree")
                continue
            if public is not None and target.is_relative_to(public.resolve()):
                continue
            included = target.relative_to(root.resolve()).parts[0]
            if included == folder:
                continue
            if included not in level or level[included] <= level[folder]:
                faults.append(f"{source}: includes '{name}' of {included}/, which is not below {folder}/")
    return faults


@pytest.mark.parametrize("product, layers, public", [
    ("quorvexpy", MODULE_LAYERS, SOURCES / "libquorvex" / "include"),
    ("libquorvex", LIBRARY_LAYERS, SOURCES / "libquorvex" / "include"),
])
def test_folders_include_only_lower_layers(product, layers, public):
    assert layering_faults(SOURCES / product, layers, public) == []


def test_check_reports_upward_sideways_and_unplaced(tmp_path):
    files = {
        "low/a.hpp": '#include "low/b.hpp"\n',
        "low/b.hpp": '#include "high/c.hpp"\n',
        "high/c.hpp": '#include "low/a.hpp"\n#include "peer/d.hpp"\n',
        "peer/d.hpp": '#include "missing.hpp"\n',
        "stray/e.cpp": "",
    }
    for name, text in files.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text(text)
    faults = layering_faults(tmp_path, [["high", "peer"], ["low"]])
    assert faults == [
        "high/c.hpp: includes 'peer/d.hpp' of peer/, which is not below high/",
        "low/b.hpp: includes 'high/c.hpp' of high/, which is not below low/",
        "peer/d.hpp: 'missing.hpp' is no file of the tree",
        "stray/e.cpp: folder 'stray' is in no layer",
    ]


@pytest.mark.parametrize("product, suffixes", [("libquorvex", (".cpp",)), ("quorvexpy", (".cpp", ".py"))])
def test_build_lists_every_source_file(product, suffixes):
    root = SOURCES / product
    entries = re.findall(r"^\s+([\w/]+\.(?:cpp|py))\)?\s*$", (root / "CMakeLists.txt").read_text(), re.MULTILINE)
    listed = set(entries)
    present = {str(path.relative_to(root)) for path in root.rglob("*") if path.suffix in suffixes}
    assert sorted(present - listed) == [], "in the tree, missing from CMakeLists.txt"
    assert sorted(listed - present) == [], "in CMakeLists.txt, missing from the tree"

"""The source tree as the build sees it: every source file listed for the build, and folders that depend only on
folders below them (an include that goes upwards or sideways fails). A folder may hold layered rooms of its own
(`engine/mip`): between folders the top-level order decides, inside one folder the rooms' order."""
import pathlib
import re

import pytest

SOURCES = pathlib.Path(__file__).resolve().parents[3] / "src"

# From the top down; a folder includes its own files and those of any lower layer, never those of its own layer.
MODULE_LAYERS = [
    ["module"],
    ["pickle", "modelbuild"],
    ["model"],
    ["matrix"],
    ["expr", "containers"],
    ["attrs"],
    ["env"],
    ["solver"],
    ["core", "terms"],
    ["classes"],
    ["base"],
    ["py"],
]
LIBRARY_LAYERS = [
    ["api"],
    ["attrs", "data", "env"],
    ["store", "io", "params", "log", "engine"],
    ["core"],
    ["include"],
]
# The engine's rooms: the door and the routing of a solve above the rooms of what it solves.
LIBRARY_ROOMS = {
    "engine": [
        ["engine"],
        ["engine/mip", "engine/sdp"],
        ["engine/lp"],
        ["engine/patches"],
        ["engine/shared"],
    ],
}

# Both forms compile against the source root; an angle include that names no file of the tree is a system header.
INCLUDE = re.compile(r'^\s*#\s*include\s+(["<])([^">]+)[">]', re.MULTILINE)


def room_of(source, rooms):
    """The folder a file of the tree belongs to: the folder that holds it in a folder of rooms, else its top one."""
    return "/".join(source.parts[:-1]) if source.parts[0] in rooms else source.parts[0]


def layering_faults(root, layers, public=None, rooms=None):
    """Every include of a file below `root` that its folder's layer does not allow, and every folder in no layer."""
    rooms = rooms or {}
    level = {folder: depth for depth, group in enumerate(layers) for folder in group}
    room_level = {room: depth for groups in rooms.values() for depth, group in enumerate(groups) for room in group}
    faults = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".cpp", ".hpp", ".h"):
            continue
        source = path.relative_to(root)
        folder = room_of(source, rooms)
        if source.parts[0] not in level:
            faults.append(f"{source}: folder '{source.parts[0]}' is in no layer")
            continue
        if source.parts[0] in rooms and folder not in room_level:
            faults.append(f"{source}: folder '{source.parent}' is in no room of {source.parts[0]}/")
            continue
        for quote, name in INCLUDE.findall(path.read_text()):
            # Quoted includes resolve beside the including file first, then against the source root.
            bases = (path.parent, root, public) if quote == '"' else (root, public)
            for base in bases:
                if base is not None and (base / name).is_file():
                    target = (base / name).resolve()
                    break
            else:
                if quote == '"':
                    faults.append(f"{source}: '{name}' is no file of the tree")
                continue
            if public is not None and target.is_relative_to(public.resolve()):
                continue
            included = room_of(target.relative_to(root.resolve()), rooms)
            if included == folder:
                continue
            top, included_top = folder.split("/")[0], included.split("/")[0]
            if top == included_top:
                allowed = included in room_level and room_level[included] > room_level[folder]
            else:
                allowed = included_top in level and level[included_top] > level[top]
            if not allowed:
                faults.append(f"{source}: includes '{name}' of {included}/, which is not below {folder}/")
    return faults


@pytest.mark.parametrize("product, layers, rooms", [
    ("quorvexpy", MODULE_LAYERS, None),
    ("libquorvex", LIBRARY_LAYERS, LIBRARY_ROOMS),
])
def test_folders_include_only_lower_layers(product, layers, rooms):
    assert layering_faults(SOURCES / product, layers, SOURCES / "libquorvex" / "include", rooms) == []


def write_tree(root, files):
    """Writes a small source tree: each file name (with its folders) and its text."""
    for name, text in files.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_text(text)


def test_check_reports_upward_sideways_and_unplaced(tmp_path):
    files = {
        "low/a.hpp": '#include "low/b.hpp"\n#include <vector>\n',
        "low/b.hpp": '#include "high/c.hpp"\n',
        "low/f.hpp": "#include <high/c.hpp>\n",
        "high/c.hpp": '#include "low/a.hpp"\n#include "peer/d.hpp"\n',
        "peer/d.hpp": '#include "missing.hpp"\n',
        "stray/e.cpp": "",
        "high/top/g.cpp": '#include "high/c.hpp"\n#include "high/base/h.hpp"\n#include "low/a.hpp"\n',
        "high/base/h.hpp": '#include "high/top/g.hpp"\n#include <high/side/i.hpp>\n',
        "high/top/g.hpp": "",
        "high/side/i.hpp": '#include "high/base/h.hpp"\n#include "high/top/g.hpp"\n',
        "high/odd/j.hpp": "",
    }
    write_tree(tmp_path, files)
    rooms = {"high": [["high"], ["high/top", "high/side"], ["high/base"]]}
    faults = layering_faults(tmp_path, [["high", "peer"], ["low"]], rooms=rooms)
    assert faults == [
        "high/base/h.hpp: includes 'high/top/g.hpp' of high/top/, which is not below high/base/",
        "high/base/h.hpp: includes 'high/side/i.hpp' of high/side/, which is not below high/base/",
        "high/c.hpp: includes 'peer/d.hpp' of peer/, which is not below high/",
        "high/odd/j.hpp: folder 'high/odd' is in no room of high/",
        "high/side/i.hpp: includes 'high/top/g.hpp' of high/top/, which is not below high/side/",
        "high/top/g.cpp: includes 'high/c.hpp' of high/, which is not below high/top/",
        "low/b.hpp: includes 'high/c.hpp' of high/, which is not below low/",
        "low/f.hpp: includes 'high/c.hpp' of high/, which is not below low/",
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


def readme_faults(root):
    """Where the room tables of root/README.md and the tree disagree: a folder of source files that no row names or a
    row's folder that is not in the tree, and, for a table with a files column, a file (by its stem) on one side
    only."""
    sources = (".cpp", ".hpp", ".h")
    tree = {str(d.relative_to(root)): {f.stem for f in d.iterdir() if f.suffix in sources}
            for d in [root, *root.rglob("*")] if d.is_dir() and any(f.suffix in sources for f in d.iterdir())}
    tree.pop(".", None)
    named, faults, files_column = {}, [], None
    for line in (root / "README.md").read_text().splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")] if line.startswith("|") else []
        if not cells or set(line) <= set("|-"):
            files_column = None if not cells else files_column
            continue
        if "files" in cells:
            files_column = cells.index("files")
            continue
        folder = next((m.group(1) for cell in cells for m in [re.fullmatch(r"`([\w/]+)/`", cell)] if m), None)
        if folder is not None:
            named[folder] = set(re.findall(r"`(\w+)`", cells[files_column])) if files_column is not None else None
    for folder in sorted(tree.keys() - named.keys()):
        faults.append(f"{folder}/: in the tree, in no row of README.md")
    for folder in sorted(named.keys() - tree.keys()):
        faults.append(f"{folder}/: in README.md, not in the tree")
    for folder in sorted(tree.keys() & named.keys()):
        if named[folder] is not None:
            faults += [f"{folder}/{stem}: in the tree, not in README.md" for stem in sorted(tree[folder] - named[folder])]
            faults += [f"{folder}/{stem}: in README.md, not in the tree" for stem in sorted(named[folder] - tree[folder])]
    return faults


@pytest.mark.parametrize("product", ["libquorvex", "quorvexpy"])
def test_readme_room_tables_match_the_tree(product):
    assert readme_faults(SOURCES / product) == []


def test_readme_check_reports_missing_files_and_folders(tmp_path):
    for name in ["top/a.cpp", "top/a.hpp", "top/b.cpp", "top/room/c.hpp", "low/d.cpp", "stray/e.hpp"]:
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text("")
    (tmp_path / "README.md").write_text(
        "| layer | folder | what | files |\n|---|---|---|---|\n| upper | `top/` | x | `a`, `gone` |\n"
        "| | `low/` | y | `d` |\n\n| room | what | files |\n|---|---|---|\n| `top/room/` | z | `c` |\n"
        "| `top/old/` | w | `f` |\n")
    assert readme_faults(tmp_path) == [
        "stray/: in the tree, in no row of README.md",
        "top/old/: in README.md, not in the tree",
        "top/b: in the tree, not in README.md",
        "top/gone: in README.md, not in the tree",
    ]


def test_no_folder_holds_more_than_thirty_files():
    top = SOURCES.parent
    crowded = {str(d.relative_to(top)): n for d in [*SOURCES.rglob("*"), *(top / "tests").rglob("*")]
               if d.is_dir() and d.name != "__pycache__"
               for n in [sum(f.is_file() for f in d.iterdir())] if n > 30}
    assert crowded == {}


ROOT = SOURCES.parent
PLANTS = {
    "upward call": 'extern "C" int QVXversion(int*, int*, int*);\n'
                   "int plantedCall() { int a, b, c; return QVXversion(&a, &b, &c); }\n",
    "include": '#include "api/registry.hpp"\nvoid plantedCall() { qvx::api::addEnv(nullptr); }\n',
}


@pytest.fixture(scope="module")
def library_copy(tmp_path_factory):
    """A copy of the library's sources and build files, configured without the module and the tests."""
    import shutil
    import subprocess
    import sys
    copy = tmp_path_factory.mktemp("tree")
    shutil.copy(ROOT / "CMakeLists.txt", copy)
    shutil.copytree(ROOT / "cmake", copy / "cmake")
    shutil.copytree(SOURCES / "libquorvex", copy / "src" / "libquorvex")
    configure = subprocess.run(
        ["cmake", "-S", copy, "-B", copy / "build", "-DCMAKE_BUILD_TYPE=Debug", "-DQUORVEX_BUILD_MODULE=OFF",
         "-DQUORVEX_LINK_CHECK=ON", f"-DPython_EXECUTABLE={sys.executable}"], capture_output=True, text=True)
    assert configure.returncode == 0, configure.stdout + configure.stderr
    return copy


@pytest.mark.parametrize("plant", [None, *PLANTS])
def test_a_room_linked_alone_refuses_a_call_upward(library_copy, plant):
    """The log room, linked alone, calls the api room's functions: through a bare declaration no include scan
    sees, or through an include."""
    import subprocess
    source = library_copy / "src" / "libquorvex" / "log" / "log_file.cpp"
    original = source.read_text()
    source.write_text(original + (PLANTS[plant] if plant else ""))
    try:
        built = subprocess.run(["cmake", "--build", library_copy / "build", "--target", "quorvex_alone_log"],
                               capture_output=True, text=True)
    finally:
        source.write_text(original)
    if plant is None:
        assert built.returncode == 0, built.stdout + built.stderr
    else:
        assert built.returncode != 0
        symbol = "QVXversion" if plant == "upward call" else "qvx::api::addEnv"
        assert re.search(f"undefined reference to `{symbol}", built.stdout + built.stderr), built.stdout
# The interpreter's private functions (a leading underscore: `_PyType_Lookup`, `_Py_NewReference`), its unstable
# tier, and the calls later releases deprecate for a public replacement: each may leave the next release's headers,
# so only the compatibility header uses them, behind its checks of the release.
PRIVATE_CPYTHON = re.compile(
    r"\b(_Py\w+|PyUnstable_\w+|PyErr_(?:Fetch|Restore|NormalizeException|GetExcInfo|SetExcInfo)"
    r"|PyCode_New(?:WithPosOnlyArgs)?|PyEval_CallObject\w*|PyObject_AsCharBuffer|PyEval_InitThreads)\b")
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.DOTALL)
COMPATIBILITY = {"py/compat.hpp", "py/compat.cpp"}


def private_cpython_uses(root):
    """Each use, outside the compatibility header, of a CPython function that is not public and lasting."""
    uses = []
    for path in sorted(root.rglob("*")):
        source = str(path.relative_to(root))
        if path.suffix not in (".cpp", ".hpp", ".h") or source in COMPATIBILITY:
            continue
        code = COMMENT.sub(lambda m: "\n" * m.group().count("\n"), path.read_text())
        for number, line in enumerate(code.splitlines(), 1):
            uses += [f"{source}:{number}: {name}" for name in PRIVATE_CPYTHON.findall(line)]
    return uses


def test_interpreter_internals_only_in_the_compatibility_header():
    assert private_cpython_uses(SOURCES / "quorvexpy") == []


def test_private_call_check_finds_calls_and_skips_comments(tmp_path):
    files = {
        "py/compat.cpp": "PyObject* f() { return _PyType_Lookup(t, n); }\n",
        "expr/a.cpp": "// _PyType_Name in a comment\nint x = _PyObject_LookupAttr(o, n, &r);\n",
        "model/b.hpp": '/* PyErr_Fetch\n */ void g() { PyErr_Fetch(&t, &v, &tb); dlsym(h, "_PyEval_EvalFrameDefault"); }\n',
        "matrix/c.cpp": "PyArray_Check(o); PyType_GetName(t); PyErr_GetRaisedException();\n",
    }
    write_tree(tmp_path, files)
    assert private_cpython_uses(tmp_path) == [
        "expr/a.cpp:2: _PyObject_LookupAttr",
        "model/b.hpp:2: PyErr_Fetch",
        "model/b.hpp:2: _PyEval_EvalFrameDefault",
    ]

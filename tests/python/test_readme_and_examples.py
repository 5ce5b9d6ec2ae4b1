"""The README's Python blocks and the programs in examples/ run as written, on the interpreter that runs the suite,
and print what the README and the programs' own texts say they print."""
import ast
import pathlib
import re
import subprocess
import sys
import textwrap

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
# A fenced block: its language and its text.
FENCE = re.compile(r"^```(\w*)\n(.*?)^```$", re.MULTILINE | re.DOTALL)


def readme_programs():
    """Each python block of the README with the text block that follows it (None when another block or none does)."""
    blocks = FENCE.findall((ROOT / "README.md").read_text())
    return [(code, blocks[i + 1][1] if i + 1 < len(blocks) and blocks[i + 1][0] == "text" else None)
            for i, (language, code) in enumerate(blocks) if language == "python"]


def printed_by_docstring(path):
    """The indented block after "It prints:" in a program's docstring, or None."""
    doc = ast.get_docstring(ast.parse(path.read_text())) or ""
    found = re.search(r"It prints:\n\n((?:    .*\n?)+)", doc)
    return textwrap.dedent(found.group(1)) if found else None


def run(arguments, tmp_path):
    return subprocess.run([sys.executable, *arguments], cwd=tmp_path, capture_output=True, text=True, timeout=300)


@pytest.mark.parametrize("code, printed", readme_programs())
def test_readme_python_blocks_run_as_written(code, printed, tmp_path):
    result = run(["-c", code], tmp_path)
    assert result.returncode == 0, result.stderr
    if printed is not None:
        assert result.stdout == printed


@pytest.mark.parametrize("program", sorted((ROOT / "examples").glob("*.py")), ids=lambda path: path.name)
def test_examples_run_as_written(program, tmp_path):
    result = run([str(program)], tmp_path)
    assert result.returncode == 0, result.stderr
    printed = printed_by_docstring(program)
    if printed is not None:
        assert result.stdout.strip() == printed.strip()


def test_there_are_programs_to_run():
    assert len(readme_programs()) >= 1 and any(printed for _, printed in readme_programs())
    assert printed_by_docstring(ROOT / "examples" / "matrix_sparse.py")

"""The programs in examples/ and the README's quick start run as a user runs them, and print what they promise."""
import importlib.util
import itertools
import math
import pathlib
import re
import subprocess
import sys
import textwrap

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[3]
EXAMPLES = ROOT / "examples"


def run(args, cwd):
    done = subprocess.run([sys.executable, *args], cwd=cwd, capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""
    return done.stdout


def run_example(name, cwd):
    """The example's output split at its first blank line: the solve log before it, the program's report after."""
    log, _, report = run([str(EXAMPLES / name)], cwd).partition("\n\n")
    return log.splitlines(), report.splitlines()


def readme_blocks():
    """Each python block of the README with the text block shown after it as its output."""
    text = (ROOT / "README.md").read_text()
    return re.findall(r"```python\n(.*?)```\n\n[^\n`]*\n\n```text\n(.*?)```", text, re.S)


def test_every_example_is_run_here():
    tested = {"demo.py", "lp_duals.py", "mip_time_limit.py", "file_round_trip.py", "lazy_constraints.py",
              "matrix_sparse.py"}
    assert {p.name for p in EXAMPLES.glob("*.py")} == tested


def test_the_readme_python_blocks_print_what_the_readme_shows(tmp_path):
    blocks = readme_blocks()
    assert blocks, "the README shows no python block with its output"
    for source, shown in blocks:
        assert run(["-c", source], tmp_path) == shown


def test_solve_logs_open_with_the_version_and_engines(tmp_path):
    for name in ("demo.py", "lp_duals.py", "mip_time_limit.py", "lazy_constraints.py"):
        log, _ = run_example(name, tmp_path)
        assert any(re.match(r"Quorvex \d+\.\d+\.\d+: \S", line) for line in log), (name, log)


def test_demo_prints_the_workshop_plan(tmp_path):
    log, report = run_example("demo.py", tmp_path)
    assert log[-1].startswith("Optimal: objective 3.3400000000e+02")
    assert report == ["Objective: 334.00", "  tables   = 7", "  chairs   = 4", "  shelves  = 4",
                      "  wood     slack 0", "  labour   slack 0", "  demand   slack 2"]


def test_lp_example_prints_the_plan_with_duals_and_reduced_costs(tmp_path):
    log, report = run_example("lp_duals.py", tmp_path)
    assert log[-1].startswith("Optimal: objective 3.4400000000e+02")
    rows = {line.split()[0]: line.split()[1:] for line in report[2:]}
    assert report[0] == "Profit: 344"
    # Duals and reduced costs worked out by hand: wood and labour bind; tables lose 1.2 a unit against the plan.
    assert rows["tables"] == ["0", "-1.2"] and rows["chairs"] == ["2", "0"] and rows["shelves"] == ["12", "0"]
    assert rows["wood"] == ["40", "6.2"] and rows["labour"] == ["30", "3.2"] and rows["saws"] == ["0", "0"]


def test_mip_example_reads_incumbent_bound_and_gap_after_the_time_limit(tmp_path):
    log, report = run_example("mip_time_limit.py", tmp_path)
    fields = dict(line.split(": ", 1) for line in report)
    incumbent, bound = float(fields["Incumbent"]), float(fields["Bound"])
    assert incumbent <= bound  # a maximisation: the bound lies above every solution
    # On a loaded machine the time limit may come before anything better than choosing no project (0) is found.
    gap = 100 * (bound - incumbent) / incumbent if incumbent else math.inf
    assert float(fields["Gap"].rstrip("%")) == pytest.approx(gap, abs=0.006)
    assert int(fields["Solutions kept"]) >= 1
    assert re.search(r"; {} solutions? kept$".format(fields["Solutions kept"]), "\n".join(log), re.M)
    if fields["Status"].startswith("stopped by the time limit"):
        assert log[-1].startswith("Sub-optimal (Time limit reached)")
    else:
        assert fields["Status"].startswith("optimal") and log[-1].startswith("Optimal")


def test_file_example_shows_the_names_in_the_lp_file_and_the_same_optimum(tmp_path):
    out = run([str(EXAMPLES / "file_round_trip.py")], tmp_path)
    assert re.match(r".*transport\.lp: 11 names written with parentheses for brackets", out)
    assert "supply('San_Diego'): ship('San_Diego','New_York') + ship('San_Diego','Chicago')" in out
    assert not re.search(r"\b[CR]\d+\b", out)
    assert "Cost of the model built here:  1707.50\nCost of the model read back:   1707.50\n" in out
    assert "Same numbers of variables, constraints and nonzeros: True" in out


def test_matrix_example_prints_what_its_text_shows(tmp_path):
    shown = load_example("matrix_sparse").__doc__.split("It prints:\n\n")[1]
    assert run([str(EXAMPLES / "matrix_sparse.py")], tmp_path) == textwrap.dedent(shown).rstrip("\n") + "\n"


def load_example(name):
    found = importlib.util.spec_from_file_location(name, EXAMPLES / (name + ".py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def test_lazy_constraint_example_finds_the_shortest_trip(tmp_path):
    log, report = run_example("lazy_constraints.py", tmp_path)
    example = load_example("lazy_constraints")
    place = example.towns()
    shortest = min(sum(math.dist(place[a], place[b]) for a, b in zip((0,) + order, order + (0,)))
                   for order in itertools.permutations(range(1, example.TOWNS)))
    fields = dict(line.split(": ", 1) for line in report)
    assert int(fields["Loops ruled out by the callback"]) >= 1
    trip = [int(t) for t in fields["Trip"].split(" -> ")]
    assert trip[0] == trip[-1] and sorted(trip[:-1]) == list(range(example.TOWNS))
    assert float(fields["Length"]) == pytest.approx(shortest, abs=0.006)
    assert sum(math.dist(place[a], place[b]) for a, b in zip(trip, trip[1:])) == pytest.approx(shortest)

"""The solve log: it opens with the version and the engines in use, says why the solve ended in its last line, and
its counts are the ones the attributes report."""
import re

import pytest

import quorvexpy as qp
from quorvexpy import QVX
from test_solve_stops import MARKET_SPLIT


def logged(model, tmp_path):
    """Sends the model's log to a file only and returns a function that reads its lines."""
    path = tmp_path / "solve.log"
    model.setParam("OutputFlag", 1)
    model.setParam("LogToConsole", 0)
    model.setParam("LogFile", str(path))
    return lambda: path.read_text().splitlines()


def version_line():
    major, minor, technical = qp.version()
    return "Quorvex {}.{}.{}".format(major, minor, technical)


def loaded_highs_release():
    """The release of the HiGHS library the module loaded, as that library itself reports it."""
    import ctypes
    (path,) = {line.split()[-1] for line in open("/proc/self/maps") if "/libhighs" in line and "highspy" not in line}
    version = ctypes.CDLL(path).Highs_version
    version.restype = ctypes.c_char_p
    return version().decode()


HIGHS_RELEASE = loaded_highs_release()


def market_split_solved(tmp_path, params):
    """The market split instance of the stop tests, its search cut short by MaxTime: the model and its log's lines."""
    namespace = {}
    exec(MARKET_SPLIT, namespace)
    m = namespace["market_split"]()
    log = logged(m, tmp_path)
    for name, value in params.items():
        m.setParam(name, value)
    m.optimize()
    return m, log()


def lines_of(lines, pattern):
    return [line for line in lines if re.search(pattern, line)]


@pytest.mark.parametrize("params, engines", [
    ({}, "HiGHS {} on 1 thread and Cbc on 1 thread, side by side"),
    ({"NumThreads": 1}, "HiGHS {} on 1 thread"),
    ({"Method": 1}, "Cbc on 1 thread"),
], ids=["race", "highs", "cbc"])
def test_a_mip_stopped_by_max_time_logs_its_engines_and_the_time_limit(tmp_path, params, engines):
    m, lines = market_split_solved(tmp_path, {**params, "MaxTime": 1.5})
    # The race's work clock was fitted to one HiGHS release: the log names the one that ran.
    start = lines.index(version_line() + ": " + engines.format(HIGHS_RELEASE))
    assert lines[start + 1].startswith("Optimizing a MIP with 5 rows, 50 columns")
    # A limit stops both searches of a race: neither finished first.
    assert not lines_of(lines, "finished first")
    assert m.Status in (QVX.Status.SUB_OPTIMAL, QVX.Status.UNKNOWN)
    assert lines[-1].startswith(("Sub-optimal (Time limit reached)", "Unknown, no solution (Time limit reached)"))
    (summary,) = lines_of(lines, r"^Explored \d+ nodes")
    assert summary.endswith("; {} solution{} kept".format(m.SolCount, "" if m.SolCount == 1 else "s"))


@pytest.mark.parametrize("params, has_open", [({"NumThreads": 1}, False), ({"Method": 1}, True)],
                         ids=["highs", "cbc"])
def test_the_progress_table_shows_open_nodes_only_where_the_engine_tells_them(tmp_path, params, has_open):
    _, lines = market_split_solved(tmp_path, {**params, "MaxTime": 2.5})
    (header,) = lines_of(lines, r"^\s+Nodes\s")
    assert ("Open" in header.split()) == has_open
    rows = lines[lines.index(header) + 1:]
    rows = rows[:next(k for k, line in enumerate(rows) if not re.match(r"^\s+\d+\s", line))]
    assert rows
    for row in rows:
        # Nodes, [Open,] Incumbent, Best Bound, Gap, Time: every column filled.
        assert len(row.split()) == (6 if has_open else 5), row
        if has_open:
            assert row.split()[1].isdigit(), row


def test_an_lp_log_opens_with_the_simplex_and_ends_optimal(quiet_env, tmp_path):
    m = qp.Model(env=quiet_env)
    x, y = m.addVar(name="x"), m.addVar(name="y")
    m.addConstr(x + 2 * y <= 4)
    m.setObjective(x + y, QVX.MAXIMIZE)
    log = logged(m, tmp_path)
    m.optimize()
    lines = log()
    assert lines[lines.index(version_line() + ": Clp's dual simplex on 1 thread") + 1].startswith(
        "Optimizing an LP with 1 rows, 2 columns")
    assert lines[-1].startswith("Optimal: objective 4.0000000000e+00")

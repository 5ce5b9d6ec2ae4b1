"""Solve times that must grow about linearly with the model: measured as a ratio between two sizes in one run, so
that a loaded machine slows both alike."""
import time

import pytest

from quorvexpy import QVX, Model

pytestmark = pytest.mark.serial


def budget_lp(n):
    """n columns in [0, 1] under one row holding them all: every column a copy of the others."""
    m = Model()
    m.Params.OutputFlag = 0
    x = m.addMVar(n, ub=1.0, obj=-1.0)
    m.addConstr(x.sum() <= 3.5)
    return m


def solve_seconds(n, method):
    m = budget_lp(n)
    m.Params.Method = method
    start = time.perf_counter()
    m.optimize()
    seconds = time.perf_counter() - start
    assert m.Status == QVX.OPTIMAL
    assert m.ObjVal == pytest.approx(-3.5)
    assert sum(m.getAttr("X", m.getVars())) == pytest.approx(3.5)
    return seconds


@pytest.mark.parametrize("method", [-1, 0, 1, 2])
def test_one_dense_row_solves_in_near_linear_time(method):
    # Three times the columns: a quadratic engine takes nine times as long, a linear one three (measured 3 to 4.4, and
    # once 5.2, the larger model's memory being slower to reach). The best of two runs of each size, as a busy machine
    # slows a single run by more than the margin.
    small = min(solve_seconds(100_000, method) for _ in range(2))
    large = min(solve_seconds(300_000, method) for _ in range(2))
    assert large / small < 7

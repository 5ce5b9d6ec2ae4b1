"""Solve work that must grow about linearly with the model: the processor time of the solve, measured as a ratio
between two sizes in one fresh interpreter. Processor time, unlike the clock, does not count the time the process
waits for a core, so a loaded machine does not stretch one size more than the other."""
import pytest

pytestmark = pytest.mark.serial

# n columns in [0, 1] under one row holding them all: every column a copy of the others.
PROGRAM = """
import time
from quorvexpy import QVX, Model

def cpu_seconds(n):
    m = Model()
    m.Params.OutputFlag = 0
    m.Params.Method = {method}
    x = m.addMVar(n, ub=1.0, obj=-1.0)
    m.addConstr(x.sum() <= 3.5)
    start = time.process_time()
    m.optimize()
    seconds = time.process_time() - start
    assert m.Status == QVX.OPTIMAL, m.Status
    assert abs(m.ObjVal + 3.5) < 1e-6 and abs(sum(m.getAttr("X", m.getVars())) - 3.5) < 1e-6
    m.dispose()
    return seconds

print(min(cpu_seconds(100_000) for _ in range(2)), min(cpu_seconds(300_000) for _ in range(2)))
"""


@pytest.mark.parametrize("method", [-1, 0, 1, 2])
def test_one_dense_row_solves_in_near_linear_time(run_python, method):
    # Three times the columns: a quadratic engine takes nine times the work, a linear one three (measured 2.2 to 4.1
    # in processor time, the larger model's memory being slower to reach). The best of two runs of each size.
    done = run_python(PROGRAM.format(method=method))
    assert done.returncode == 0, done.stderr
    small, large = map(float, done.stdout.split("\n")[-2].split())
    assert large / small < 7, (small, large)

"""What QuorvexError says: what the library knows of the cause, then the code's text, once; and one code for
one cause, whichever layer sees it first."""
import sys
import threading

import pytest

import quorvexpy as qp
from quorvexpy import QuorvexError


def test_a_missing_solution_says_why(quiet_env):
    m = qp.Model(env=quiet_env)
    x = m.addVar(name="x", ub=4)
    m.setObjective(x + 0, -1)
    unsolved = "No solve has run since the model was built, changed or reset. No solution available"
    with pytest.raises(QuorvexError) as info:
        x.X
    assert info.value.errno == -3000 and info.value.message == unsolved
    m.optimize()
    assert x.X == 4.0
    m.reset()
    with pytest.raises(QuorvexError, match=f"^{unsolved}$"):
        x.X
    m.addConstr(x >= 5)
    m.optimize()
    with pytest.raises(QuorvexError, match="^The last solve ended INFEASIBLE. No solution available$"):
        x.X
    m.dispose()


def test_a_mip_solution_has_no_duals(quiet_env):
    m = qp.Model(env=quiet_env)
    x = m.addVar(name="x", vtype="I", ub=3)
    c = m.addConstr(x <= 2.5)
    m.setObjective(x + 0, -1)
    m.optimize()
    assert x.X == 2.0
    for read in (lambda: c.getAttr("DualSoln"), lambda: x.getAttr("RC")):
        with pytest.raises(QuorvexError, match="^A MIP has no duals or reduced costs. No solution available$"):
            read()
    m.dispose()


class BlockingOutput:
    """Standard output whose first write starts `begin` and returns once the solve it started is running: the
    parameter's own line comes after the model was found idle and before the library is called."""

    def __init__(self, begin, running):
        self.begin, self.running, self.first = begin, running, True

    def write(self, text):
        if self.first:
            self.first = False
            self.begin()
            self.running.wait(10)
        return len(text)

    def flush(self):
        pass


def test_a_parameter_set_as_a_solve_starts_is_refused_as_busy(quiet_env, monkeypatch):
    m = qp.Model(env=quiet_env)
    xs = [m.addVar(vtype="B") for _ in range(30)]
    m.addConstr(qp.quicksum((i % 7 + 3) * x for i, x in enumerate(xs)) <= 40)
    m.setObjective(qp.quicksum((i % 5 + 1) * x for i, x in enumerate(xs)), -1)
    running, release = threading.Event(), threading.Event()

    def callback(model, where):
        running.set()
        release.wait(10)

    solver = threading.Thread(target=m.optimize, args=(callback,))
    monkeypatch.setattr(sys, "stdout", BlockingOutput(solver.start, running))
    try:
        with pytest.raises(QuorvexError) as info:
            m.setParam("MaxTime", 5)
    finally:
        monkeypatch.undo()
        release.set()
        solver.join()
    assert info.value.errno == -3
    m.dispose()

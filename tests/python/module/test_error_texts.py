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


def test_a_solve_stopped_early_says_it_found_no_solution(quiet_env):
    m = qp.Model(env=quiet_env)
    xs = [m.addVar(lb=-10) for _ in range(20)]
    for i in range(19):
        m.addConstr(xs[i] + 2 * xs[i + 1] >= i)
    m.setObjective(qp.quicksum(xs))
    m.Params.SPX_MaxIterations = 1
    m.optimize()
    with pytest.raises(QuorvexError) as info:
        xs[0].X
    assert info.value.errno == -3000
    assert info.value.message == "The last solve stopped before it found a solution. No solution available"
    m.dispose()


def removed_handles(m):
    b, x, y = m.addVar(vtype="B", name="b"), m.addVar(name="x"), m.addVar(name="y")
    handles = {"var": y, "constr": m.addConstr(x + y <= 1), "qconstr": m.addConstr(x * x <= 1),
               "sos": m.addSOS(1, [x, y]), "genconstr": m.addGenConstrIndicator(b, True, x <= 1)}
    kept = m.addConstr(x + y <= 3)
    m.remove([handles[k] for k in ("constr", "qconstr", "sos", "genconstr")])
    m.remove(y)
    return handles, x, kept


# Each query of a removed object says so, with the code of an index out of range for its kind.
@pytest.mark.parametrize("query, errno, message", [
    (lambda m, h, x, kept: m.getCol(h["var"]), -2003, "Variable has been removed from the model"),
    (lambda m, h, x, kept: m.getRow(h["constr"]), -2002, "Constraint has been removed from the model"),
    (lambda m, h, x, kept: m.getQCRow(h["qconstr"]), -2002, "Quadratic constraint has been removed from the model"),
    (lambda m, h, x, kept: m.getSOS(h["sos"]), -2021, "SOS constraint has been removed from the model"),
    (lambda m, h, x, kept: m.getGenConstrIndicator(h["genconstr"]), -2023,
     "General constraint has been removed from the model"),
    (lambda m, h, x, kept: m.getCoeff(h["constr"], x), -2002, "Constraint has been removed from the model"),
    (lambda m, h, x, kept: m.chgCoeff(kept, h["var"], 2.0), -2003, "Variable has been removed from the model"),
    (lambda m, h, x, kept: h["var"].LB, -2003, "Variable has been removed from the model"),
    (lambda m, h, x, kept: setattr(h["var"], "UB", 3.0), -2003, "Variable has been removed from the model"),
    (lambda m, h, x, kept: m.getAttr("RHS", [kept, h["constr"]]), -2002, "Constraint has been removed from the model"),
], ids=["getCol", "getRow", "getQCRow", "getSOS", "getGenConstrIndicator", "getCoeff", "chgCoeff", "LB", "UB =",
        "getAttr of a list"])
def test_a_removed_object_is_named_as_removed(quiet_env, query, errno, message):
    m = qp.Model(env=quiet_env)
    handles, x, kept = removed_handles(m)
    with pytest.raises(QuorvexError) as info:
        query(m, handles, x, kept)
    assert (info.value.errno, info.value.message) == (errno, message)
    assert m.getRow(kept).size() == 1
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

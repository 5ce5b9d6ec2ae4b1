import gc
import itertools
import random
import sys
import pathlib
import threading
import time
import traceback

import numpy as np
import pytest

import quorvexpy as qp
from quorvexpy import QVX, QuorvexError

TESTDATA = pathlib.Path(__file__).resolve().parents[2] / "data"
OUTSIDE = "method can only be called in callback function"
CB = QVX.Callback


@pytest.fixture
def p0033(quiet_env):
    return qp.read(str(TESTDATA / "miplib3" / "p0033.mps.gz"), quiet_env)


# A correlated knapsack that needs a search tree once Cbc's own cuts and heuristics are off.
WEIGHTS = [23, 31, 29, 44, 53, 38, 63, 85, 89, 82, 45, 27]
VALUES = [w + 7 for w in WEIGHTS]
CAPACITY = sum(WEIGHTS) // 2


def best_knapsack(extra=lambda x: True):
    best = -1
    for x in itertools.product((0, 1), repeat=len(WEIGHTS)):
        if sum(w * v for w, v in zip(WEIGHTS, x)) <= CAPACITY and extra(x):
            best = max(best, sum(c * v for c, v in zip(VALUES, x)))
    return best


@pytest.fixture
def knapsack(tmp_path, quiet_env):
    terms = lambda coeffs: " + ".join(f"{c} x{j}" for j, c in enumerate(coeffs))
    names = " ".join(f"x{j}" for j in range(len(WEIGHTS)))
    path = tmp_path / "knapsack.lp"
    path.write_text(f"Maximize\n obj: {terms(VALUES)}\nSubject To\n cap: {terms(WEIGHTS)} <= {CAPACITY}\n"
                    f"Binaries\n {names}\nEnd\n")
    m = qp.read(str(path), quiet_env)
    m.setParam("MIP/LevelCuts", 0)
    m.setParam("MIP/LevelHeurs", 0)
    return m


class Recorder:
    """A callback that runs `body` and keeps what it raised: exceptions inside callbacks are printed and dropped."""

    def __init__(self, body):
        self.body, self.errors, self.wheres = body, [], []

    def __call__(self, model, where):
        self.wheres.append(where)
        try:
            self.body(model, where)
        except Exception as e:  # noqa: BLE001 - reported by check()
            self.errors.append(e)

    def check(self):
        if self.errors:
            raise self.errors[0]


def raises(action, kind, errno=None):
    with pytest.raises(kind) as info:
        action()
    if errno is not None:
        assert info.value.errno == errno
    return info.value


def test_every_place_is_reached_with_its_data(p0033):
    xs = p0033.getVars()
    objective = [v.Obj for v in xs]
    seen = {"incumbents": []}

    def body(m, where):
        assert m.cbGet(CB.PRE_NUMVARS) == 33 == len(xs)
        assert isinstance(m.cbGet(CB.MIP_NODCNT), int)
        best = m.cbGet(CB.MIP_OBJBST)
        assert isinstance(best, float) and m.cbGet(CB.MIP_OBJBND) <= best + 1e-6
        raises(lambda: m.cbGet(316), QuorvexError, QVX.Error.CB_INVALID_WHAT)
        raises(lambda: m.cbGet(315), QuorvexError, QVX.Error.CB_INVALID_WHAT)
        raises(lambda: m.cbGet(203), QuorvexError, QVX.Error.CB_INVALID_WHAT)
        raises(lambda: m.cbGet(316, np.int64(0)), QuorvexError, QVX.Error.CB_INVALID_WHAT)
        raises(lambda: m.cbGet(200, 0), TypeError)
        for bad in (33, -1, 10 ** 6):  # outside the array: never read
            raises(lambda: m.cbGet(316, bad), IndexError)
        assert m.cbGet(203, [0, 32]) == [xs[0].LB, xs[32].LB]
        assert m.cbGet(211, 33) == m.cbGet(CB.PRE_NUMNZS)
        raises(lambda: m.cbGet(211, 34), IndexError)
        assert m.cbGet(316, []) == [] and m.cbGetSolution([]) == []
        if where == CB.MIPSTART:
            assert m.cbGetSolution(xs[0]) == QVX.UNDEFINED  # no incumbent yet
            raises(lambda: m.cbGet(CB.MIP_RELVAL), QuorvexError, QVX.Error.CB_INVALID_WHERE)
        elif where == CB.MIPSOL:
            sol = m.cbGetSolution(xs)
            assert sol[:2] == m.cbGet(CB.MIP_SOL, [0, 1]) == m.cbGetSolution([0, 1])
            assert m.cbGetSolution(xs[5]) == sol[5]
            assert sum(c * x for c, x in zip(objective, sol)) == pytest.approx(best)
            seen["incumbents"].append(best)
        else:
            rel = m.cbGetNodeRel(xs)
            lower, upper = m.cbGet(313, range(33)), m.cbGet(314, range(33))
            assert all(lo - 1e-6 <= r <= up + 1e-6 for r, lo, up in zip(rel, lower, upper))
            assert m.cbGetNodeRel(xs[3]) == rel[3] == m.cbGetNodeRel(3)
            assert m.cbGet(CB.MIP_RELVAL) <= best + 1e-6
            assert m.cbGet(CB.MIP_DEPTH) >= 0

    rec = Recorder(body)
    p0033.optimize(rec)
    rec.check()
    assert set(rec.wheres) == {CB.MIPSTART, CB.MIPSOL, CB.MIPNODE} and rec.wheres.count(CB.MIPSTART) == 1
    assert p0033.ObjVal == pytest.approx(3089)
    assert seen["incumbents"] == sorted(seen["incumbents"], reverse=True)
    assert seen["incumbents"][-1] == pytest.approx(3089)


@pytest.mark.parametrize("call", [
    lambda m, x: m.cbGet(CB.MIP_NODCNT),
    lambda m, x: m.cbGetSolution(x),
    lambda m, x: m.cbGetNodeRel([x]),
    lambda m, x: m.cbSetSolution(x, 1.0),
    lambda m, x: m.cbUseSolution(),
    lambda m, x: m.cbBranch(x, 0.5, 1),
    lambda m, x: m.cbCut(x, "<", 1),
    lambda m, x: m._cbCutP([1.0], [0], "<", 1),
    lambda m, x: m.terminate(),
], ids=["cbGet", "cbGetSolution", "cbGetNodeRel", "cbSetSolution", "cbUseSolution", "cbBranch", "cbCut", "_cbCutP",
        "terminate"])
def test_methods_refuse_outside_a_callback(p0033, call):
    x = p0033.getVars()[0]
    with pytest.raises(RuntimeError, match=OUTSIDE):
        call(p0033, x)
    p0033.optimize(lambda m, where: None)  # after a solve with a callback too
    with pytest.raises(RuntimeError, match=OUTSIDE):
        call(p0033, x)
    assert p0033.cbGetNodeRel([]) == []


def test_exceptions_are_printed_and_swallowed(p0033, capfd):
    calls = []

    def body(m, where):
        calls.append(where)
        raise ValueError("broken callback")

    p0033.optimize(body)
    assert p0033.ObjVal == pytest.approx(3089)
    err = capfd.readouterr().err
    assert err.count("ValueError: broken callback") == len(calls) > 1
    assert err.count("Traceback (most recent call last)") == len(calls)


def test_tuples_are_sequences_like_lists(p0033):
    xs = p0033.getVars()
    assert p0033.cbGetSolution(()) == p0033.cbGetSolution([]) == []
    seen = set()

    def body(m, where):
        if where == CB.MIPSOL:
            assert m.cbGetSolution((xs[0], xs[2])) == m.cbGetSolution([xs[0], xs[2]])
            assert m.cbGetSolution((0, 2)) == m.cbGetSolution([0, 2])
            assert m.cbGet(CB.MIP_SOL, (0, 2)) == m.cbGet(CB.MIP_SOL, [0, 2])
            assert m.cbGet(CB.MIP_SOL, (0,)) == m.cbGet(CB.MIP_SOL, [0])
        elif where == CB.MIPNODE:
            assert m.cbGetNodeRel((xs[0], xs[2])) == m.cbGetNodeRel([xs[0], xs[2]])
            assert m.cbCut((1.0,), (0,), "<", 5) in (0, 1, 2)  # coefficients and presolved columns: x0 <= 5
        elif where == CB.MIPSTART:
            m.cbSetSolution((xs[0], xs[1]), (1.0, 0.0))
            assert m.cbUseSolution()[0] != 1000
        seen.add(where)

    rec = Recorder(body)
    p0033.optimize(rec)
    rec.check()
    assert seen == {CB.MIPSTART, CB.MIPSOL, CB.MIPNODE}
    assert p0033.ObjVal == pytest.approx(3089)


def test_keyboard_interrupt_stops_the_solve_and_is_raised(p0033):
    calls = []

    def body(m, where):
        calls.append(where)
        if where == CB.MIPNODE:
            raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt) as info:
        p0033.optimize(body)
    assert "quorvexpy.PyCallback" in [f.name for f in traceback.extract_tb(info.value.__traceback__)]
    assert calls[-1] == CB.MIPNODE and calls.count(CB.MIPNODE) == 1
    with pytest.raises(RuntimeError, match=OUTSIDE):
        p0033.cbGet(CB.MIP_NODCNT)
    p0033.optimize()
    assert p0033.ObjVal == pytest.approx(3089)


def test_terminate_stops_and_keeps_the_incumbent(p0033):
    def body(m, where):
        assert m.terminate() is None

    def at_first_solution(m, where):
        if where == CB.MIPSOL:
            m.terminate()

    p0033.setParam("NumThreads", 1)  # Cbc alone: in the race HiGHS's answer may end the search before it
    raises(lambda: p0033.optimize(at_first_solution), QuorvexError, -9002)
    assert p0033.SolCount >= 1 and p0033.Status == QVX.Status.SUB_OPTIMAL
    assert p0033.ObjVal >= 3089 - 1e-6
    # The re-solve starts from the last incumbent, which it still has when stopped at once; reset() forgets it.
    raises(lambda: p0033.optimize(body), QuorvexError, -9002)
    assert p0033.Status == QVX.Status.SUB_OPTIMAL and p0033.ObjVal >= 3089 - 1e-6
    p0033.reset()
    raises(lambda: p0033.optimize(body), QuorvexError, -9002)
    assert p0033.Status == QVX.Status.UNKNOWN


def test_staged_solutions_are_submitted(knapsack):
    xs = knapsack.getVars()
    n = len(xs)
    results = {}

    def body(m, where):
        if where != CB.MIPSTART:
            return
        assert m.cbUseSolution() == (1000, None)  # nothing staged
        m.cbSetSolution(xs, [1.0] * n)
        results["over capacity"] = m.cbUseSolution()
        assert m.cbUseSolution() == (1000, None)  # flags cleared by the submission
        m.cbSetSolution(xs, [0.0] * n)
        results["empty"] = m.cbUseSolution()
        m.cbSetSolution(xs[0], 1.0)
        m.cbSetSolution(1, 0.0)
        results["mixed"] = m.cbUseSolution()
        raises(lambda: m.cbSetSolution(10 ** 6, 1.0), IndexError)
        # A failed store still marks its index space: the earlier values (x0 = 1, x1 = 0) go out.
        assert m.cbUseSolution() == (0, VALUES[0])
        # A negative position counts from the end: only the last item is taken.
        m.cbSetSolution([0, -1], [0.0, 1.0])
        results["last"] = m.cbUseSolution()
        # Staged by index only and left for the automatic submission: x1 = 1, the rest completed.
        m.cbSetSolution([1], [1.0])

    rec = Recorder(body)
    knapsack.optimize(rec)
    rec.check()
    assert results["over capacity"] == (1, -QVX.INFINITY)
    assert results["empty"] == (0, 0.0)
    assert results["mixed"] == (1000, None)
    assert results["last"] == (0, VALUES[-1])
    assert knapsack.ObjVal == best_knapsack()


def test_a_subclass_cbUseSolution_ends_every_step(quiet_env):
    # The bridge submits a staged solution through the method looked up by name: one of a subclass runs after every
    # callback, also where nothing is staged; Model's own is left out then, as it would submit nothing.
    ends = []

    class Submitting(qp.Model):
        def cbUseSolution(self):
            ends.append(self.cbGet(CB.PRE_NUMVARS))
            return super().cbUseSolution()

    m = Submitting(env=quiet_env)
    x = m.addVars(len(WEIGHTS), vtype="B")
    m.setObjective(qp.quicksum(c * x[j] for j, c in enumerate(VALUES)), QVX.MAXIMIZE)
    m.addConstr(qp.quicksum(w * x[j] for j, w in enumerate(WEIGHTS)) <= CAPACITY)
    rec = Recorder(lambda model, where: None)
    m.optimize(rec)
    rec.check()
    assert len(ends) == len(rec.wheres) > 0
    assert m.ObjVal == best_knapsack()
    m.dispose()


def test_solution_from_a_node_becomes_the_incumbent(knapsack):
    xs = knapsack.getVars()
    greedy, weight = [], 0
    for w in WEIGHTS:
        take = weight + w <= CAPACITY
        greedy.append(1.0 if take else 0.0)
        weight += w if take else 0
    value = sum(c * g for c, g in zip(VALUES, greedy))
    got = {}

    def body(m, where):
        if where == CB.MIPNODE and "status" not in got:
            m.cbSetSolution(xs, greedy)
            got["status"] = m.cbUseSolution()
        elif where == CB.MIPSOL and "next" not in got and "status" in got:
            got["next"] = m.cbGet(CB.MIP_OBJBST)

    rec = Recorder(body)
    knapsack.optimize(rec)
    rec.check()
    assert got["status"] == (0, value)
    assert got["next"] >= value
    assert knapsack.ObjVal == best_knapsack()


def test_cuts_shape_the_result(knapsack):
    x = knapsack.getVars()
    statuses = []

    def body(m, where):
        raises(lambda: m.cbCut("x", "<", 1), TypeError)
        raises(lambda: m.cbCut(x[0], "<", "1"), TypeError)
        raises(lambda: m.cbCut(x[0] * x[1], "<", 1), TypeError)
        raises(lambda: m.cbCut(x[0], "x", 1), QuorvexError, QVX.Error.CB_INVALID_SUBMISSION)
        raises(lambda: m.cbCut(x[0], "", 1), IndexError)
        raises(lambda: m.cbCut([1.0], [0, 1], "<", 1), ValueError)  # fewer coefficients than indices
        raises(lambda: m.cbCut([1.0, 1.0], [0, 99], "<", 1), QuorvexError, QVX.Error.CB_INVALID_SUBMISSION)
        if where == CB.MIPNODE:
            # Not valid for the knapsack: as cuts they decide the answer.
            statuses.append(m.cbCut(x[0] + x[1] + x[2], "<=", 1))
            statuses.append(m.cbCut(x[3] + 1, "<", x[4] + 1))
            statuses.append(m.cbCut([1.0, 1.0], [5, 6], "<", 1))
        else:
            statuses.append(("elsewhere", m.cbCut(x[0], "<", 1)))

    rec = Recorder(body)
    knapsack.optimize(rec)
    rec.check()
    assert 0 in statuses and set(statuses) <= {0, ("elsewhere", 2)}
    assert knapsack.ObjVal == best_knapsack(lambda v: v[0] + v[1] + v[2] <= 1 and v[3] <= v[4] and v[5] + v[6] <= 1)


def test_lazy_constraints_reject_incumbents(knapsack):
    knapsack.setParam("MIP/EnableLazyConstr", 1)
    x = knapsack.getVars()

    def body(m, where):
        if where == CB.MIPSOL:
            s = m.cbGetSolution(x)
            if s[0] + s[1] + s[2] + s[3] > 2.5:
                assert m.cbCut(x[0] + x[1] + x[2] + x[3], "<", 2) == 0

    rec = Recorder(body)
    knapsack.optimize(rec)
    rec.check()
    sol = [v.X for v in x]
    assert sum(sol[:4]) <= 2 + 1e-6
    assert knapsack.ObjVal == best_knapsack(lambda v: sum(v[:4]) <= 2)


def test_branching_is_honoured(knapsack):
    xs = knapsack.getVars()
    log = {"asked": 0, "honoured": 0, "elsewhere": [], "pending": None}

    def body(m, where):
        if where != CB.MIPNODE:
            log["elsewhere"].append(m.cbBranch(xs[0], 0.5, 1))
            return
        lower, upper = m.cbGet(313, range(len(xs))), m.cbGet(314, range(len(xs)))
        if log["pending"] is not None and lower[log["pending"]] == upper[log["pending"]]:
            log["honoured"] += 1
        log["pending"] = None
        raises(lambda: m.cbBranch(len(xs), 0.5, 1), QuorvexError, QVX.Error.CB_INVALID_SUBMISSION)
        rel = m.cbGetNodeRel(xs)
        for j, (lo, up, r) in enumerate(zip(lower, upper, rel)):
            if lo < up and abs(r - round(r)) < 1e-9:  # integral already: Cbc itself would not branch here
                way = -1 if j % 2 else 1
                status = m.cbBranch(xs[j], 0.5, way) if j % 2 else m.cbBranch(j, 0.5, way)
                if status == 0:
                    log["asked"] += 1
                    log["pending"] = j
                break

    rec = Recorder(body)
    knapsack.optimize(rec)
    rec.check()
    assert log["asked"] > 0 and log["honoured"] > 0
    assert log["elsewhere"] and set(log["elsewhere"]) == {2}
    assert knapsack.ObjVal == best_knapsack()


def test_a_solve_with_a_callback_is_refused_inside_a_callback(p0033, knapsack):
    outcome = []

    def body(m, where):
        if where == CB.MIPSTART:
            with pytest.raises(RuntimeError, match="cannot start inside a callback"):
                knapsack.optimize(lambda model, w: None)
            knapsack.optimize()  # without a callback: no lock involved
            outcome.append(knapsack.ObjVal)

    rec = Recorder(body)
    p0033.optimize(rec)
    rec.check()
    assert outcome == [best_knapsack()]


def test_the_model_cannot_be_reentered_from_its_own_callback(p0033):
    refusals = []

    def body(m, where):
        if where == CB.MIPSTART and not refusals:
            for use in (m.optimize, m.dispose, m.ctypes.reload):
                with pytest.raises(QuorvexError, match="comes from its own callback") as error:
                    use()
                refusals.append(error.value.message)
            assert m.NumVars == 33  # reading stays allowed

    rec = Recorder(body)
    p0033.optimize(rec)
    rec.check()
    assert len(refusals) == 3 and "another thread" not in refusals[0]
    assert p0033.ObjVal == pytest.approx(3089)


def test_two_models_on_two_threads_never_overlap(quiet_env, tmp_path):
    models = [qp.read(str(TESTDATA / "miplib3" / "p0033.mps.gz"), quiet_env) for _ in range(2)]
    state = {"active": 0, "overlap": False, "calls": [0, 0]}

    def make(k):
        def body(m, where):
            state["active"] += 1
            state["overlap"] |= state["active"] > 1
            state["calls"][k] += 1
            assert m is models[k] and m.cbGet(CB.PRE_NUMVARS) == 33
            sum(range(2000))  # give the other thread a chance to interleave
            state["active"] -= 1
        return Recorder(body)

    recorders = [make(0), make(1)]
    threads = [threading.Thread(target=models[k].optimize, args=(recorders[k],)) for k in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for r in recorders:
        r.check()
    assert not state["overlap"] and all(state["calls"])
    assert [m.ObjVal for m in models] == pytest.approx([3089, 3089])


def test_solving_with_a_callback_leaks_nothing(tmp_path, quiet_env):
    path = tmp_path / "small.lp"
    path.write_text("Maximize\n obj: 17 x0 + 20 x1 + 30 x2\nSubject To\n cap: 10 x0 + 13 x1 + 23 x2 <= 30\n"
                    "Binaries\n x0 x1 x2\nEnd\n")
    m = qp.read(str(path), quiet_env)
    xs = m.getVars()

    def body(model, where):
        model.cbGet(CB.MIP_OBJBST)
        model.cbGetSolution(xs)
        if where == CB.MIPNODE:
            model.cbCut(xs[0] + xs[1], "<", 2)
            model.cbSetSolution(xs[0], 1.0)

    def growth(rounds=1000):
        gc.collect()
        before = sys.getallocatedblocks()
        for _ in range(rounds):
            m.optimize(body)
        gc.collect()
        return sys.getallocatedblocks() - before

    # Caches and free lists fill in uneven steps; a leak of even one block per solve shows in every window.
    windows = [growth() for _ in range(4)]
    assert min(windows) < 50, windows


def test_iis_and_continuous_solves_call_no_callback(tmp_path, quiet_env):
    path = tmp_path / "infeasible.lp"
    path.write_text("Minimize\n obj: x + y\nSubject To\n a: x + y >= 3\n b: x + y <= 1\n c: x - y <= 5\nEnd\n")
    m = qp.read(str(path), quiet_env)
    calls = []
    m.computeIIS(lambda model, where: calls.append(where))
    assert [c.IISConstr for c in m.getConstrs()] == [1, 1, 0]
    m.optimize(lambda model, where: calls.append(where))
    assert m.Status == QVX.Status.INFEASIBLE and calls == []


def test_staging_covers_the_auxiliary_columns(tmp_path, quiet_env):
    # An unbounded semi-continuous x is modelled with one auxiliary column: 4 presolved columns for 3 variables.
    path = tmp_path / "semi.lp"
    path.write_text("Minimize\n obj: x + 2 y + z\nSubject To\n c: x + y + z >= 7.5\nBounds\n 2 <= x <= 1e12\n"
                    " 0 <= y <= 10\n z <= 3\nSemi-continuous\n x\nGeneral\n z\nEnd\n")
    m = qp.read(str(path), quiet_env)
    seen = []

    def body(model, where):
        presolved = model.cbGet(CB.PRE_NUMVARS)
        model.cbSetSolution(presolved - 1, 0.0)  # the auxiliary column: x away from zero
        seen.append((presolved, model.cbUseSolution()))
        raises(lambda: model.cbSetSolution(presolved, 0.0), IndexError)

    rec = Recorder(body)
    m.optimize(rec)
    rec.check()
    assert seen[0] == (4, (0, 7.5))
    assert m.ObjVal == pytest.approx(7.5)


# Routing with lazy rows: TSP with subtour rows and capacitated vehicle routing with rounded capacity rows, sent
# only from MIPSOL, with every search feature at its default. The reference solves the same model without a
# callback, adding the rows its optimum violates as ordinary constraints until it violates none: exact, and
# independent of the callback machinery.
def routing_instance(customers, seed):
    rng = np.random.default_rng(seed)
    points = rng.integers(0, 100, size=(customers + 1, 2))
    demand = [0] + [int(v) for v in rng.integers(1, 10, size=customers)]
    capacity = max(max(demand), int(0.35 * sum(demand)))
    edges = list(itertools.combinations(range(customers + 1), 2))
    cost = [round(float(np.hypot(*(points[i] - points[j]))), 1) for i, j in edges]
    return edges, cost, demand, capacity


def components(nodes, edges, x):
    parent = {v: v for v in nodes}

    def root(v):
        while parent[v] != v:
            parent[v] = parent[parent[v]]
            v = parent[v]
        return v

    for (i, j), value in zip(edges, x):
        if value > 0.5 and i in parent and j in parent:
            parent[root(i)] = root(j)
    groups = {}
    for v in nodes:
        groups.setdefault(root(v), []).append(v)
    return list(groups.values())


def violated_rows(kind, edges, demand, capacity, x):
    """The rows x violates, as (edge indices of the cut, right-hand side): subtours for a tour, and sets of
    customers whose routes are cut off from the depot or carry more than one vehicle holds."""
    n = len(demand)
    nodes = list(range(n)) if kind == "tsp" else list(range(1, n))
    groups = components(nodes, edges, x)
    if kind == "tsp" and len(groups) == 1:
        return []
    rows = []
    for group in groups:
        inside = set(group)
        cut = [k for k, (i, j) in enumerate(edges) if (i in inside) != (j in inside)]
        need = 2 if kind == "tsp" else 2 * -(-sum(demand[v] for v in group) // capacity)
        if sum(x[k] for k in cut) < need - 0.5:
            rows.append((cut, need))
    return rows


def routing_model(kind, edges, cost, demand, env):
    m = qp.Model(env=env)
    # A vehicle may serve a single customer, going there and back on the same edge.
    x = [m.addVar(obj=c, vtype=QVX.INTEGER if kind == "vrp" and i == 0 else QVX.BINARY,
                  ub=2 if kind == "vrp" and i == 0 else 1) for (i, j), c in zip(edges, cost)]
    for v in range(0 if kind == "tsp" else 1, len(demand)):
        m.addConstr(qp.quicksum(x[k] for k, e in enumerate(edges) if v in e) == 2)
    return m, x


def routing_reference(kind, edges, cost, demand, capacity, env):
    m, x = routing_model(kind, edges, cost, demand, env)
    while True:
        m.optimize()
        rows = violated_rows(kind, edges, demand, capacity, [v.X for v in x])
        if not rows:
            return m.ObjVal
        for cut, need in rows:
            m.addConstr(qp.quicksum(x[k] for k in cut) >= need)


ROUTING = [("tsp", n, seed) for n in (10, 15, 20, 25) for seed in range(4)] + \
          [("vrp", n, seed) for n, seed in [(10, 0), (10, 1), (10, 2), (12, 0), (12, 1), (14, 1), (14, 2), (16, 0),
                                            (18, 1), (22, 1)]]


@pytest.mark.parametrize("kind,size,seed", ROUTING)
def test_lazy_rows_hold_for_every_reported_solution(quiet_env, kind, size, seed):
    edges, cost, demand, capacity = routing_instance(size, seed)
    if kind == "tsp":
        demand = [0] * size  # a tour through `size` cities
    m, x = routing_model(kind, edges, cost, demand, quiet_env)
    m.setParam("MIP/EnableLazyConstr", 1)
    sent, counts = [], []

    def body(model, where):
        if where != CB.MIPSOL:
            return
        # The candidate shown counts as found only once the lazy rows have let it through, so the count never falls.
        counts.append(model.cbGet(CB.MIP_SOLCNT))
        for cut, need in violated_rows(kind, edges, demand, capacity, model.cbGetSolution(x)):
            assert model.cbCut(qp.quicksum(x[k] for k in cut), ">", need) == 0
            sent.append((cut, need))

    rec = Recorder(body)
    m.optimize(rec)
    rec.check()
    assert m.Status == QVX.OPTIMAL
    assert counts == sorted(counts)
    for k in range(m.SolCount):
        m.setParam("MIP/SolutionNumber", k)
        xn = [v.Xn for v in x]
        assert all(sum(xn[e] for e in cut) >= need - 1e-6 for cut, need in sent)
        assert not violated_rows(kind, edges, demand, capacity, xn)
    assert m.ObjVal == pytest.approx(routing_reference(kind, edges, cost, demand, capacity, quiet_env), abs=1e-6)


def test_lazy_rows_enter_the_node_relaxations(quiet_env):
    # Rows sent at MIPSOL cut fractional node solutions too, so the bound rises with them: routing to 20
    # customers is proved optimal in a few hundred nodes (over 50,000 when the rows only turned candidates away).
    edges, cost, demand, capacity = routing_instance(20, 1)
    m, x = routing_model("vrp", edges, cost, demand, quiet_env)
    m.setParam("MIP/EnableLazyConstr", 1)
    m.setParam("MIP/MaxNodes", 5000)

    def body(model, where):
        if where == CB.MIPSOL:
            for cut, need in violated_rows("vrp", edges, demand, capacity, model.cbGetSolution(x)):
                model.cbCut(qp.quicksum(x[k] for k in cut), ">", need)

    rec = Recorder(body)
    m.optimize(rec)
    rec.check()
    assert m.Status == QVX.OPTIMAL
    assert m.ObjVal == pytest.approx(routing_reference("vrp", edges, cost, demand, capacity, quiet_env), abs=1e-6)


@pytest.mark.parametrize("lazy", [0, 1])
def test_solution_count_covers_the_incumbent_reported(knapsack, lazy):
    # A solution submitted at MIPSTART, then the incumbents the search finds: wherever MIP_OBJBST reports an
    # incumbent, MIP_SOLCNT has counted it (with lazy rows the start waits to be shown at MIPSOL, and counts once
    # they let it through).
    knapsack.setParam("MIP/EnableLazyConstr", lazy)
    xs = knapsack.getVars()
    seen = []

    def body(m, where):
        if where == CB.MIPSTART:
            assert m.cbGet(CB.MIP_SOLCNT) == 0
            m.cbSetSolution(xs, [1.0] + [0.0] * (len(xs) - 1))
            assert m.cbUseSolution() == (0, VALUES[0])
        elif where in (CB.MIPSOL, CB.MIPNODE):
            seen.append((where, m.cbGet(CB.MIP_OBJBST), m.cbGet(CB.MIP_SOLCNT)))

    rec = Recorder(body)
    knapsack.optimize(rec)
    rec.check()
    assert CB.MIPSOL in {w for w, _, _ in seen}
    for where, best, count in seen:
        assert count >= 1 or best == -QVX.INFINITY, (where, best)
    assert any(count >= 1 for _, _, count in seen)
    counts = [c for w, _, c in seen if w == CB.MIPSOL]
    assert counts == sorted(counts)
    assert knapsack.ObjVal == best_knapsack()


def bin_packing(env, n=16, seed=1):
    """Solved by HiGHS in milliseconds and by Cbc under callbacks in a search of thousands of nodes, so in the
    race of the two engines HiGHS's answer nearly always ends the search."""
    rnd = random.Random(seed)
    w = [rnd.randint(10, 60) for _ in range(n)]
    m = qp.Model(env=env)
    y = m.addVars(n, vtype="B")
    x = m.addVars(n, n, vtype="B")
    m.setObjective(qp.quicksum(y[b] for b in range(n)))
    m.addConstrs(qp.quicksum(x[i, b] for b in range(n)) == 1 for i in range(n))
    m.addConstrs(qp.quicksum(w[i] * x[i, b] for i in range(n)) <= 100 * y[b] for b in range(n))
    return m, y


@pytest.mark.parametrize("threads", [1, 0])
def test_the_answer_reported_was_shown_at_mipsol(quiet_env, threads):
    m, _ = bin_packing(quiet_env)
    m.setParam("NumThreads", threads)
    shown = []

    def body(model, where):
        if where == CB.MIPSOL:
            shown.append((model.cbGet(CB.MIP_OBJBST), model.cbGet(CB.MIP_OBJBND)))

    rec = Recorder(body)
    m.optimize(rec)
    rec.check()
    assert m.Status == QVX.Status.OPTIMAL and m.ObjVal == 6
    assert rec.wheres.count(CB.MIPSTART) == 1 and CB.MIPNODE in rec.wheres
    best, bound = shown[-1]
    assert best == 6 and bound <= 6 + 1e-9


@pytest.mark.parametrize("threads", [1, 0], ids=["cbc", "race"])
def test_terminate_at_the_last_mipsol_interrupts_the_solve(quiet_env, threads):
    # The first node takes long enough for HiGHS to finish, so in the race its answer ends the search and is shown
    # at MIPSOL as the solve's last step: a terminate() there once went unheard, and optimize() returned.
    m, _ = bin_packing(quiet_env)
    m.setParam("NumThreads", threads)
    shown = []

    def body(model, where):
        if where == CB.MIPNODE and CB.MIPNODE not in rec.wheres[:-1]:
            time.sleep(0.2)
        elif where == CB.MIPSOL:
            shown.append(model.cbGet(CB.MIP_OBJBST))
            model.terminate()

    rec = Recorder(body)
    raises(lambda: m.optimize(rec), QuorvexError, QVX.Error.ABORT_INTERRUPTED)
    rec.check()
    assert rec.wheres[-1] == CB.MIPSOL and len(shown) == 1
    assert m.SolCount >= 1 and m.ObjVal == shown[0]  # the answer as it stood at the stop


def test_a_cut_binds_the_solve_to_the_search_that_took_it(quiet_env, tmp_path):
    # A valid cut at the first node: HiGHS, which never saw it, no longer ends the solve however soon it finishes
    # (on this model it finishes long before Cbc's search).
    m, y = bin_packing(quiet_env)
    log = tmp_path / "solve.log"
    m.setParam("OutputFlag", 1)
    m.setParam("LogToConsole", 0)
    m.setParam("LogFile", str(log))
    statuses = []

    def body(model, where):
        if where == CB.MIPNODE and not statuses:
            statuses.append(model.cbCut(qp.quicksum(y.values()), ">", 4))

    rec = Recorder(body)
    m.optimize(rec)
    rec.check()
    assert statuses == [0]
    assert m.Status == QVX.Status.OPTIMAL and m.ObjVal == 6
    assert "HiGHS finished first" not in log.read_text()

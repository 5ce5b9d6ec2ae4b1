import random
import sys

import pytest

from quorvexpy import QVX, GenConstr, Model, QConstr, QuadExpr, QuorvexError, SOS, quicksum


@pytest.fixture
def xyb(m):
    return m.addVar(name="x"), m.addVar(name="y"), m.addVar(vtype=QVX.BINARY, name="b")


def qrow(m, qc):
    expr = m.getQCRow(qc)
    quad = {}
    for i in range(expr.size()):
        key = tuple(sorted((expr.getVar1(i).index, expr.getVar2(i).index)))
        quad[key] = quad.get(key, 0.0) + expr.getCoeff(i)
    lin = expr.getLinExpr()
    linear = sorted((lin.getVar(i).index, lin.getCoeff(i)) for i in range(lin.size()))
    return quad, linear, qc.QCLHS, qc.QCRHS


def sides(sense, rhs):
    return {b"<": (-1e20, rhs), b">": (rhs, 1e20), b"=": (rhs, rhs)}[sense]


def rows_in_step(m):
    n = m.NumConstrs
    return all(len(h) == n for h in (m.getConstrs(), m.getQConstrs(), m.getPsdConstrs()))


@pytest.mark.parametrize("make, quad, linear, sense, rhs", [
    (lambda x, y: x * x + 2 * x * y + 3 <= 10, {(0, 0): 1.0, (0, 1): 2.0}, [], b"<", 7.0),
    (lambda x, y: x * y + 2 * (y * x) + x + x >= 1, {(0, 1): 3.0}, [(0, 2.0)], b">", 1.0),
    (lambda x, y: y * y + x * x == 4, {(0, 0): 1.0, (1, 1): 1.0}, [], b"=", 4.0),
    (lambda x, y: x * x <= y + 2, {(0, 0): 1.0}, [(1, -1.0)], b"<", 2.0),
])
def test_quadratic_rows(m, xyb, make, quad, linear, sense, rhs):
    qc = m.addConstr(make(*xyb[:2]), "q")
    assert type(qc) is QConstr and qc.index == 0 and qc.QCName == "q"
    assert qrow(m, qc) == (quad, linear, *sides(sense, rhs))
    assert rows_in_step(m) and m.getConstrs()[0].index == 0


def test_quadratic_rows_share_the_row_index_space(m, xyb):
    x, y, _ = xyb
    m.addConstr(x <= 1)
    qc = m.addQConstr(x * x, "<", 4)
    assert qc.index == 1 and m.getQConstrs()[1] is qc and rows_in_step(m)
    assert m.addConstr(y <= 1).index == 2


@pytest.mark.parametrize("sense, expected", [("<", b"<"), (">", b">"), ("=", b"=")])
def test_add_qconstr_senses(m, xyb, sense, expected):
    x = xyb[0]
    qc = m.addQConstr(x * x, sense, 4, "c")
    assert qrow(m, qc) == ({(0, 0): 1.0}, [], *sides(expected, 4.0)) and qc.QCName == "c"


def test_add_qconstr_with_a_comparison_goes_through_add_constr(m, xyb):
    x, y, _ = xyb
    qc = m.addQConstr(x * x + y <= 3, None, None)
    assert qrow(m, qc) == ({(0, 0): 1.0}, [(1, 1.0)], -1e20, 3.0)
    assert m.addQConstr(x * x <= 1, None, None, None).QCName == ""


@pytest.mark.parametrize("call, error, message", [
    (lambda m, x, y: m.addQConstr(x * x, "<=", 4), ValueError, "Invalid sense '<='"),
    (lambda m, x, y: m.addQConstr(x + y, "<", 1), TypeError,
     "Cannot convert quorvexpy.LinExpr to quorvexpy.QuadExpr"),
    (lambda m, x, y: m.addQConstr(x * x <= 1), TypeError, None),
    (lambda m, x, y: m.addConstr(x * x == [1, 2]), ValueError, "internal error"),
    (lambda m, x, y: m.addQConstr(x * x, "<", 1, 5), TypeError, None),
])
def test_quadratic_refusals_add_nothing(m, xyb, call, error, message):
    with pytest.raises(error) as info:
        call(m, *xyb[:2])
    if message:
        assert str(info.value) == message
    assert m.NumConstrs == 0 and rows_in_step(m)


def test_sos_sets(m, xyb):
    x, y, z = xyb
    s = m.addSOS(QVX.SOS_TYPE1, [x, y, z])
    assert type(s) is SOS and s.index == 0 and m.getSOS(s) == (1, [x, y, z], [1.0, 2.0, 3.0])
    t = m.addSOS(QVX.SOS_TYPE2, [z, x], [5, 2])
    assert t.index == 1 and m.getSOS(t) == (2, [z, x], [5.0, 2.0])
    assert m.getSOSs() == [s, t] and m.NumSOS == 2 and m.NumConstrs == 0


@pytest.mark.parametrize("args, error, message", [
    (lambda x, y: (1, [x, y], [1]), ValueError, "wts doesn't have enough elements"),
    (lambda x, y: (1, [x, y], [1, 2, 3]), ValueError, "wts doesn't have enough elements"),
    (lambda x, y: (1, (x, y)), TypeError, "Argument 'vars' has incorrect type (expected list, got tuple)"),
    (lambda x, y: (1, [x, y], (1, 2)), TypeError, "Argument 'wts' has incorrect type (expected list, got tuple)"),
    (lambda x, y: (1, None), TypeError, None),
    (lambda x, y: (1, [x, 3]), AttributeError, None),
    (lambda x, y: (7, [x, y]), QuorvexError, None),
])
def test_sos_refusals_add_nothing(m, xyb, args, error, message):
    with pytest.raises(error) as info:
        m.addSOS(*args(*xyb[:2]))
    if message:
        assert str(info.value) == message
    assert m.NumSOS == 0 and m.getSOSs() == []


@pytest.mark.parametrize("args, expected", [
    (lambda b, x, y: (b, True, x + 2 * y + 1, "<", 5), (True, [(0, 1.0), (1, 2.0)], "<", 4.0)),
    (lambda b, x, y: (b, True, x + 2 * y + 1 <= 5), (True, [(0, 1.0), (1, 2.0)], "<", 4.0)),
    (lambda b, x, y: (b, False, x + y == 3), (False, [(0, 1.0), (1, 1.0)], "=", 3.0)),
    (lambda b, x, y: (b, True, x, ">=", 2), (True, [(0, 1.0)], ">", 2.0)),
    (lambda b, x, y: (b, True, 4, "<", 5), (True, [], "<", 1.0)),
])
def test_indicators(m, xyb, args, expected):
    x, y, b = xyb
    g = m.addGenConstrIndicator(*args(b, x, y))
    assert type(g) is GenConstr and g.index == 0
    var, value, lin, sense, rhs = m.getGenConstrIndicator(g)
    assert var is not None and var.index == b.index
    assert (value, sorted((lin.getVar(i).index, lin.getCoeff(i)) for i in range(lin.size())), sense, rhs) == expected
    assert m.NumGenConstrs == 1 and m.NumConstrs == 0


def test_indicator_through_add_constr(m, xyb):
    x, y, b = xyb
    g = m.addConstr((b == 1) >> (x + y <= 2), "ind")
    assert g.GenConstrName == "ind" and m.getGenConstrIndicator(g)[1:2] == (True,)
    h = m.addConstr((b == 0) >> (x >= 1))
    assert h.index == 1 and m.getGenConstrIndicator(h)[1] is False and m.getGenConstrIndicator(h)[3] == ">"
    assert m.getGenConstrs() == [g, h]


@pytest.mark.parametrize("call, error, message", [
    (lambda m, b, x: m.addGenConstrIndicator(b, 1, x, "<", 5), TypeError, "binval should be a boolean value"),
    (lambda m, b, x: m.addGenConstrIndicator(b, True, x, "<", "5"), TypeError, "rhs should be a numeric value"),
    (lambda m, b, x: m.addGenConstrIndicator(b, True, x * x, "<", 5), TypeError, "Expect a LinExpr"),
    (lambda m, b, x: m.addGenConstrIndicator(b, True, x * x <= 5), TypeError,
     "indicator constraints can only be in linear form"),
    (lambda m, b, x: m.addGenConstrIndicator(b, True, x <= 5, "<"), ValueError,
     "both 'sense' and 'rhs' should be None if lhs is TempConstr"),
    (lambda m, b, x: m.addGenConstrIndicator(b, True, x + 0 == [1, 2]), ValueError, None),
    (lambda m, b, x: m.addGenConstrIndicator(x + 0, True, x, "<", 1), TypeError,
     "Argument 'binvar' has incorrect type (expected quorvexpy.Var, got quorvexpy.LinExpr)"),
    (lambda m, b, x: m.addGenConstrIndicator(None, True, x, "<", 1), AttributeError, None),
    (lambda m, b, x: m.addGenConstrIndicator(b, True, x, "", 1), IndexError, None),
    (lambda m, b, x: m.addGenConstrIndicator(b, True, x, "<", 1, None), TypeError, None),
    (lambda m, b, x: m.addConstr((b == 1) >> (x == 2)), ValueError, None),
    (lambda m, b, x: m.addConstr((x == 1) >> (x <= 2)), ValueError, None),
])
def test_indicator_refusals_add_nothing(m, xyb, call, error, message):
    x, _, b = xyb
    with pytest.raises(error) as info:
        call(m, b, x)
    if message:
        assert str(info.value) == message
    assert m.NumGenConstrs == 0 and m.getGenConstrs() == []


def test_knapsack_mip_with_sos_and_indicator(m):
    values, weights = [10, 13, 7, 8], [5, 6, 3, 4]
    pick = [m.addVar(vtype=QVX.BINARY) for _ in values]
    m.addConstr(sum(w * p for w, p in zip(weights, pick)) <= 10)
    m.setObjective(sum(v * p for v, p in zip(values, pick)), QVX.MAXIMIZE)
    m.optimize()
    assert m.ObjVal == pytest.approx(21.0)
    # Items 1 and 3 exclude each other; picking item 2 costs a penalty variable of at least 2.
    m.addSOS(QVX.SOS_TYPE1, [pick[1], pick[3]])
    s = m.addVar(ub=5)
    m.addConstr((pick[2] == 1) >> (s >= 2))
    m.setObjective(sum(v * p for v, p in zip(values, pick)) - 0.5 * s)
    m.optimize()
    assert m.ObjVal == pytest.approx(19.0) and s.X == pytest.approx(2.0)
    assert [round(p.X) for p in pick] == [0, 1, 1, 0]


def test_quadratic_rows_hold_no_stray_references(m, xyb):
    x, y, _ = xyb
    expr, name = x * x + x * y + y, "q"
    before = [sys.getrefcount(o) for o in (expr, name)]
    for _ in range(200):
        m.addConstr(expr <= 3, name)
        m.addQConstr(expr, ">", 1, name)
    assert [sys.getrefcount(o) for o in (expr, name)] == before


@pytest.mark.parametrize("refusal", [
    lambda m, x, b: m.addQConstr(x * x, "<=", 4),
    lambda m, x, b: m.addConstr(x * x == [1, 2]),
    lambda m, x, b: m.addSOS(1, [x], [1, 2]),
    lambda m, x, b: m.addGenConstrIndicator(b, True, x, "<", "5"),
    lambda m, x, b: m.addConstr((b == 1) >> (x == 2)),
])
def test_refusals_do_not_leak(m, xyb, assert_no_leak, refusal):
    x, _, b = xyb

    def refused():
        try:
            refusal(m, x, b)
        except (TypeError, ValueError):
            pass

    assert_no_leak(refused)


def test_matrix_quadratic_rows_names_and_bounds(m):
    x = m.addMVar((2, 2))
    q = m.addConstr(x * x <= 1, "q")
    assert q.shape == (2, 2)
    assert [h.QCName for row in q.tolist() for h in row] == ["q[0, 0]", "q[0, 1]", "q[1, 0]", "q[1, 1]"]
    assert [h.QCRHS for row in q.tolist() for h in row] == [1.0] * 4
    assert [h.QCName for h in m.addConstr(x[0] * x[0] >= 2, "").tolist()] == ["", ""]
    assert rows_in_step(m) and m.NumConstrs == 6


@pytest.mark.parametrize("suffix", [".mps", ".lp"])
def test_built_mip_round_trips_through_a_file(m, tmp_path, suffix):
    import quorvexpy

    values, weights = [10, 13, 7, 8], [5, 6, 3, 4]
    pick = m.addVars(4, vtype=QVX.BINARY, name="pick")
    s = m.addVar(ub=5, name="s")
    m.addConstr(pick.prod(dict(enumerate(weights))) <= 10, "cap")
    m.addSOS(QVX.SOS_TYPE1, [pick[1], pick[3]])
    m.addConstr((pick[2] == 1) >> (s >= 2), "ind")
    m.setObjective(pick.prod(dict(enumerate(values))) - 0.5 * s, QVX.MAXIMIZE)
    m.optimize()
    path = str(tmp_path / ("knapsack" + suffix))
    m.write(path)
    copy = quorvexpy.read(path)
    copy.optimize()
    assert (copy.NumVars, copy.NumConstrs, copy.NumSOS, copy.NumGenConstrs) == (5, 1, 1, 1)
    assert copy.ObjVal == pytest.approx(m.ObjVal) == pytest.approx(19.0)


def network_design(m, hubs, seed, indicators):
    """Sources ship to customers through hubs; arcs and hubs have fixed costs. Flows carry no declared upper
    bound: only the supply, demand and hub capacity rows bound them."""
    rng = random.Random(seed)
    customers = 2 * hubs
    demand = [rng.randint(5, 30) for _ in range(customers)]
    supply = [rng.randint(sum(demand) // hubs, 2 * sum(demand) // hubs) for _ in range(hubs)]
    capacity = [rng.randint(sum(demand) // 3, sum(demand) // 2) for _ in range(hubs)]
    arcs = [("in", s, h) for s in range(hubs) for h in range(hubs)] + \
           [("out", h, t) for h in range(hubs) for t in range(customers)]
    x = {a: m.addVar(obj=rng.randint(1, 9)) for a in arcs}
    y = {a: m.addVar(vtype=QVX.BINARY, obj=rng.randint(10, 80)) for a in arcs}
    z = [m.addVar(vtype=QVX.BINARY, obj=rng.randint(100, 300)) for _ in range(hubs)]
    for s in range(hubs):
        m.addConstr(quicksum(x["in", s, h] for h in range(hubs)) <= supply[s])
    for t in range(customers):
        m.addConstr(quicksum(x["out", h, t] for h in range(hubs)) == demand[t])
    for h in range(hubs):
        inflow = quicksum(x["in", s, h] for s in range(hubs))
        m.addConstr(inflow == quicksum(x["out", h, t] for t in range(customers)))
        if indicators:
            m.addConstr(inflow <= capacity[h])
            m.addGenConstrIndicator(z[h], False, inflow, "<", 0.0)
        else:
            m.addConstr(inflow <= capacity[h] * z[h])
    for a in arcs:
        bound = min(supply[a[1]], capacity[a[2]]) if a[0] == "in" else demand[a[2]]
        if indicators:
            m.addGenConstrIndicator(y[a], False, x[a], "<", 0.0)
        else:
            m.addConstr(x[a] <= bound * y[a])


@pytest.mark.parametrize("hubs,seed", [(3, 0), (3, 1), (4, 0), (4, 1)])
def test_indicators_are_as_strong_as_big_m_rows(m, hubs, seed):
    # The M comes from what the rows imply; with the SOS1 form the relaxation knows nothing of the fixed costs
    # and the search needs thousands of nodes where the big-M model needs a few.
    big_m = Model()
    network_design(big_m, hubs, seed, indicators=False)
    network_design(m, hubs, seed, indicators=True)
    for model in (big_m, m):
        model.setParam("OutputFlag", 0)
        model.setParam("MIP/MaxNodes", 300)
        model.optimize()
    assert big_m.Status == QVX.OPTIMAL
    assert m.Status == QVX.OPTIMAL
    assert m.ObjVal == pytest.approx(big_m.ObjVal, rel=1e-7)

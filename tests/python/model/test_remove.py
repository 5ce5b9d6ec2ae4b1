import numpy as np
import pytest

import quorvexpy as qp
from quorvexpy import QuorvexError
from test_queries import CBF
from text_models import read_model

LP = """\
Minimize
 obj: x0 + 2 x1 + 3 x2 + 4 x3 + 5 x4
Subject To
 c0: x0 + x1 >= 1
 c1: x1 + x2 >= 1
 c2: x2 + x3 + [ x2 ^ 2 ] <= 4
 c3: x3 + x4 >= 1
 g0: b = 1 -> x0 + x4 <= 1
 g1: b = 0 -> x1 + x3 >= 1
 g2: b = 1 -> x2 <= 0.5
Binaries
 b
SOS
 s0: S1 :: x0:1 x1:2
 s1: S1 :: x2:1 x3:2
 s2: S2 :: x3:1 x4:2 x0:3
End
"""

@pytest.fixture
def model(tmp_path):
    model = read_model(tmp_path, "remove.lp", LP)
    yield model
    model.dispose()


def named(model):
    """Every handle of the model by name: variables, rows (as Constr), QConstr as q<row>, SOS and general constraints."""
    h = {v.VarName: v for v in model.getVars()}
    h |= {c.ConstrName: c for c in model.getConstrs()}
    h |= {f"q{i}": q for i, q in enumerate(model.getQConstrs())}
    h |= {f"p{i}": p for i, p in enumerate(model.getPsdConstrs())}
    h |= {f"s{i}": s for i, s in enumerate(model.getSOSs())}
    h |= {g.GenConstrName: g for g in model.getGenConstrs()}
    return h


LISTS = ["getVars", "getConstrs", "getQConstrs", "getPsdConstrs", "getSOSs", "getGenConstrs"]


def assert_in_step(model):
    """Every list holds its handles at their index, and the library counts agree."""
    for getter in LISTS:
        assert [h.index for h in getattr(model, getter)()] == list(range(len(getattr(model, getter)())))
    assert len(model.getVars()) == model.NumVars
    assert len(model.getConstrs()) == len(model.getQConstrs()) == len(model.getPsdConstrs()) == model.NumConstrs
    assert len(model.getSOSs()) == model.NumSOS
    assert len(model.getGenConstrs()) == model.NumGenConstrs


def row_terms(model, row):
    expr = model.getRow(row)
    return sorted((expr.getVar(i).VarName, expr.getCoeff(i)) for i in range(expr.size()))


# --- renumbering -----------------------------------------------------------------------------------------------------

@pytest.mark.parametrize("items, removed, survivors", [
    (["x0"], {"x0": -1}, ["x1", "x2", "x3", "x4", "b"]),
    (["x2"], {"x2": -3}, ["x0", "x1", "x3", "x4", "b"]),
    (["x3", "x1", "x1"], {"x1": -2, "x3": -4}, ["x0", "x2", "x4", "b"]),
    (["c0"], {"c0": -1, "q0": -1, "p0": -1}, ["c1", "c2", "c3"]),
    (["q2"], {"c2": -3, "q2": -3, "p2": -3}, ["c0", "c1", "c3"]),
    (["s1"], {"s1": -2}, ["s0", "s2"]),
    (["g0", "g2"], {"g0": -1, "g2": -3}, ["g1"]),
])
def test_removal_marks_and_renumbers(model, items, removed, survivors):
    h = named(model)
    model.remove([h[name] for name in items])
    assert {name: h[name].index for name in removed} == removed
    kind = {"x": "getVars", "c": "getConstrs", "q": "getConstrs", "s": "getSOSs", "g": "getGenConstrs"}[items[0][0]]
    assert getattr(model, kind)() == [h[n] for n in survivors]
    assert_in_step(model)


def test_a_row_named_through_its_psd_constraint_handle_is_refused(model):
    h = named(model)
    with pytest.raises(TypeError, match="remove psd constraint temporary not support"):
        model.remove([h["c1"], h["q1"], h["p1"]])
    assert h["c1"].index == 1 and model.NumConstrs == 4


def test_example_of_three_removed_variables(model):
    x0, x1, x2, x3, x4, b = model.getVars()
    model.remove([x3, x1, x1])
    assert (x1.index, x3.index) == (-2, -4)
    assert model.getVars() == [x0, x2, x4, b]
    assert [v.index for v in (x0, x2, x4, b)] == [0, 1, 2, 3]


def test_rows_through_any_of_their_handles_are_deleted_once(model):
    h = named(model)
    model.remove([h["c1"], h["q1"], h["c1"]])
    assert model.NumConstrs == 3
    assert (h["c1"].index, h["q1"].index, h["p1"].index) == (-2, -2, -2)
    assert model.getQConstrs() == [h["q0"], h["q2"], h["q3"]]
    assert_in_step(model)


def test_survivors_still_address_their_objects(model):
    h = named(model)
    before = {name: row_terms(model, h[name]) for name in ("c0", "c2", "c3")}
    model.remove([h["c1"], h["s0"], h["g1"]])
    assert {name: row_terms(model, h[name]) for name in ("c0", "c2", "c3")} == before
    assert model.getQCRow(h["q2"]).size() == 1
    kind, members, weights = model.getSOS(h["s2"])
    assert [v.VarName for v in members] == ["x3", "x4", "x0"]
    var, value, expr, sense, rhs = model.getGenConstrIndicator(h["g2"])
    assert (var is h["b"], value, rhs) == (True, True, 0.5)
    assert_in_step(model)


def test_removing_variables_leaves_the_other_lists(model):
    rows, soss, gens = model.getConstrs(), model.getSOSs(), model.getGenConstrs()
    model.remove(model.getVars()[1])
    assert model.getConstrs() is rows and model.getSOSs() is soss and model.getGenConstrs() is gens
    assert row_terms(model, rows[1]) == [("x2", 1.0)]
    assert_in_step(model)


def test_mixed_nested_items_of_every_kind(model):
    h = named(model)
    td = qp.tupledict({(h["x0"],): h["x4"], (1,): [h["c3"], (h["s2"],)]})
    model.remove([td, iter([h["g1"]]), np.array([h["x2"]], dtype=object), {"k": {"n": h["q0"]}}])
    assert (h["x4"].index, h["x2"].index, h["x0"].index) == (-5, -3, 0)
    assert (h["c3"].index, h["c0"].index, h["s2"].index, h["g1"].index) == (-4, -1, -3, -2)
    assert [v.VarName for v in model.getVars()] == ["x0", "x1", "x3", "b"]
    assert [c.ConstrName for c in model.getConstrs()] == ["c1", "c2"]
    assert_in_step(model)


def test_removing_everything(model):
    # Variables go first: the indicator constraints' binary must be removed after them.
    model.remove([model.getSOSs(), model.getGenConstrs()])
    model.remove([model.getVars(), model.getConstrs()])
    assert_in_step(model)
    assert model.NumVars == model.NumConstrs == model.NumSOS == model.NumGenConstrs == 0
    assert model.getA().shape == (0, 0)


# --- handles after removal -------------------------------------------------------------------------------------------

def test_earlier_lists_keep_the_removed_handles(model):
    before = model.getVars()
    x1 = before[1]
    model.remove(x1)
    assert any(v is x1 for v in before) and x1.index == -2
    after = model.getVars()
    assert after is not before and not any(v is x1 for v in after)
    assert model.getVars() is after


@pytest.mark.parametrize("items", [[], (), {}, set()])
def test_empty_items_change_nothing(model, items):
    lists = [getattr(model, getter)() for getter in LISTS]
    model.remove(items)
    assert all(getattr(model, getter)() is old for getter, old in zip(LISTS, lists))


def test_removed_handles_are_skipped(model):
    x1 = model.getVars()[1]
    model.remove(x1)
    vars_after = model.getVars()
    model.remove([x1, x1])
    model.remove(items=x1)
    assert x1.index == -2 and model.NumVars == 5 and model.getVars() is vars_after


# --- refused items ---------------------------------------------------------------------------------------------------

class Scalar(float):
    pass


@pytest.mark.parametrize("bad, error, message", [
    (3, TypeError, "unsupported type: `int`"),
    ("x0", TypeError, "unsupported type: `str`"),
    (b"x0", TypeError, "unsupported type: `bytes`"),
    (2.5, TypeError, "unsupported type: `float`"),
    (np.float64(1.0), TypeError, "unsupported type: `float64`"),
    (None, TypeError, "not iterable"),
    (object(), TypeError, "not iterable"),
    (qp.PsdVar(), TypeError, "remove psd variable temporary not support"),
    (qp.PsdConstr(), TypeError, "remove psd constraint temporary not support"),
    (qp.Var(), QuorvexError, "belongs to another model"),
    (qp.MVar(), TypeError, "holds no array"),
    (qp.MConstr(), TypeError, "holds no array"),
    (qp.MQConstr(), TypeError, "holds no array"),
])
def test_refused_items_delete_nothing(model, bad, error, message):
    h = named(model)
    with pytest.raises(error, match=message):
        model.remove([h["x0"], h["c0"], [h["s0"], bad]])
    assert (h["x0"].index, h["c0"].index, h["s0"].index) == (0, 0, 0)
    assert (model.NumVars, model.NumConstrs, model.NumSOS) == (6, 4, 3)


def test_handles_of_another_model_are_refused(model, tmp_path):
    other = read_model(tmp_path, "other.lp", LP)
    foreign = other.getVars()[0]
    with pytest.raises(QuorvexError, match="belongs to another model"):
        model.remove([model.getVars()[1], foreign])
    assert model.NumVars == 6 and foreign.index == 0 and model.getVars()[0].index == 0


def test_a_list_holding_itself_raises(model):
    loop = [model.getVars()[0]]
    loop.append(loop)
    with pytest.raises(RecursionError):
        model.remove(loop)
    assert model.NumVars == 6


def test_semidefinite_handles_are_refused(tmp_path):
    model = read_model(tmp_path, "psd.cbf", CBF)
    with pytest.raises(TypeError, match="remove psd variable temporary not support"):
        model.remove([model.getVars(), model.getPsdVars()])
    assert model.NumVars == 1 and len(model.getPsdVars()) == 1


def test_disposed_model_raises(model):
    x0 = model.getVars()[0]
    model.dispose()
    with pytest.raises(QuorvexError, match="disposed"):
        model.remove(x0)
    assert x0.index == 0


# --- reference leaks -------------------------------------------------------------------------------------------------

def test_removal_leaves_nothing_behind(tmp_path, assert_no_leak):
    path = tmp_path / "leak.lp"
    path.write_text(LP)

    def read_and_remove():
        model = qp.read(str(path))
        h = named(model)
        model.remove([h["x1"], {"a": h["c2"]}, (h["s0"], h["g0"])])
        try:
            model.remove([h["x2"], 3])
        except TypeError:
            pass
        model.dispose()

    # Reading settles its own caches over the first few hundred models.
    for _ in range(300):
        read_and_remove()
    assert_no_leak(read_and_remove)


def test_solving_after_removal_uses_the_renumbered_handles():
    model = qp.Model()
    model.setParam("OutputFlag", 0)
    x = model.addVar(name="x")
    y = model.addVar(name="y")
    model.addConstr(x + 2 * y <= 4, name="c1")
    model.addConstr(3 * x + y <= 6, name="c2")
    c3 = model.addConstr(x <= 1, name="c3")
    model.setObjective(x + y, qp.QVX.MAXIMIZE)
    model.optimize()
    assert model.ObjVal == pytest.approx(2.5)
    model.remove(c3)
    model.optimize()
    assert (model.ObjVal, x.X, y.X) == pytest.approx((2.8, 1.6, 1.2))
    model.remove(x)
    model.optimize()
    assert y.index == 0 and y.X == pytest.approx(2.0) and model.ObjVal == pytest.approx(2.0)


def test_matrix_handles_remove_their_elements():
    model = qp.Model()
    mv = model.addMVar((2, 3), name="v")
    x = model.addVar(name="x")
    mc = model.addMConstr(np.ones((2, 3)), mv[0], "<", np.ones(2))
    row = model.addConstr(x <= 1)
    first_row = list(mv[0].tolist())
    model.remove([mv[0], x, mv[0]])
    assert [v.index for v in first_row] == [-1, -2, -3] and x.index == -7
    assert [v.VarName for v in model.getVars()] == ["v[1,0]", "v[1,1]", "v[1,2]"]
    model.remove(mc)
    assert model.getConstrs() == [row] and row.index == 0
    assert_in_step(model)

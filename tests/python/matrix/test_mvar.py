"""MVar: shape and indexing, wrapping, bulk attribute access through the attribute engine, sums, texts."""
import numpy as np
import pytest

import quorvexpy as qp
from text_models import read_model

# x0 .. x5 fixed at 1 .. 6 by their bounds, so a solve gives known values.
LP = ("Minimize\n obj: x0\nSubject To\n c0: x0 + x1 >= 0\nBounds\n"
      + "".join(f" x{i} = {i + 1}\n" for i in range(6)) + "End\n")


@pytest.fixture(scope="module")
def model(quiet_env, tmp_path_factory):
    model = read_model(tmp_path_factory.mktemp("expr"), "mvar.lp", LP, quiet_env)
    model.optimize()
    return model


@pytest.fixture
def x(model):
    """A fresh 2 x 3 MVar over x0 .. x5 with the bounds restored (tests write bounds)."""
    x = qp.MVar.fromlist(model.getVars()).reshape(2, 3)
    x.lb = np.arange(1.0, 7.0)
    x.ub = np.arange(1.0, 7.0)
    return x


def names(mvar):
    return [v.VarName for v in np.ravel(mvar.tolist())]


@pytest.mark.parametrize("key, shape, cells", [
    ((0, 1), (), ["x1"]),
    (0, (3,), ["x0", "x1", "x2"]),
    ((slice(None), 2), (2,), ["x2", "x5"]),
    ((Ellipsis, slice(None, None, -1)), (2, 3), ["x2", "x1", "x0", "x5", "x4", "x3"]),
    (np.array([[True, False, True], [False, True, False]]), (3,), ["x0", "x2", "x4"]),
    ((None, 1), (1, 3), ["x3", "x4", "x5"]),
])
def test_indexing_always_gives_an_mvar(x, key, shape, cells):
    sub = x[key]
    assert type(sub) is qp.MVar and sub.shape == shape and sub.ndim == len(shape)
    assert names(sub) == cells


def test_shape_members_and_reshaping(x, model):
    v = model.getVars()
    assert (x.shape, x.ndim, x.size) == ((2, 3), 2, 6)
    assert x.T.shape == (3, 2) and x.transpose().shape == (3, 2)
    assert names(x.T) == ["x0", "x3", "x1", "x4", "x2", "x5"]
    assert x.reshape(3, 2).shape == x.reshape((3, 2)).shape == x.reshape(-1, 2).shape == (3, 2)
    square = qp.MVar.fromlist(v[:4]).reshape(2, 2)
    assert square[1, 0].item() is v[2]
    assert square.diagonal().tolist() == [v[0], v[3]]
    assert qp.MVar.fromlist(v[:4]).reshape(2, 2, order="F")[1, 0].item() is v[1]
    assert qp.MVar.fromvar(v[0]).shape == (1,)
    with pytest.raises(ValueError):
        x.reshape(4, 4)
    with pytest.raises(ValueError):
        qp.MVar.fromlist(v).diagonal()


def test_views_share_cells_and_copy_does_not(x):
    view, duplicate = x.T, x.copy()
    assert view.tolist()[0][1] is x.tolist()[1][0]
    assert duplicate.tolist() == x.tolist()
    assert np.ravel(duplicate.tolist())[0] is np.ravel(x.tolist())[0]


def test_iteration_and_length(x):
    rows = list(x)
    assert [r.shape for r in rows] == [(3,), (3,)]
    assert list(x[0, 0]) == []
    with pytest.raises(TypeError):
        len(x)


def test_item(x, model):
    assert x[1, 2].item() is model.getVars()[5]
    assert qp.MVar.fromlist([[model.getVars()[0]]]).item() is model.getVars()[0]
    with pytest.raises(ValueError, match="^MVar contains more than 1 variable$"):
        x.item()
    with pytest.raises(ValueError):
        x[0:0].item()


def test_bulk_attribute_read_and_write(x):
    assert x.getAttr("LB").shape == (2, 3) and x.getAttr("LB").dtype == np.float64
    assert np.array_equal(x.getAttr("LB"), [[1, 2, 3], [4, 5, 6]])
    assert np.array_equal(x.lb, x.LB) and np.array_equal(x.Lb, x.getAttr("LB"))
    x.lb = 0
    assert np.array_equal(x.lb, np.zeros((2, 3)))
    x.lb = [1, 2, 3, 4, 5, 6]
    assert np.array_equal(x.lb, [[1, 2, 3], [4, 5, 6]])
    x.setAttr("LB", [[-1, -2, -3], [-4, -5, -6]])
    assert np.array_equal(x.LB, -np.arange(1, 7).reshape(2, 3))
    # A transposed view reads and writes its own cells in its own row-major order.
    x.T.setAttr("UB", [10, 40, 20, 50, 30, 60])
    assert np.array_equal(x.UB, [[10, 20, 30], [40, 50, 60]])
    assert np.array_equal(x.T.UB, [[10, 40], [20, 50], [30, 60]])
    assert x.VarName.tolist() == [["x0", "x1", "x2"], ["x3", "x4", "x5"]]


def test_solution_values(x, model):
    model.optimize()
    assert np.array_equal(x.reshape(3, 2).X, np.arange(1.0, 7.0).reshape(3, 2))


@pytest.mark.parametrize("action, error, message", [
    (lambda x: x.getAttr("NoSuchAttr"), AttributeError, "Attribute `NoSuchAttr` does not exist"),
    (lambda x: x.getAttr("RHS"), AttributeError, "Attribute `RHS` does not exist"),
    (lambda x: setattr(x, "shape", (1,)), AttributeError, "Attribute `shape` does not exist"),
    (lambda x: x.getAttr(b"LB"), TypeError, "Argument 'attrname' has incorrect type (expected str, got bytes)"),
    (lambda x: x.setAttr(1, 0), TypeError, "Argument 'attrname' has incorrect type (expected str, got int)"),
    (lambda x: x.setAttr("LB", [1, 2]), ValueError, None),
    (lambda x: qp.MVar.fromvar(3), TypeError,
     "Argument 'var' has incorrect type (expected quorvexpy.Var, got int)"),
    (lambda x: qp.MVar.fromlist([1.0, 2.0]).getAttr("LB"), TypeError,
     "Cannot convert numpy.float64 to quorvexpy.Var"),
    (lambda x: qp.MVar.fromlist([None]).lb, TypeError, "Cannot convert NoneType to quorvexpy.Var"),
    (lambda x: qp.MVar.fromvar(None).setAttr("LB", 0), TypeError, "Cannot convert NoneType to quorvexpy.Var"),
    (lambda x: qp.MVar().shape, TypeError, None),
    (lambda x: hash(x), TypeError, "unsupported operand type(s) for hash(): `MVar`"),
    (lambda x: x.copy(1), TypeError, None),
])
def test_failures(x, action, error, message):
    with pytest.raises(error) as caught:
        action(x)
    if message:
        assert str(caught.value) == message


def test_a_name_that_is_not_a_text_fails_in_the_attribute_engine_as_for_every_holder(x, model):
    """None passes the argument check and fails where the engine normalises the name, whoever reads or writes."""
    v = model.getVars()[0]
    reads = [lambda: x.getAttr(None), lambda: v.getAttr(None), lambda: model.getAttr(None, [v]),
             lambda: x.setAttr(None, 1.0), lambda: v.setAttr(None, 1.0)]
    messages = set()
    for read in reads:
        with pytest.raises(AttributeError) as caught:
            read()
        messages.add(str(caught.value))
    assert messages == {"'NoneType' object has no attribute 'replace'"}
    assert np.array_equal(x.LB, np.arange(1.0, 7.0).reshape(2, 3))


def test_handles_of_another_model_are_refused(x, quiet_env, tmp_path_factory):
    other = read_model(tmp_path_factory.mktemp("expr"), "other.lp", LP, quiet_env)
    mixed = qp.MVar.fromlist([x.tolist()[0][0], other.getVars()[1]])
    with pytest.raises(qp.QuorvexError):
        mixed.getAttr("LB")
    other.dispose()
    with pytest.raises(qp.QuorvexError):
        qp.MVar.fromlist(other.getVars()).lb


def test_empty_mvar_answers_every_name_without_the_engine(x):
    empty = x[0:0]
    assert empty.shape == (0, 3)
    for result in (empty.getAttr("LB"), empty.getAttr("NoSuchAttr"), empty.whatever):
        assert result.shape == (0,) and result.dtype == object
    assert empty.setAttr("NoSuchAttr", [1, 2]) is None
    empty.shape = 5


def test_special_names_are_not_solver_attributes(x):
    assert not hasattr(x, "__array_interface__")
    assert getattr(x, "__deepcopy__", None) is None
    assert x.__array_priority__ == 1000.0


def test_text(x):
    assert str(x) == "<MVar (2, 3)>\n" + str(np.array(x.tolist(), dtype=object))
    assert repr(x) == str(x)
    assert str(x[0, 0]).startswith("<MVar ()>\n")


def test_sum(x, model):
    model.optimize()
    total = x.sum()
    assert type(total) is qp.MLinExpr and total.shape == ()
    e = total.item()
    assert [e.getVar(i).VarName for i in range(e.size())] == ["x0", "x1", "x2", "x3", "x4", "x5"]
    assert [e.getCoeff(i) for i in range(e.size())] == [1.0] * 6 and e.getConstant() == 0.0
    assert total.getValue() == 21.0
    assert np.array_equal(x.sum(axis=0).getValue(), [5.0, 7.0, 9.0])
    assert np.array_equal(x.sum(1).getValue(), [6.0, 15.0])
    # A repeated variable stays two terms; one cell is numpy's own answer (the handle itself).
    v = model.getVars()
    assert qp.MVar.fromlist([v[0], v[0]]).sum().item().size() == 2
    assert qp.MVar.fromvar(v[0]).sum().item() is v[0]


def test_no_leaks(x, assert_no_leak):
    def use():
        x.getAttr("LB")
        x.lb = 1.0
        x[0, 1:].T.reshape(2, 1).item
        x.sum()
        x.sum(axis=0)
        str(x[1])
        try:
            x.getAttr("NoSuchAttr")
        except AttributeError:
            pass

    assert_no_leak(use, rounds=4000)


def cell_terms(cell):
    if isinstance(cell, qp.Var):
        return cell.VarName
    return [(cell.getCoeff(i), cell.getVar(i).VarName) for i in range(cell.size())], cell.getConstant()


@pytest.mark.parametrize("shape", [(6,), (2, 3), (3, 2), (1, 6), (6, 1), (1, 2, 3)])
def test_sums_along_each_axis_match_numpy_term_for_term(model, shape):
    x = qp.MVar.fromlist(model.getVars()).reshape(shape)
    cells = np.array(x.tolist(), dtype=object)
    for axis in [None, *range(-len(shape), len(shape))]:
        ours, numpys = x.sum(axis=axis), np.sum(cells, axis=axis)
        assert ours.shape == np.shape(numpys)
        ours_cells = [ours[index].item() for index in np.ndindex(ours.shape)]
        assert [cell_terms(c) for c in ours_cells] == [cell_terms(c) for c in np.ravel(np.array(numpys, dtype=object))]

"""MConstr and MQConstr: bulk attribute access over arrays of constraint handles, indexing, item, texts."""
import numpy as np
import pytest

import quorvexpy as qp
from text_models import read_model

LP = """Minimize
 obj: x0 + x1
Subject To
 c0: x0 + x1 <= 10
 c1: x0 - x1 <= 20
 q0: [ x0 ^ 2 + x1 ^ 2 ] <= 4
 q1: [ x0 * x1 ] <= 3
 q2: x0 + [ x1 ^ 2 ] <= 5
Bounds
 x0 = 1
 x1 = 1
End
"""


@pytest.fixture(scope="module")
def model(quiet_env, tmp_path_factory):
    return read_model(tmp_path_factory.mktemp("expr"), "mconstr.lp", LP, quiet_env)


@pytest.fixture
def rows(model):
    """The two linear rows, right-hand sides restored."""
    c = qp.MConstr._fromlist(model.getConstrs()[:2])
    c.rhs = [10, 20]
    return c


@pytest.fixture
def quads(model):
    """The three quadratic rows (every row has both handles; the first two rows are linear)."""
    return qp.MQConstr._fromlist(model.getQConstrs()[2:])


def test_linear_rows_read_and_write_in_one_call(rows):
    assert rows.getAttr("RHS").shape == (2,) and np.array_equal(rows.RHS, [10.0, 20.0])
    assert np.array_equal(rows.rhs, rows.getAttr("Rhs"))
    rows.rhs = [7.0, 8.0]
    assert np.array_equal(rows.RHS, [7.0, 8.0])
    rows.setAttr("RHS", 5.0)
    assert np.array_equal(rows.RHS, [5.0, 5.0])
    assert rows.ConstrName.tolist() == ["c0", "c1"]
    grid = qp.MConstr._fromlist([rows.tolist()])
    assert grid.shape == (1, 2) and grid.RHS.shape == (1, 2)


def test_quadratic_rows(quads):
    assert (quads.shape, quads.ndim, quads.size) == ((3,), 1, 3)
    assert np.array_equal(quads.QCRHS, [4.0, 3.0, 5.0])
    quads.qcrhs = [1.0, 2.0, 3.0]
    assert np.array_equal(quads.getAttr("QCRHS"), [1.0, 2.0, 3.0])
    quads.setAttr("QCRHS", [4.0, 3.0, 5.0])


@pytest.mark.parametrize("cls, label, message", [
    (qp.MConstr, "MConstr", "MConstr contains more than 1 constraint"),
    (qp.MQConstr, "MQConstr", "MQConstr contains more than 1 constraint"),
])
def test_shape_item_and_text(model, cls, label, message):
    handles = model.getConstrs()[:2] if cls is qp.MConstr else model.getQConstrs()[2:4]
    arr = cls._fromlist(handles)
    one = arr[0]
    assert type(one) is cls and one.shape == () and one.item() is handles[0]
    assert [type(r) for r in arr] == [cls, cls]
    assert arr.tolist() == handles
    with pytest.raises(ValueError, match=f"^{message}$"):
        arr.item()
    with pytest.raises(ValueError):
        arr[0:0].item()
    assert str(arr) == f"<{label} (2,)>\n" + str(np.array(handles, dtype=object))
    assert repr(arr) == str(arr)
    with pytest.raises(TypeError):
        arr + 1
    with pytest.raises(TypeError):
        len(arr)
    empty = arr[0:0]
    for result in (empty.getAttr("NoSuchAttr"), empty.anything):
        assert result.shape == (0,) and result.dtype == object
    assert empty.setAttr("NoSuchAttr", 1) is None


@pytest.mark.parametrize("make, name, error, message", [
    (lambda m: qp.MConstr._fromlist(m.getConstrs()[:2]), "QCRHS", AttributeError, "Attribute `QCRHS` does not exist"),
    (lambda m: qp.MQConstr._fromlist(m.getQConstrs()[2:]), "RHS", AttributeError, "Attribute `RHS` does not exist"),
    (lambda m: qp.MConstr._fromlist(m.getQConstrs()), "RHS", TypeError,
     "Cannot convert quorvexpy.QConstr to quorvexpy.Constr"),
    (lambda m: qp.MQConstr._fromlist(m.getConstrs()), "QCRHS", TypeError,
     "Cannot convert quorvexpy.Constr to quorvexpy.QConstr"),
    (lambda m: qp.MConstr._fromlist([None]), "RHS", TypeError, "Cannot convert NoneType to quorvexpy.Constr"),
    (lambda m: qp.MConstr(), "RHS", TypeError, None),
])
def test_failures(model, make, name, error, message):
    arr = make(model)
    for action in (lambda: arr.getAttr(name), lambda: getattr(arr, name), lambda: arr.setAttr(name, 1.0)):
        with pytest.raises(error) as caught:
            action()
        if message:
            assert str(caught.value) == message


def test_assigning_a_property_name_is_an_attribute_write(rows):
    with pytest.raises(AttributeError, match="^Attribute `size` does not exist$"):
        rows.size = 3
    with pytest.raises(TypeError, match="incorrect type"):
        rows.getAttr(1)


def test_no_leaks(rows, quads, assert_no_leak):
    def use():
        rows.RHS
        rows.rhs = [10, 20]
        quads[1:].QCRHS
        str(rows)

    assert_no_leak(use, rounds=4000)

import gc
import pickle

import pytest

import quorvexpy as qp
from expr_fixtures import binary, model, terms, xyz  # noqa: F401


def fields(t):
    """(lhs_, expr_ text, rhs_) read from the text form."""
    lines = str(t).split("\n")
    return lines[3], lines[6], lines[9]


def test_one_sided_forms(xyz):
    x, y, z = xyz
    assert fields(x <= 5) == ("None", "<LinExpr: x - 5.0>", "0")
    assert fields(x >= 5) == ("0", "<LinExpr: x - 5.0>", "None")
    assert fields(2 * x + 3 * y <= 4) == ("None", "<LinExpr: 2.0 * x + 3.0 * y - 4.0>", "0")


def test_new_range_keeps_the_expression_itself(xyz):
    x, y, z = xyz
    assert fields(qp.TempConstr.new(x, 1, 5)) == ("1", "<Var x>", "5")
    assert fields(qp.TempConstr.new(x, 5, 1)) == ("5", "<Var x>", "1")
    assert str(qp.TempConstr.new(None, 1, 2)) == "(\n  1\n) >> (\n  2\n)"  # expr_ None prints as an indicator
    e = x + 0
    t = e == [1, 5]
    e += y
    assert fields(t)[1] == "<LinExpr: x + y>"  # the range form aliases its expression


@pytest.mark.parametrize("lhs, rhs", [(1, "s"), ("s", 5), (1, None.__class__)])
def test_range_needs_numbers(xyz, lhs, rhs):
    with pytest.raises(TypeError, match="range constraint requires numeric values"):
        qp.TempConstr.new(xyz[0], lhs, rhs)


def test_both_bounds_none_fails_in_the_subtraction(xyz):
    with pytest.raises(TypeError, match="unsupported operand type\\(s\\) for -: `Var` and `NoneType`"):
        qp.TempConstr.new(xyz[0], None, None)


def test_bare_tempconstr_text():
    t = qp.TempConstr(1, 2, key=3)
    assert str(t) == "(\n  None\n) >> (\n  None\n)" and repr(t) == str(t)


@pytest.mark.parametrize("make, message", [
    (lambda x, y, b: x <= 5, "addRange"),
    (lambda x, y, b: 0 <= x, "addRange"),
    (lambda x, y, b: x + y >= 1, "addRange"),
    (lambda x, y, b: x + 1 == 3, "only == between two variables"),
    (lambda x, y, b: x == x + 0, "only == between two variables"),
    (lambda x, y, b: x * y == [1, 2], "only == between two variables"),
    (lambda x, y, b: (b == 1) >> (x <= 3), "only == between two variables"),
    (lambda x, y, b: qp.TempConstr(), "only == between two variables"),
])
def test_comparisons_have_no_truth_value(xyz, binary, make, message):
    x, y, z = xyz
    with pytest.raises(TypeError, match=message):
        bool(make(x, y, binary))


def test_a_chained_range_is_refused_not_cut_to_its_last_comparison(xyz):
    with pytest.raises(TypeError, match="addRange"):
        0 <= xyz[0] <= 5


def test_indicator_text(xyz, binary):
    x, y, z = xyz
    t = (binary == 1) >> (y + z <= 3)
    assert str(t).startswith("(\n  TempConstr:\n  lhs:\n  ----\n  0\n")
    assert "\n) >> (\n  TempConstr:" in str(t)


def test_shift_needs_tempconstr_operands(xyz):
    x = xyz[0]
    c = x <= 1
    for action in (lambda: 5 >> c, lambda: x >> c, lambda: c >> 5):
        with pytest.raises(TypeError):
            action()
    with pytest.raises(TypeError):
        c >> None  # new(None, c, None) subtracts c from None


def test_nested_indicator_text_indents_each_level(xyz, binary):
    x, y, z = xyz
    inner = (binary == 0) >> (x >= 1)
    outer = (binary == 1) >> inner
    body = str(outer).split("\n) >> (\n", 1)[1]
    assert body.startswith("  (\n    TempConstr:")


def test_pickles_only_over_plain_values():
    t = qp.TempConstr.new(None, 1, 2)
    with pytest.raises(TypeError):
        pickle.dumps(qp.TempConstr.new(qp.LinExpr(), 1, 2))
    del t


def test_comparisons_do_not_leak(xyz, binary, assert_no_leak):
    x, y, z = xyz

    def build():
        t = (binary == 1) >> (x + y <= 2)
        str(t)
        x == [1, 2]
        try:
            qp.TempConstr.new(x, 1, "a")
        except TypeError:
            pass

    assert_no_leak(build)


def test_listing_is_empty_and_new_is_static(xyz):
    assert dir(qp.TempConstr) == []
    t = qp.TempConstr()
    assert str(t.new(xyz[0], None, 1)).split("\n")[6] == "<LinExpr: x - 1.0>"


class Difference:
    """An operand whose difference is a list holding `held`: a comparison over it can close a cycle."""

    def __init__(self, held):
        self.held = held

    def __sub__(self, other):
        return self.held


class Marker:
    def __init__(self, freed):
        self.freed = freed

    def __del__(self):
        self.freed.append(True)


def test_comparisons_of_plain_operands_are_left_to_reference_counting(xyz, binary):
    x, y, z = xyz
    for t in [x + y <= 1, x == y, 2 * x >= y, x == [1, 5], (binary == 1) >> (x + y <= 2)]:
        assert not gc.is_tracked(t)
    assert gc.is_tracked(qp.TempConstr())


@pytest.mark.parametrize("make", [
    lambda held: qp.TempConstr.new(Difference(held), None, 0),
    lambda held: qp.TempConstr.new(None, qp.TempConstr.new(Difference(held), None, 0), qp.TempConstr()),
])
def test_cycles_through_comparisons_are_collected(make):
    freed = []
    held = [Marker(freed)]
    held.append(make(held))
    del held
    gc.collect()
    assert freed


def test_a_restored_state_is_the_collectors_again(xyz):
    freed = []
    held = [Marker(freed)]
    t = xyz[0] + xyz[1] <= 1
    t.__setstate__((held, 0, 0))
    held.append(t)
    del held, t
    gc.collect()
    assert freed

"""LinExpr.addTerms in its sequence form: the coefficients decide the length, the variables need only be indexable,
and the variable beside a zero coefficient is never read."""
import numpy as np
import pytest

import quorvexpy as qp


class Indexable:
    """Subscript only: no len(), no iteration."""

    def __init__(self, items):
        self.items = items
        self.read = []

    def __getitem__(self, i):
        self.read.append(i)
        return self.items[i]


@pytest.fixture
def xy(quiet_env):
    m = qp.Model(env=quiet_env)
    yield m.addVar(name="x"), m.addVar(name="y")
    m.dispose()


def terms(e):
    return [(e.getCoeff(i), e.getVar(i).VarName) for i in range(e.size())]


def test_variables_may_be_any_indexable(xy):
    x, y = xy
    e = qp.LinExpr()
    e.addTerms([1, np.uint8(2)], Indexable([x, y]))
    assert terms(e) == [(1.0, "x"), (2.0, "y")]
    seen = Indexable([x, y])
    e.addTerms(np.array([0.0, 3.0]), seen)
    assert seen.read == [1] and terms(e)[-1] == (3.0, "y")


def test_zero_coefficients_read_no_variable(xy):
    e = qp.LinExpr()
    e.addTerms([0, 0], None)
    e.addTerms((0.0, np.int8(0)), 5)
    assert e.size() == 0


def test_short_or_wrong_variables(xy):
    x, y = xy
    e = qp.LinExpr()
    with pytest.raises(IndexError):
        e.addTerms([1, 2, 3], Indexable([x, y]))
    with pytest.raises(TypeError):
        e.addTerms([1], None)
    for variables in (qp.MVar.fromlist([x, y]), [1.0, 2.0]):
        with pytest.raises(qp.QuorvexError, match="^Expect a list of var$"):
            qp.LinExpr().addTerms([1, 2], variables)

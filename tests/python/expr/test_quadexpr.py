import numpy as np
import pytest

import quorvexpy as qp
from expr_fixtures import model, quad_terms, solved, terms, xyz  # noqa: F401


def test_construction_forms(xyz):
    x, y, z = xyz
    empty = qp.QuadExpr()
    assert empty.size() == 0 and empty.getConstant() == 0.0 and str(empty) == "<QuadExpr: >"
    assert qp.QuadExpr(5).getConstant() == 5.0 and qp.QuadExpr(5).size() == 0
    assert terms(qp.QuadExpr(2 * x + 1).getLinExpr()) == [(2.0, "x")]
    q = x * y + z
    for copy in (qp.QuadExpr(q), q.copy()):
        assert quad_terms(copy) == quad_terms(q) and terms(copy.getLinExpr()) == terms(q.getLinExpr())
        copy.addTerms(1, x, x)
        copy += y
        assert q.size() == 1 and terms(q.getLinExpr()) == [(1.0, "z")]
    with pytest.raises(ValueError):
        qp.QuadExpr("abc")


def test_add_terms_scalar_form(xyz):
    x, y, z = xyz
    q = qp.QuadExpr()
    q.addTerms(0, x, y)
    q.addTerms(0, x, "not a var")
    assert q.size() == 0
    with pytest.raises(qp.QuorvexError, match="Expect a var"):
        q.addTerms(1, x, "not a var")
    with pytest.raises(qp.QuorvexError, match="Expect a var"):
        q.addTerms(1, "not a var", x)
    q.addTerms(2, y, x)
    q.addTerms(2, x, x)
    assert quad_terms(q) == [(2.0, "x", "y"), (2.0, "x", "x")]
    q.addTerms([1, 2], [x, y])
    assert q.size() == 2 and terms(q.getLinExpr()) == [(1.0, "x"), (2.0, "y")]


@pytest.mark.parametrize("seq", [list, tuple, np.array])
def test_add_terms_sequence_form_stores_the_elements_as_given(xyz, seq):
    x, y, z = xyz
    q = qp.QuadExpr()
    q.addTerms(seq([1, 2]), seq([x, y]), seq([y, x]))
    assert [(q.getCoeff(i), q.getVar1(i).VarName, q.getVar2(i).VarName) for i in range(2)] == [
        (1, "x", "y"), (2, "y", "x")]


def test_add_terms_sequence_form_keeps_the_lists_in_step(xyz):
    x, y, z = xyz
    q = qp.QuadExpr()
    with pytest.raises(TypeError, match="unsupport operation \\+=: `List` and `Var`"):
        q.addTerms([1], x, [y])
    with pytest.raises(TypeError, match="unsupport operation \\+=: `List` and `int`"):
        q.addTerms([1], [x], 5)
    with pytest.raises(ValueError, match="same length"):
        q.addTerms([1, 2], [x, y], [y])
    assert q.size() == 0
    q.addTerms([1], [x], [y])
    assert qp.quicksum([q]).size() == 1  # the engine reads all three Lists by the coefficient count


def test_remove(xyz):
    x, y, z = xyz
    q = x * y + y * z + 2 * x + z
    q.remove(0)
    assert quad_terms(q) == [(1.0, "y", "z")] and q.getLinExpr().size() == 2
    q.remove(99)
    q.remove(z)
    assert q.size() == 0 and terms(q.getLinExpr()) == [(2.0, "x")]
    q.remove(x)  # no quadratic match: the linear terms of x still go
    assert q.getLinExpr().size() == 0
    with pytest.raises(TypeError, match="Argument `item` should be an integer or Var"):
        q.remove(1.0)


def test_in_place_operators(xyz):
    x, y, z = xyz
    q = x * y + 1
    same = q
    q += 3
    q -= x
    q += 2 * y
    q += x * x
    assert q is same and q.getConstant() == 4.0
    assert terms(q.getLinExpr()) == [(-1.0, "x"), (2.0, "y")]
    assert quad_terms(q) == [(1.0, "x", "y"), (1.0, "x", "x")]
    q += q
    assert q.size() == 4 and q.getConstant() == 8.0
    q *= 0
    assert [c for c, *_ in quad_terms(q)] == [0.0] * 4
    with pytest.raises(TypeError, match="unsupport operation \\+=: `QuadExpr` and `str`"):
        q += "a"
    with pytest.raises(TypeError, match="unsupport operation \\*=: `QuadExpr` and `Var`"):
        q *= x


def test_a_refused_factor_leaves_the_expression_usable(m):
    x, y = m.addVar(name="x"), m.addVar(name="y")
    q = x * y + 2 * x + 1
    before = str(q)
    with pytest.raises(TypeError):
        q *= 1j
    assert str(q) == before
    m.setObjective(q)
    m.addConstr(q <= 10)
    assert m.getObjective().size() == 1 and m.NumQConstrs == 1


def test_add_and_linear_part_identity(xyz):
    x, y, z = xyz
    q = qp.QuadExpr()
    q.add(x * y, 2)
    q.add(x + 1, 3)
    assert quad_terms(q) == [(2.0, "x", "y")] and q.getConstant() == 3.0
    with pytest.raises(TypeError, match="Argument `expr` cannot be <class 'str'> type"):
        q.add("a", "not a number")
    q.getLinExpr().addConstant(1)
    assert q.getConstant() == 4.0
    q.addConstant("2")
    assert q.getConstant() == 6.0


def test_get_value_reads_each_occurrence(solved, xyz):
    x, y, z = xyz
    q = x * x - 2 * x * y + z + 1
    assert q.getValue() == pytest.approx(1.5 ** 2 - 2 * 1.5 * -2.0 + 3.0 + 1)


def test_clear(xyz):
    x, y, z = xyz
    q = x * y + x + 1
    q.clear()
    assert q.size() == 0 and q.getConstant() == 0.0 and q.getLinExpr().size() == 0


def test_listing_and_defaults():
    assert qp.QuadExpr.addTerms.__defaults__ == (None,)
    assert "getVar1" in dir(qp.QuadExpr) and "__iadd__" not in dir(qp.QuadExpr)


def test_quadratic_building_does_not_leak(xyz, assert_no_leak):
    x, y, z = xyz

    def build():
        q = (x + y) * (y + 2 * z + 1)
        q += q
        q *= 2
        q.addTerms([1.0], [x], [z])
        q.remove(y)
        q.copy().clear()
        try:
            q.addTerms([1, 2], [x], [y])
        except ValueError:
            pass

    assert_no_leak(build)

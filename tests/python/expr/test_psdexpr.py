import numpy as np
import pytest
import scipy.sparse as sp

import quorvexpy as qp
from expr_fixtures import model, terms, xyz  # noqa: F401
from text_models import read_model

# max -Y11 - 2 Y22 - 3 C0 - 3 C1 s.t. Y11 + Y22 + C0 = 1, over a 2x2 block (a PsdVar) and a diagonal block of two
# plain variables: the optimum is Y = [[1, 0], [0, 0]].
SDPA = ("\"psd\n1 =mdim\n2 =nblocks\n{2, -2}\n{1.0}\n"
        "0 1 1 1 -1.0\n0 1 2 2 -2.0\n0 2 1 1 -3.0\n0 2 2 2 -3.0\n1 1 1 1 1.0\n1 1 2 2 1.0\n1 2 1 1 1.0\n")


@pytest.fixture(scope="module")
def psd_model(quiet_env, tmp_path_factory):
    model = read_model(tmp_path_factory.mktemp("expr"), "small.dat-s", SDPA, quiet_env)
    yield model
    model.dispose()


@pytest.fixture(scope="module")
def X(psd_model):
    return psd_model.getPsdVars()[0]


def psd_terms(e):
    return [(e.getCoeff(i).shape, e.getVar(i).index) for i in range(e.size())]


@pytest.mark.parametrize("coefficient", [np.eye(2), [[1, 0], [0, 2]], sp.identity(2, format="csr")])
def test_psdvar_times_a_matrix_on_either_side(X, coefficient):
    for e in (X * coefficient, coefficient * X):
        assert type(e) is qp.PsdExpr and psd_terms(e) == [((2, 2), 0)]
        assert str(e) == "<PsdExpr: (2, 2) * X0>"
    assert type((X * [[1, 2], [3, 4]]).getCoeff(0)) is np.ndarray


@pytest.mark.parametrize("other", [2, 2.0, ((1, 0), (0, 1)), "a", None])
def test_psdvar_refuses_anything_else(X, other):
    for action in (lambda: X * other, lambda: other * X):
        with pytest.raises(TypeError, match=f"unsupported operand type\\(s\\) for \\*: `PsdVar` and "
                                            f"`{type(other).__name__}`"):
            action()


def test_constructor_forms(X, xyz):
    x = xyz[0]
    m = np.eye(2)
    empty = qp.PsdExpr()
    assert empty.size() == 0 and empty.getConstant() == 0.0 and str(empty) == "<PsdExpr: >"
    mixed = qp.PsdExpr([(m, X), (2, x)])
    assert psd_terms(mixed) == [((2, 2), 0)] and terms(mixed.getLinExpr()) == [(2.0, "x")]
    assert psd_terms(qp.PsdExpr([(m, X, 5)])) == [((2, 2), 0)]
    assert terms(qp.PsdExpr(x).getLinExpr()) == [(1.0, "x")]
    assert qp.PsdExpr("2.5").getConstant() == 2.5
    assert terms(qp.PsdExpr(2 * x + 1).getLinExpr()) == [(2.0, "x")]
    with pytest.raises(qp.QuorvexError, match="Each element should be a tuple or list with length 2"):
        qp.PsdExpr([(m,)])
    with pytest.raises(TypeError):
        qp.PsdExpr(None)


@pytest.mark.parametrize("matrix, message", [(np.ones((3, 2)), "expect a square matrix"),
                                             (np.eye(3), "coefficient has different dim from psd variable")])
def test_coefficient_shape_is_checked(X, matrix, message):
    with pytest.raises(ValueError, match=message):
        qp.PsdExpr(matrix, X)


def test_add_terms(X, xyz):
    x = xyz[0]
    m = np.eye(2)
    e = qp.PsdExpr()
    e.addTerms(0, x)
    e.addTerms([0], [x])
    assert e.getLinExpr().size() == 0
    e.addTerms([m, 2.0], [X, x])
    assert e.size() == 1 and terms(e.getLinExpr()) == [(2.0, "x")]
    for coeffs, vars_, message in [([m], [x], "Expect a list of float value as coefficients"),
                                   ([1.0], [X], "Expect a list of numpy ndarray or scipy sparse matrix"),
                                   ([1.0], ["a"], "Invalid arguments"), (1.0, "a", "Expect a var")]:
        with pytest.raises(qp.QuorvexError, match=message):
            e.addTerms(coeffs, vars_)
    with pytest.raises(IndexError):
        e.addTerms([m, m], [X])
    assert e.size() == 2  # the first term stays
    e.addTerms([m], [X, X])
    with pytest.raises(AttributeError):
        e.addTerms([m, m], X)
    e.addTerms(np.zeros((2, 2)), X)
    assert e.size() == 4


def test_arithmetic(X, xyz):
    x = xyz[0]
    e = X * np.eye(2) + 1
    assert type(e) is qp.PsdExpr and e.getConstant() == 1.0
    for result, constant in ((1 + e, 2.0), (e - 1, 0.0), (1 - e, 0.0), (e * 2, 2.0), (2 * e, 2.0), (-e, -1.0)):
        assert type(result) is qp.PsdExpr and result.size() == 1 and result.getConstant() == constant
    assert ((1 - e).getCoeff(0) == -np.eye(2)).all()
    assert (e * 0).size() == 1
    assert terms((e + x).getLinExpr()) == [(1.0, "x")]
    with pytest.raises(TypeError, match="unsupport operation \\+=: `PsdExpr` and `QuadExpr`"):
        e + x * x
    with pytest.raises(TypeError, match="unsupport operation \\*=: `PsdExpr` and `Var`"):
        e * x
    for action in (lambda: e / 2, lambda: e ** 2, lambda: hash(e)):
        with pytest.raises(TypeError):
            action()
    assert bool(e)


def test_copies_are_independent(X):
    m = np.eye(2)
    e = X * m + 1
    for copy in (qp.PsdExpr(e), e + 0):
        e *= 2
        e.remove(0)
        assert copy.size() == 1 and (copy.getCoeff(0) == m).all() and copy.getConstant() in (1.0, 1.0)
    e = X * m
    f = qp.PsdExpr(e)
    m[0, 0] = 7  # the matrix object itself is shared
    assert f.getCoeff(0)[0, 0] == 7


def test_add_and_remove(X, xyz):
    x = xyz[0]
    e = X * np.eye(2) + 2 * x + 1
    e.add(e)
    assert e.size() == 2 and e.getLinExpr().size() == 2 and e.getConstant() == 2.0
    f = qp.PsdExpr()
    f.add(e, 0)
    assert f.size() == 2 and not f.getCoeff(0).any()
    with pytest.raises(TypeError):
        f.add(None)
    e.remove(7)
    e.remove(x)
    assert e.size() == 2 and e.getLinExpr().size() == 0
    e.remove(X)
    assert e.size() == 0
    for bad in (np.int64(0), "a"):
        with pytest.raises(TypeError, match="Argument `item` should be an integer or Var"):
            e.remove(bad)
    e.getLinExpr().addConstant(1)
    assert e.getConstant() == 3.0
    e.clear()
    assert e.getConstant() == 0.0


def test_comparisons(X):
    e = X * np.eye(2)
    assert str(e <= 3) == str(e < 3)
    assert str(e >= 3) == str(e > 3)
    assert str(e == 5).split("\n")[6] == "<PsdExpr: (2, 2) * X0 - 5.0>"
    lines = str(e == [1, 2]).split("\n")
    assert (lines[3], lines[9]) == ("1", "2")
    with pytest.raises(ValueError, match="`=` expect an array with 2 elements"):
        e == [1, 2, 3]
    with pytest.raises(TypeError):
        e == qp.Var()
    with pytest.raises(TypeError, match="no truth value"):
        e != 5


def test_text_with_a_linear_part(X, xyz):
    x = xyz[0]
    assert str(X * np.eye(2) - 3 * x) == "<PsdExpr: (2, 2) * X0 - 3.0 * x>"
    assert str(X * np.eye(2) + x + 1) == "<PsdExpr: (2, 2) * X0 + x + 1.0>"


def test_value_at_the_solution(psd_model, X, xyz):
    psd_model.optimize()
    full = np.array([[1.0, 2.0], [2.0, 3.0]])
    lower = np.array([[1.0, 0.0], [2.0, 3.0]])
    for coefficient in (full, lower, sp.csr_matrix(lower)):
        assert (X * coefficient + 0.5).getValue() == pytest.approx(1.5, abs=1e-6)


def fixed_value(value):
    """A semidefinite variable whose value matrix is given, to evaluate without a solve."""

    class FixedValue(qp.PsdVar):
        dim = 2

        def getAttr(self, name):
            assert name == "PsdX"
            return value

    return FixedValue()


@pytest.mark.parametrize("dense", [True, False])
@pytest.mark.parametrize("coefficient, expected", [
    ([[1.0, 2.0], [2.0, 3.0]], 1 * 1 + 2 * 2 * 2 + 3 * 5),
    ([[1.0, 0.0], [2.0, 3.0]], 1 * 1 + 2 * 2 * 2 + 3 * 5),  # one triangle stands for the symmetric matrix
    ([[1.0, 7.0], [2.0, 3.0]], 1 * 1 + 2 * 2 * 2 + 3 * 5),  # the later of two mirrored entries wins
    ([[4.0, 0.0], [0.0, 0.0]], 4 * 1),
])
def test_value_is_the_frobenius_product_with_the_symmetric_coefficient(dense, coefficient, expected):
    value = np.array([[1.0, 2.0], [2.0, 5.0]])
    X = fixed_value(value if dense else sp.coo_matrix(value))
    e = qp.PsdExpr(np.array(coefficient), X) + 0.5
    assert e.getValue() == pytest.approx(expected + 0.5)


def test_psd_building_does_not_leak(X, xyz, assert_no_leak):
    m = np.eye(2)

    def build():
        e = X * m + 2 * xyz[0] + 1
        f = -e + e * 2 - 1
        f.add(e, 3)
        str(f)
        f == [0, 1]
        try:
            e + "a"
        except TypeError:
            pass

    assert_no_leak(build)


def test_listings_show_only_documented_members():
    assert set(dir(qp.PsdExpr)) == {"addTerms", "add", "getCoeff", "getVar", "getLinExpr", "getValue",
                                    "addConstant", "getConstant", "size", "clear", "remove"}
    assert set(dir(qp.PsdVar)) == {"getAttr", "setAttr", "sameAs", "index", "__mul__"}
    assert qp.PsdVar.__array_priority__ == 1000.0 or isinstance(qp.PsdVar.__array_priority__, property)


def test_scalar_operand_on_the_left_refuses_a_psdexpr(X, xyz):
    # numpy would wrap the PsdExpr as a 0-d array of itself: the sum would be a matrix expression holding one
    # semidefinite expression. The scalar operand refuses it instead.
    x = xyz[0]
    e = X * np.eye(2)
    for op, symbol in ((lambda a, b: a + b, "\\+"), (lambda a, b: a * b, "\\*"), (lambda a, b: a - b, "-")):
        with pytest.raises(TypeError, match=f"for {symbol}: `Var` and `PsdExpr`"):
            op(x, e)
    with pytest.raises(TypeError, match="for \\+: `Var` and `PsdVar`"):
        x + X

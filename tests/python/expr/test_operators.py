import itertools
import operator
from fractions import Fraction

import numpy as np
import pytest

import quorvexpy as qp
from expr_fixtures import binary, evaluate, model, quad_terms, terms, xyz  # noqa: F401

KINDS = ["int", "float", "var", "linexpr", "quadexpr"]


def make(kind, x, y, z):
    return {
        "int": 3,
        "float": -0.5,
        "var": x,
        "linexpr": 2 * x - y + 1,
        "quadexpr": x * y - 3 * z * z + z - 2,
    }[kind]


def value(operand):
    return operand if isinstance(operand, (int, float)) else evaluate(operand)


def degree(kind):
    return {"int": 0, "float": 0, "var": 1, "linexpr": 1, "quadexpr": 2}[kind]


OPERAND_PAIRS = [(a, b) for a, b in itertools.product(KINDS, KINDS) if degree(a) or degree(b)]


@pytest.mark.parametrize("op", [operator.add, operator.sub, operator.mul], ids=["+", "-", "*"])
@pytest.mark.parametrize("left, right", OPERAND_PAIRS)
def test_arithmetic_matches_float_arithmetic(xyz, op, left, right):
    a, b = make(left, *xyz), make(right, *xyz)
    if op is operator.mul and degree(left) + degree(right) > 2:
        with pytest.raises(TypeError, match=r"unsupported operand type\(s\) for \*: "
                                            f"`{type(a).__name__}` and `{type(b).__name__}`"):
            op(a, b)
        return
    before = (value(a), value(b))
    result = op(a, b)
    expected_class = qp.QuadExpr if degree(left) + degree(right) >= 2 and (
        op is operator.mul or "quadexpr" in (left, right)) else qp.LinExpr
    assert type(result) is expected_class
    assert value(result) == pytest.approx(op(*before))
    assert (value(a), value(b)) == before  # neither operand changed


@pytest.mark.parametrize("left, right", OPERAND_PAIRS)
def test_comparisons_store_the_difference(xyz, left, right):
    a, b = make(left, *xyz), make(right, *xyz)
    # A number on the left is mirrored: 3 <= x is x >= 3.
    mirrored = degree(left) == 0
    difference = value(b) - value(a) if mirrored else value(a) - value(b)
    for op, bounds in ((operator.le, ("None", "0")), (operator.ge, ("0", "None"))):
        lines = str(op(a, b)).split("\n")
        assert (lines[3], lines[9]) == (bounds[::-1] if mirrored else bounds)
        assert value_of_text(lines[6], xyz) == pytest.approx(difference)
    lines = str(a == b).split("\n")
    if degree(left) == 0 or degree(right) == 0:
        assert (lines[3], lines[9]) == ("0", "0")
        assert value_of_text(lines[6], xyz) == pytest.approx(difference)


def value_of_text(text, xyz):
    """Evaluates the printed form of an expression at the fixture's values."""
    body = text[text.index(":") + 1:-1].replace("^ 2", "** 2")
    return eval(body or "0", {}, {"x": 1.5, "y": -2.0, "z": 3.0})


def test_sum_keeps_term_order_of_the_higher_kind_first(xyz):
    x, y, z = xyz
    e = qp.LinExpr([(2.0, y)]) + 3
    assert terms(x + e) == terms(e + x) == [(2.0, "y"), (1.0, "x")]
    assert (x + e).getConstant() == 3.0 and terms(e) == [(2.0, "y")]
    assert terms(x - y) == [(-1.0, "y"), (1.0, "x")]
    assert terms(x + x) == [(1.0, "x"), (1.0, "x")]


LINEAR_OPERANDS = {
    "var": lambda x, y, z: x,
    "linexpr": lambda x, y, z: 2 * x - 0.5 * y + 1.25,
    "negated": lambda x, y, z: -z - 3,  # its -1.0 coefficients turn into the shared 1.0
    "empty": lambda x, y, z: qp.LinExpr(),
    "int": lambda x, y, z: 7,
    "float": lambda x, y, z: -2.5,
}


@pytest.mark.parametrize("left", ["var", "linexpr", "negated", "empty"])
@pytest.mark.parametrize("right", list(LINEAR_OPERANDS))
def test_subtraction_is_the_sum_with_the_negation(xyz, left, right):
    a, b = LINEAR_OPERANDS[left](*xyz), LINEAR_OPERANDS[right](*xyz)
    before = (value(a), value(b))
    difference, expected = a - b, a + (-b)
    assert type(difference) is qp.LinExpr
    assert terms(difference) == terms(expected)
    assert difference.getConstant() == expected.getConstant()
    assert (value(a), value(b)) == before


def test_sums_that_extend_an_expression_stay_apart_from_it(xyz):
    x, y, z = xyz
    base = x + y + z
    a = base + x
    b = base - y
    base.addTerms(4.0, z)
    a += 2 * y
    c = a + 1
    a.addTerms(5.0, x)
    c += y
    start = [(1.0, "x"), (1.0, "y"), (1.0, "z")]
    assert terms(base) == start + [(4.0, "z")]
    assert terms(a) == start + [(1.0, "x"), (2.0, "y"), (5.0, "x")]
    assert terms(b) == start + [(-1.0, "y")]
    assert terms(c) == start + [(1.0, "x"), (2.0, "y"), (1.0, "y")] and c.getConstant() == 1.0


def test_a_coefficient_that_is_no_float_is_kept_or_multiplied_by_its_own_product(xyz):
    """A coefficient restored from an expression's state may be any number: a sum keeps the object where it copies
    the term, and multiplies it as Python would where the term is scaled, cell by cell as in a scalar sum."""
    x, y, z = xyz
    odd = qp.LinExpr()
    odd.__setstate__((qp.List([Fraction(1, 3)]), 0.5, qp.List([x])))
    kept = odd + y
    assert terms(kept) == [(Fraction(1, 3), "x"), (1.0, "y")] and kept.getConstant() == 0.5
    assert kept.getCoeff(0) is odd.getCoeff(0)
    for scaled, mult in [((x + y) - odd, -1.0), ((x + y) - 2 * odd, -2.0)]:
        assert terms(scaled) == [(1.0, "x"), (1.0, "y"), (mult / 3, "x")]
        assert [type(scaled.getCoeff(i)) for i in range(3)] == [float] * 3
        assert scaled.getConstant() == 0.5 * mult
    cells = (qp.MVar.fromlist([x, y]) + 1.0) - qp.MLinExpr.new(np.array([odd, odd], dtype=object))
    assert [terms(cells[i].item()) for i in range(2)] == [[(1.0, "x"), (-1 / 3, "x")], [(1.0, "y"), (-1 / 3, "x")]]
    assert [cells[i].item().getConstant() for i in range(2)] == [0.5, 0.5]


def test_subtraction_of_an_int_without_a_float_value_raises_its_type_error(xyz):
    with pytest.raises(TypeError, match=r"unsupported operand type\(s\) for -: `Var` and `int`") as raised:
        xyz[0] - 10 ** 400
    assert isinstance(raised.value.__context__, OverflowError)


@pytest.mark.parametrize("make_expr", [lambda x: 3 + x, lambda x: x + 3, lambda x: x.__radd__(3),
                                       lambda x: x + np.float64(3), lambda x: np.int32(3) + x,
                                       lambda x: x + 3.0])
def test_number_plus_variable(xyz, make_expr):
    e = make_expr(xyz[0])
    assert type(e) is qp.LinExpr and terms(e) == [(1.0, "x")] and e.getConstant() == 3.0


def test_reflected_subtraction_and_negation(xyz):
    x, y, z = xyz
    e = 3 - x
    assert terms(e) == [(-1.0, "x")] and e.getConstant() == 3.0
    assert terms(-x) == [(-1.0, "x")]
    q = -(x * y + 2)
    assert quad_terms(q) == [(-1.0, "x", "y")] and q.getConstant() == -2.0


def test_products_build_the_terms_of_the_specification(xyz):
    x, y, z = xyz
    q = (2 * x + 3) * (4 * y + 5)
    assert q.getConstant() == 15.0
    assert terms(q.getLinExpr()) == [(12.0, "y"), (10.0, "x")]
    assert quad_terms(q) == [(8.0, "x", "y")]
    assert quad_terms(y * x) == quad_terms(x * y) == [(1.0, "x", "y")]
    square = (x + 1) ** 2
    assert quad_terms(square) == [(1.0, "x", "x")] and terms(square.getLinExpr()) == [(1.0, "x"), (1.0, "x")]
    assert type(x * 0) is qp.LinExpr and (x * 0).size() == 0
    assert type((x + 1) * 0) is qp.LinExpr and ((x + 1) * 0).getConstant() == 0.0
    assert (x * y * 0).size() == 0 and type(x * y * 0) is qp.QuadExpr
    big = (x + y + z) * (x + 2 * y + z + 1)
    assert big.size() == 9


@pytest.mark.parametrize("exponent", [2, 2.0, np.int64(2)])
def test_square(xyz, exponent):
    x = xyz[0]
    assert quad_terms(x ** exponent) == [(1.0, "x", "x")]
    assert quad_terms(pow(x, exponent, 7)) == [(1.0, "x", "x")]


@pytest.mark.parametrize("exponent", [3, True, 0, 2.5])
def test_power_other_than_two_raises(xyz, exponent):
    with pytest.raises(qp.QuorvexError, match="`Var` can only be raised to a power of two") as caught:
        xyz[0] ** exponent
    assert caught.value.errno == -1


def test_power_of_a_quadratic_expression_and_a_number_base(xyz):
    x, y, z = xyz
    with pytest.raises(TypeError, match=r"unsupported operand type\(s\) for \*\* or pow\(\): `QuadExpr` and 'int'"):
        (x * y) ** 2
    with pytest.raises(qp.QuorvexError):
        (x * y) ** 3
    with pytest.raises(TypeError):
        2 ** x


def test_division(xyz):
    x, y, z = xyz
    assert terms(x / 4) == [(0.25, "x")]
    assert terms((2 * x + 2) / 2) == [(1.0, "x")]
    for zero in (0, -0.0):
        with pytest.raises(ZeroDivisionError, match="float division"):
            x / zero
    with pytest.raises(TypeError):
        x / y
    with pytest.raises(TypeError):
        4 / x
    with pytest.raises(TypeError):
        x / "2"


@pytest.mark.parametrize("other", ["a", b"a", 1j, None, object(), {}, {1, 2}, qp.Column()])
@pytest.mark.parametrize("op, symbol", [(operator.add, "+"), (operator.sub, "-"), (operator.mul, "*")])
def test_unsupported_operands_raise_type_error_without_recursion(xyz, other, op, symbol):
    with pytest.raises(TypeError) as caught:
        op(xyz[0], other)
    if not isinstance(other, complex):
        assert str(caught.value) == (f"unsupported operand type(s) for {symbol}: `Var` and `{type(other).__name__}`")


def test_subtraction_wraps_exceptions_but_not_interrupts(xyz):
    x = xyz[0]

    class Bad:
        def __neg__(self):
            raise ValueError("no negation")

    class Interrupting:
        def __neg__(self):
            raise KeyboardInterrupt

    class Exhausting:
        def __neg__(self):
            raise MemoryError

    with pytest.raises(TypeError, match="for -: `Var` and `Bad`") as caught:
        x - Bad()
    assert isinstance(caught.value.__context__, ValueError)
    with pytest.raises(KeyboardInterrupt):
        x - Interrupting()
    with pytest.raises(MemoryError):
        x - Exhausting()
    with pytest.raises(TypeError, match="for -: `Var` and `list`"):
        x - [1, 2]


def test_bare_operand_refuses_every_operator():
    o = qp.Operand(1, key=2)
    with pytest.raises(TypeError, match=r"for \+: `Operand` and `int`"):
        o + 1
    with pytest.raises(TypeError, match="for -: `Operand` and `int`"):
        o - 1
    with pytest.raises(TypeError, match="bad operand type for unary -: `Operand`"):
        -o
    assert qp.Operand.__array_priority__ == 1000 and type(qp.Operand.__array_priority__) is int


def test_matrix_product_is_refused_for_scalar_operands(xyz):
    x, y, z = xyz
    with pytest.raises(TypeError, match="for @: `Var` and `Var`"):
        x @ y
    with pytest.raises(TypeError, match="for @: `list` and `Var`"):
        [1, 2] @ x


def test_numpy_scalars_on_the_left_give_way(xyz):
    x = xyz[0]
    e = np.float64(2.0) * x
    assert type(e) is qp.LinExpr and terms(e) == [(2.0, "x")]
    assert terms(np.float64(1.0) - x) == [(-1.0, "x")]
    assert "x - 1.0" in str(np.float64(1.0) <= x)


class SubLinExpr(qp.LinExpr):
    pass


@pytest.mark.parametrize("left, right", [
    (lambda x, A: 1, lambda x, A: x),
    (lambda x, A: np.array([1.0, 2.0]), lambda x, A: A @ x),
    (lambda x, A: 2, lambda x, A: x * x),
    (lambda x, A: [1, 2], lambda x, A: x),
    (lambda x, A: 3, lambda x, A: SubLinExpr(x.tolist()[0])),
    (lambda x, A: 3, lambda x, A: x.tolist()[0]),
])
def test_reflected_subtraction_is_the_negation_plus_the_left_operand(m, left, right):
    x = m.addMVar(2, name="x")
    A = np.array([[1.0, 2.0], [3.0, 4.0]])
    a, b = left(x, A), right(x, A)
    expected = str((-b) + a)
    assert str(a - b) == expected
    assert str(b.__rsub__(a)) == expected


@pytest.mark.parametrize("flag, number", [(np.True_, 1.0), (np.False_, 0.0)])
def test_numpy_bools_are_numbers(xyz, flag, number):
    x = xyz[0]
    assert str(x + flag) == str(x + number)
    assert str(x * flag) == str(x * number)
    assert str(flag - x) == str(number - x)
    cells = np.array([flag, not flag]) * x
    assert type(cells) is qp.MLinExpr and [str(cells[i].item()) for i in range(2)] == [str(number * x), str((1 - number) * x)]


FLAG_OPERANDS = {
    "var": lambda x, y: x,
    "linexpr": lambda x, y: 2 * x - y + 1,
    "quadexpr": lambda x, y: x * y + x - 2,
    "mvar": lambda x, y: qp.MVar.fromlist([x, y]),
    "mlinexpr": lambda x, y: qp.MVar.fromlist([x, y]) + 1,
}
FLAG_OPERATORS = {"+": operator.add, "-": operator.sub, "*": operator.mul, "<=": operator.le, ">=": operator.ge,
                  "==": operator.eq, "+=": operator.iadd, "-=": operator.isub, "*=": operator.imul,
                  "reflected +": lambda a, b: b + a, "reflected -": lambda a, b: b - a,
                  "reflected *": lambda a, b: b * a}


@pytest.mark.parametrize("flag, number", [(np.True_, True), (np.False_, False)])
@pytest.mark.parametrize("op", list(FLAG_OPERATORS))
@pytest.mark.parametrize("kind", list(FLAG_OPERANDS))
def test_numpy_bools_are_their_numbers_in_every_operator(xyz, kind, op, flag, number):
    x, y, _ = xyz
    make, apply = FLAG_OPERANDS[kind], FLAG_OPERATORS[op]
    assert str(apply(make(x, y), flag)) == str(apply(make(x, y), number))


def test_a_mask_of_numpy_bools_bounds_by_ones_and_zeros(m):
    v, mask = m.addMVar((2,)), np.array([True, False])
    block = m.addConstr(v <= mask)
    rows = [m.addConstr(v[i].item() <= mask[i]) for i in range(2)]
    assert block.getAttr("RHS").tolist() == [r.RHS for r in rows] == [1.0, 0.0]


@pytest.mark.parametrize("other", [np.str_("a"), np.bytes_(b"a"), np.datetime64("2020-01-01")])
@pytest.mark.parametrize("op, symbol", [(operator.add, "+"), (operator.mul, "*")])
def test_numpy_texts_and_dates_are_refused(xyz, other, op, symbol):
    with pytest.raises(TypeError, match=f"unsupported operand type\\(s\\) for \\{symbol}: `Var` and `{type(other).__name__}`"):
        op(xyz[0], other)


def test_equality_forms(xyz):
    x, y, z = xyz
    assert str(x == 3).split("\n")[6] == "<LinExpr: x - 3.0>"
    for bounds in ([1, 5], (1, 5), np.array([1, 5])):
        lines = str(x == bounds).split("\n")
        assert (lines[3], lines[6], lines[9]) == ("1", "<Var x>", "5")
    lines = str(x == [None, 5]).split("\n")
    assert (lines[3], lines[6], lines[9]) == ("None", "<LinExpr: x - 5.0>", "0")
    with pytest.raises(ValueError, match=r"`=` expect an array with 2 elements: \[ LHS, RHS \]"):
        x == [1, 2, 3]
    with pytest.raises(TypeError):
        x == None  # noqa: E711
    with pytest.raises(TypeError, match="range constraint requires numeric values"):
        x == [1, "a"]


def test_handle_equality_is_identity(xyz, tmp_path):
    x, y, z = xyz
    assert bool(x == x) and not bool(x == y)
    assert (x != y) is True and (x != x) is False
    assert x not in [y, z] and y in [x, y] and [x, y, z].index(z) == 2
    other = qp.Model()
    try:
        w = other.addVar()
        assert hash(w) == hash(x)
        assert len({x: 1, w: 2}) == 2 and {x: 1, w: 2}[w] == 2 and w not in [x]
    finally:
        other.dispose()
    assert str(x == y).split("\n")[6] == str(x - y)


def test_inequality_ordering_quirks(xyz):
    x, y, z = xyz
    with pytest.raises(TypeError):
        x < 1
    with pytest.raises(TypeError):
        x > 1
    assert str(1 <= x) == str(x >= 1)


def test_hash_is_the_index(xyz):
    x, y, z = xyz
    assert [hash(v) for v in xyz] == [0, 1, 2] == [hash(v.index) for v in xyz]
    assert len({x, y, x}) == 2
    with pytest.raises(TypeError, match=r"unsupported operand type\(s\) for hash\(\): `LinExpr`"):
        hash(x + 1)
    with pytest.raises(TypeError, match=r"for hash\(\): `QuadExpr`"):
        hash(x * y)


def test_subclass_overrides_are_honoured(xyz):
    x, y, z = xyz

    class Doubling(qp.LinExpr):
        def __mul__(self, other):
            return "mul called"

        def size(self):
            return 0

    d = Doubling(x)
    assert 3 * d == "mul called"
    assert d.size() == 0 and qp.quicksum([d, y]).size() == 1  # size() by name: only y's term


@pytest.mark.parametrize("factor", [1j, np.complex128(2)], ids=["complex", "numpy-complex"])
@pytest.mark.parametrize("make", [
    lambda m, x: 2 * x + 1,
    lambda m, x: x * x + 2 * x + 1,
    lambda m, x: m.addPsdVar(2, name="X") * np.eye(2) + x + 1,
], ids=["LinExpr", "QuadExpr", "PsdExpr"])
def test_a_refused_in_place_product_changes_nothing(m, make, factor):
    expr = make(m, m.addVar(name="x"))
    before = str(expr)
    with pytest.raises(TypeError):
        expr *= factor
    assert str(expr) == before


def test_in_place_operators_on_a_var_bind_a_new_expression(xyz):
    x, y, z = xyz
    v = x
    v += 1
    assert type(v) is qp.LinExpr and v is not x and terms(v) == [(1.0, "x")]
    v = x
    v *= 2
    assert terms(v) == [(2.0, "x")]


def test_array_operands_give_matrix_expressions(xyz):
    x = xyz[0]
    for action, shape in ((lambda: x + [1, 2], (2,)), (lambda: x * np.array([1.0, 2.0]), (2,)),
                          (lambda: np.array([1.0]) + x, (1,))):
        result = action()
        assert type(result) is qp.MLinExpr and result.shape == shape


def test_operator_results_do_not_leak(xyz, assert_no_leak):
    x, y, z = xyz

    def build():
        e = 2 * x + 3 * y - z / 2
        q = e * (x + 1) + x * x
        str(e)
        (e <= 4, q >= -1, x == 1, e == [0, 1])
        try:
            x + None
        except TypeError:
            pass
        try:
            x - "a"
        except TypeError:
            pass

    assert_no_leak(build)

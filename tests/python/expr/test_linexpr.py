import math
import pickle
import struct

import numpy as np
import pytest

import quorvexpy as qp
from expr_fixtures import LP, model, solved, terms, xyz  # noqa: F401
from text_models import read_model


@pytest.mark.parametrize("args, expected_terms, constant", [
    ((), [], 0.0),
    ((5,), [], 5.0),
    (("2.5",), [], 2.5),
    ((True,), [], 1.0),
    ((2, "x"), [(2.0, "x")], 0.0),
    ((0, "x"), [], 0.0),
    (("x",), [(1.0, "x")], 0.0),
    (([1, 0, 3], ["x", None, "z"]), [(1.0, "x"), (3.0, "z")], 0.0),
    ((np.array([1.0, -2.0]), np.array(["x", "y"], dtype=object)), [(1.0, "x"), (-2.0, "y")], 0.0),
    ((np.array([1, 0, -2], dtype=np.int8), ["x", None, "y"]), [(1.0, "x"), (-2.0, "y")], 0.0),
    ((np.array([True, False]), ["x", None]), [(1.0, "x")], 0.0),
    ((np.array([0.5, 2.0])[::-1], ["x", "y"]), [(2.0, "x"), (0.5, "y")], 0.0),
    (((1, 2), ("x", "y")), [(1.0, "x"), (2.0, "y")], 0.0),
    (([(1, "x"), (2, "y")],), [(1.0, "x"), (2.0, "y")], 0.0),
    (([(1, "x", "ignored")],), [(1.0, "x")], 0.0),
])
def test_construction(xyz, args, expected_terms, constant):
    names = dict(zip("xyz", xyz))

    def resolve(a):
        if isinstance(a, str) and a in names:
            return names[a]
        if isinstance(a, np.ndarray) and a.dtype == object:
            return np.array([resolve(v) for v in a], dtype=object)
        if isinstance(a, (list, tuple)):
            return type(a)(resolve(v) for v in a)
        return a

    e = qp.LinExpr(*[resolve(a) for a in args])
    assert terms(e) == expected_terms and e.getConstant() == constant


def test_construction_from_pair_array_of_objects(xyz):
    x, y, z = xyz
    pairs = np.empty((2, 2), dtype=object)
    pairs[0] = (1.0, x)
    pairs[1] = (2.0, y)
    with pytest.raises(qp.QuorvexError, match="Each element should be a tuple or list with length 2"):
        qp.LinExpr(pairs)  # rows of an ndarray are neither lists nor tuples


@pytest.mark.parametrize("pairs", [[(1,)], [3], [(1, 1)]])
def test_construction_refuses_bad_pairs(xyz, pairs):
    with pytest.raises(qp.QuorvexError) as caught:
        qp.LinExpr(pairs)
    assert caught.value.errno == -1


def test_construction_errors(xyz):
    with pytest.raises(ValueError):
        qp.LinExpr("abc")
    with pytest.raises(TypeError):
        qp.LinExpr(None)
    with pytest.raises(qp.QuorvexError, match="Expect a var"):
        qp.LinExpr(0, "x")


def test_copy_shares_until_either_side_changes(xyz):
    x, y, z = xyz
    e = 2 * x + 1
    f = qp.LinExpr(e)
    e += y
    assert terms(f) == [(2.0, "x")] and f.getConstant() == 1.0
    f += z
    assert terms(e) == [(2.0, "x"), (1.0, "y")] and terms(f) == [(2.0, "x"), (1.0, "z")]


@pytest.mark.parametrize("coeffs, vars_, message", [
    ([1, 2], ["x", "a"], "Expect a list of var"),
    (1, "a", "Expect a var"),
    (0, "a", "Expect a var"),
])
def test_add_terms_refusals(xyz, coeffs, vars_, message):
    e = qp.LinExpr()
    vars_ = [xyz[0] if v == "x" else v for v in vars_] if isinstance(vars_, list) else vars_
    with pytest.raises(qp.QuorvexError, match=message):
        e.addTerms(coeffs, vars_)


def test_add_terms_sequence_form_details(xyz):
    x, y, z = xyz
    e = qp.LinExpr()
    e.addTerms([0, 0.0], "not indexed")  # zero coefficients never read their partner
    with pytest.raises(IndexError):
        e.addTerms([1, 2], [x])
    assert terms(e) == [(1.0, "x")]  # no rollback
    with pytest.raises(TypeError):
        e.addTerms(["1"], [x])
    e.addTerms(qp.List([3.0]), [y])
    e.addTerms(np.array([4, 5]), (z, x))
    assert terms(e) == [(1.0, "x"), (3.0, "y"), (4.0, "z"), (5.0, "x")]


def test_in_place_operators(xyz):
    x, y, z = xyz
    e = 2 * x + 1
    same = e
    e += e
    assert e is same and terms(e) == [(2.0, "x"), (2.0, "x")] and e.getConstant() == 2.0
    e -= y
    assert terms(e)[-1] == (-1.0, "y")
    e *= 0
    assert [c for c, _ in terms(e)] == [0.0, 0.0, -0.0] and e.getConstant() == 0.0
    e += 0
    e.add(x, 0) if False else e.add(2 * x, 0)
    assert e.size() == 3
    with pytest.raises(TypeError, match="unsupport operation \\+=: `LinExpr` and `QuadExpr`"):
        e += x * y
    with pytest.raises(TypeError, match="unsupport operation \\+=: `LinExpr` and `str`"):
        e += "a"
    with pytest.raises(TypeError, match="unsupport operation \\*=: `LinExpr` and `Var`"):
        e *= x
    assert e.size() == 3


def test_add_with_multiplier(xyz):
    x, y, z = xyz
    e = x + 1
    e.add(2 * y + 3, 2)
    assert terms(e) == [(1.0, "x"), (4.0, "y")] and e.getConstant() == 7.0
    e.add(e)
    assert e.size() == 4 and e.getConstant() == 14.0
    e.add(None, 0)
    with pytest.raises(TypeError):
        e.add(None)
    with pytest.raises(TypeError, match="Argument 'expr' has incorrect type"):
        e.add(x)


def test_accessors_and_removal(xyz):
    x, y, z = xyz
    e = 2 * x + 3 * y + 4 * x
    assert e.getCoeff(1) == 3.0 and e.getVar(2) is x
    for bad in (-1, 3):
        with pytest.raises(IndexError, match="list index out of range"):
            e.getCoeff(bad)
    e.remove(5)
    e.remove(-1)
    assert e.size() == 3
    e.remove(x)
    assert terms(e) == [(3.0, "y")]
    e.remove(0)
    assert e.size() == 0
    with pytest.raises(TypeError, match="Argument `item` should be an integer or Var"):
        e.remove("a")
    f = x + y
    f.remove(True)
    assert terms(f) == [(1.0, "x")]


def test_clear_keeps_other_sharers(xyz):
    x, y, z = xyz
    e = x + y + 3
    f = qp.LinExpr(e)
    e.clear()
    assert e.size() == 0 and e.getConstant() == 0.0 and f.size() == 2


def test_get_value_reads_the_solution(solved, xyz):
    x, y, z = xyz
    e = 2 * x - y + x + 0.5
    assert e.getValue() == pytest.approx(2 * 1.5 + 2 + 1.5 + 0.5)
    assert qp.LinExpr(7).getValue() == 7.0


def test_expressions_outliving_their_model_raise(quiet_env, tmp_path_factory):
    doomed = read_model(tmp_path_factory.mktemp("expr"), "doomed.lp", LP, quiet_env)
    x, y, z, b = doomed.getVars()
    e = 2 * x + y
    q = x * y
    doomed.optimize()
    doomed.dispose()
    for action in (lambda: str(e), e.getValue, lambda: str(q), q.getValue):
        with pytest.raises(qp.QuorvexError):
            action()
    assert hash(x) == 0 and terms_count(e + q) == (2, 1)  # building needs no solver access


def terms_count(q):
    return q.getLinExpr().size(), q.size()


def test_uninitialised_object_fails_cleanly():
    e = qp.LinExpr.__new__(qp.LinExpr)
    for action in (e.size, e.getConstant, lambda: e.addTerms(1, None), lambda: str(e), lambda: qp.quicksum([e]),
                   lambda: e + 1, lambda: e.getCoeff(0)):
        with pytest.raises(TypeError, match="not initialized"):
            action()


def test_pickling_is_refused_through_the_lists(xyz):
    with pytest.raises(TypeError):
        pickle.dumps(xyz[0] + 1)


def test_listing_shows_the_documented_methods():
    assert set(dir(qp.LinExpr)) == {"addTerms", "add", "getCoeff", "getVar", "getValue", "addConstant",
                                    "getConstant", "size", "clear", "remove"}
    assert qp.LinExpr.add.__defaults__ == (1.0,)


def test_methods_called_by_name_honour_subclasses(xyz):
    x, y, z = xyz

    class Logged(qp.LinExpr):
        calls = []

        def addTerms(self, coeffs, vars):
            self.calls.append((coeffs, vars))
            super().addTerms(coeffs, vars)

    e = Logged(x)
    assert Logged.calls == [(1, x)] and terms(e) == [(1.0, "x")]


def test_building_does_not_leak(xyz, assert_no_leak):
    x, y, z = xyz
    coeffs = [1.0, 2.0, 3.0]

    def build():
        e = qp.LinExpr(coeffs, list(xyz))
        e += x
        e -= 2 * y
        e *= 3
        f = qp.LinExpr(e)
        f.add(e, 2)
        f.remove(x)
        e.clear()
        try:
            e.addTerms([1], ["a"])
        except qp.QuorvexError:
            pass

    assert_no_leak(build)


def test_dropped_results_are_reused_without_their_terms(xyz):
    """Operator results are recycled once dropped; nothing of a dropped one shows in the next, and Lists still held
    elsewhere (here through the pickling state) are left as they were."""
    x, y, z = xyz
    held = (x + 2 * y + 3).__reduce__()[2]

    class Kept(qp.LinExpr):
        pass

    for _ in range(300):
        kept = Kept(x)
        one = 2.5 * z
        assert terms(one) == [(2.5, "z")] and one.getConstant() == 0.0
        two = x + y - 1
        assert terms(two) == [(1.0, "x"), (1.0, "y")] and two.getConstant() == -1.0
        del one, two
        wide = qp.quicksum([x, y, z, x, y])
        assert wide.size() == 5 and terms(kept) == [(1.0, "x")]
    coeffs, constant, variables = held
    assert [coeffs[i] for i in range(len(coeffs))] == [2.0, 1.0] and constant == 3.0
    assert [variables[i].VarName for i in range(len(variables))] == ["y", "x"]


def test_a_size_larger_than_the_terms_never_reads_past_them(solved, xyz):
    class Lying(qp.LinExpr):
        def size(self):
            return 5

    e = Lying(xyz[0])
    for action in (lambda: str(e), e.getValue, lambda: e * xyz[1]):
        with pytest.raises(IndexError, match="list index out of range"):
            action()


def test_coefficients_keep_their_exact_values_when_many_values_pass(xyz):
    """Coefficients of products and sums hold the exact product of the doubles (a NaN and the infinities
    included) whatever other values were made before and after them."""
    x, y, _ = xyz
    bits = lambda v: struct.pack("<d", v)  # noqa: E731
    rng = np.random.default_rng(3)
    values = [float(v) for v in rng.standard_normal(300)] + [0.5, 2.0, -2.0, 1e-300, -1e300, math.inf, math.nan]
    values += values[:50]  # values seen again after their slot was taken over
    made = []
    for v in values:
        product = v * x
        scaled = (x - y) * v
        assert bits(product.getCoeff(0)) == bits(v)
        assert [bits(scaled.getCoeff(i)) for i in range(2)] == [bits(-1.0 * v), bits(v)]  # x - y keeps (-1, y), (1, x)
        made.append((v, product))
    assert all(bits(p.getCoeff(0)) == bits(v) for v, p in made)


def test_a_sum_keeps_its_terms_after_the_expression_it_grew_from_goes(xyz):
    """A sum starting with a long expression appends to that expression's storage; the sum stays whole once the
    expression is dropped and new expressions take the memory that was freed."""
    x, y, z = xyz
    coeffs = [float(i) for i in range(1, 21)]
    variables = [x, y, z] * 6 + [x, y]
    longer = []
    for _ in range(50):
        base = qp.quicksum(c * v for c, v in zip(coeffs, variables))
        longer.append(base - 2 * z)
        del base
        churn = [x - y for _ in range(100)]  # noqa: F841
    expected = [(c, v.VarName) for c, v in zip(coeffs, variables)] + [(-2.0, "z")]
    assert all(terms(e) == expected for e in longer)

import math

import numpy as np
import pytest

import quorvexpy as qp
from expr_fixtures import model, xyz  # noqa: F401


@pytest.fixture
def named(model, xyz):
    """Restores the variable names a test changes."""
    yield xyz
    for v, name in zip(xyz, "xyz"):
        v.VarName = name


@pytest.mark.parametrize("build, text", [
    (lambda x, y, z: 2 * x + 3 * y + 1, "<LinExpr: 2.0 * x + 3.0 * y + 1.0>"),
    (lambda x, y, z: -x + 5, "<LinExpr: - x + 5.0>"),
    (lambda x, y, z: x - x, "<LinExpr: - x + x>"),
    (lambda x, y, z: qp.LinExpr(), "<LinExpr: >"),
    (lambda x, y, z: qp.LinExpr(-3), "<LinExpr: - 3.0>"),
    (lambda x, y, z: -2 * x, "<LinExpr: - 2.0 * x>"),
    (lambda x, y, z: (x + 1) * 0 + 0 * y, "<LinExpr: >"),
    (lambda x, y, z: qp.LinExpr([1e-07, 1e20, 0.5], [x, y, z]), "<LinExpr: 1e-07 * x + 1e+20 * y + 0.5 * z>"),
    (lambda x, y, z: qp.LinExpr(math.nan, x), "<LinExpr: - nan * x>"),
    (lambda x, y, z: qp.LinExpr(math.inf, x), "<LinExpr: inf * x>"),
    (lambda x, y, z: 2 * x * x - x * y + 3 * y + 1, "<QuadExpr: 2.0 * x ^ 2 - x * y + 3.0 * y + 1.0>"),
    (lambda x, y, z: 2 * x * x - x * y - 3 * y, "<QuadExpr: 2.0 * x ^ 2 - x * y - 3.0 * y>"),
    (lambda x, y, z: -(x * y), "<QuadExpr: - x * y>"),
    (lambda x, y, z: qp.QuadExpr(3), "<QuadExpr: 3.0>"),
    (lambda x, y, z: x * y * 0, "<QuadExpr: >"),
])
def test_text_forms(xyz, build, text):
    e = build(*xyz)
    assert str(e) == text and repr(e) == text


def test_quadratic_terms_of_other_number_types(xyz):
    x, y, z = xyz
    q = qp.QuadExpr()
    q.addTerms([1, -2, np.float64(1.0), 0], [x, y, z, x], [y, y, x, x])
    assert str(q) == "<QuadExpr: x * y - 2 * y ^ 2 + z * x>"


def test_empty_name_shows_the_coefficient(named):
    x, y, z = named
    x.VarName = ""
    assert str(x + y) == "<LinExpr: 1.0 + y>"
    assert str(2 * x) == "<LinExpr: 2.0>"


def test_shortening(named):
    x, y, z = named
    x.VarName = "a" * 240
    assert str(x + 1) == "<LinExpr: " + "a" * 240 + " + 1.0>"  # body of 246 characters: whole
    x.VarName = "a" * 250
    assert len(str(qp.LinExpr(x))) == len("<LinExpr: >") + 250
    x.VarName = "b" * 251
    body = str(qp.LinExpr(x))[len("<LinExpr: "):-1]
    assert body == "b" * 123 + " ... " + "b" * 123 and len(body) == 251


def test_non_ascii_names_are_cut_by_characters(named):
    x, y, z = named
    x.VarName = "é" * 120
    y.VarName = "ü" * 120
    body = str(x + y)[len("<LinExpr: "):-1]
    assert body == "é" * 120 + " + " + "ü" * 120
    z.VarName = "ö" * 20
    body = str(x + y + z)[len("<LinExpr: "):-1]
    assert body == "é" * 120 + " + " + " ... " + "ü" * 100 + " + " + "ö" * 20


def test_printing_reads_names_afresh(named):
    x, y, z = named
    e = x + y
    before = str(e)
    x.VarName = "renamed"
    assert before == "<LinExpr: x + y>" and str(e) == "<LinExpr: renamed + y>"
    assert str(e) == str(e)


def test_text_of_subclass_goes_through_its_str(xyz):
    class Named(qp.LinExpr):
        def __str__(self):
            return "<LinExpr: custom>"

    assert repr(Named(xyz[0])) == "<LinExpr: custom>"
    q = qp.QuadExpr()
    q.add(xyz[0] * xyz[1])
    q.getLinExpr  # the linear part of a QuadExpr is always a plain LinExpr
    assert str(q) == "<QuadExpr: x * y>"


def test_unnamed_handle_raises_the_read_error():
    e = qp.LinExpr(qp.Var())
    with pytest.raises(qp.QuorvexError):
        str(e)

"""Long matrix expressions: an intermediate MLinExpr that only the interpreter holds may take the next operation's
result into its own cells. Whatever route a step takes, the cells must be those of the same steps over operands held
elsewhere, and an operand that anything else holds must keep its cells."""
import math

import numpy as np
import pytest

import quorvexpy as qp

N = 72  # 71 x 71 and 72 x 71 slices: enough cells for an intermediate to be written over


@pytest.fixture(scope="module")
def grid(quiet_env):
    model = qp.Model("", quiet_env)
    y, z = model.addMVar((N, N)), model.addMVar((2, N - 1, N - 1))
    yield model, y, z
    model.dispose()


def snapshot(m):
    """Each cell's terms and constant in C order; the constant by its text, so that -0.0 and 0.0 differ."""
    def cell(e):
        if isinstance(e, qp.Var):
            return ("Var", e.index)
        return ([(e.getCoeff(i), e.getVar(i).index) for i in range(e.size())], repr(e.getConstant()))
    return [cell(m[index].item()) for index in np.ndindex(m.shape)]


def plain(e):
    return e


def chain(y, v, h, steps):
    """`steps` additions of shifted slices onto one intermediate: cells of more terms than a short sum holds."""
    e = h(y[1:, 1:] - y[:-1, :-1])
    for k in range(steps):
        e = h(h(e + y[1:, :-1]) - 0.5 * y[:-1, 1:]) if k % 2 else h(e - y[:-1, 1:])
    return e


def heat_step(y, h):
    """One step of a discretised heat equation, as a model writes it over the slices of a grid of variables."""
    return h(h(h(y[1:, 1:-1] - y[:-1, 1:-1]) / 0.25) - h(h(0.5 * h(h(h(h(h(
        y[:-1, :-2] - h(2 * y[:-1, 1:-1])) + y[:-1, 2:]) + y[1:, :-2]) - h(2 * y[1:, 1:-1])) + y[1:, 2:])) / 4e-6))


# Each builds one expression; h wraps every intermediate (the identity leaves it a temporary, `held` keeps it).
EXPRESSIONS = {
    "heat step": lambda y, z, v, h: heat_step(y, h),
    "variable matrix minus temporary": lambda y, z, v, h: y[1:, 1:] - h(h(y[:-1, :-1] + 1.5) * 3),
    "variable matrix plus temporary": lambda y, z, v, h: y[1:, 1:] + h(-h(y[:-1, :-1] - y[1:, :-1])),
    "numbers and arrays": lambda y, z, v, h: h(h(h(h(y[1:, 1:] - 2.5) - 3) + np.arange(N - 1.0)) * np.linspace(
        -1, 1, N - 1)) + np.arange(N - 1)[:, None],
    "scalar expressions": lambda y, z, v, h: h(h(h(y[1:, 1:] * 2.0) + v) - (2 * v + 1)) - v,
    "products by 0 and 1": lambda y, z, v, h: h(h(h(y[1:, 1:] - y[:-1, :-1]) * 1) * 0) + h(h(y[1:, 1:] + 1.0) * 1.0),
    "temporary broadcast into a larger shape": lambda y, z, v, h: h(h(y[1:, 1:] - y[:-1, :-1]) + z) + np.zeros(
        (3, 2, N - 1, N - 1)),
    "long cells": lambda y, z, v, h: h(h(chain(y, v, h, 14) + 0.0) - 0.0) * -1,
    "one cell shared by all": lambda y, z, v, h: h(h(qp.MLinExpr.zeros((N - 1, N - 1)) + y[1:, 1:]) * 2.0) - 1.0,
    "negated constants": lambda y, z, v, h: h(-h(h(y[1:, 1:] * -1.0) + 0.0)) - (-0.0),
}


@pytest.mark.parametrize("build", EXPRESSIONS)
def test_cells_match_the_steps_over_held_operands(grid, build):
    model, y, z = grid
    v = y[0, 0].item()
    kept = []

    def held(e):
        kept.append(e)
        return e

    result = EXPRESSIONS[build](y, z, v, plain)
    expected = EXPRESSIONS[build](y, z, v, held)
    assert type(result) is qp.MLinExpr and result.shape == expected.shape
    assert snapshot(result) == snapshot(expected)


def test_comparison_of_a_temporary_gives_the_rows_of_the_held_expression(grid):
    model, y, _ = grid
    held = y[1:, 1:] - y[:-1, :-1] + 1.0
    expected = snapshot(held - 0)
    constraint = (y[1:, 1:] - y[:-1, :-1] + 1.0) == 0
    expression = constraint.__reduce__()[2][0]
    assert snapshot(expression) == expected
    assert snapshot(held) == snapshot(y[1:, 1:] - y[:-1, :-1] + 1.0)


@pytest.mark.parametrize("use", [
    pytest.param(lambda a, y: (a + y[1:, 1:]) * 2.0, id="name"),
    pytest.param(lambda a, y: -a, id="negation"),
    pytest.param(lambda a, y: [a][0] - y[1:, 1:], id="list item"),
])
def test_an_operand_held_elsewhere_keeps_its_cells(grid, use):
    model, y, _ = grid
    a = y[1:, 1:] - y[:-1, :-1] + 0.5
    before = snapshot(a)
    use(a, y)
    assert snapshot(a) == before


def test_an_operand_in_an_object_array_keeps_its_cells(grid):
    """numpy's object loop holds the array's only reference to the operand while it calls the operator."""
    model, y, _ = grid
    holder = np.empty(1, dtype=object)
    holder[0] = y[1:, 1:] - y[:-1, :-1]
    assert isinstance(holder[0], qp.MLinExpr)
    before = snapshot(holder[0])
    for operation in (lambda h: h + 1.0, lambda h: h * 2.0, lambda h: -h, lambda h: h - 1):
        operation(holder)
        assert snapshot(holder[0]) == before


def test_cells_shared_by_a_copy_stay_unchanged(grid):
    model, y, _ = grid
    a = y[1:, 1:] - y[:-1, :-1]
    before = snapshot(a)
    result = (a.copy() + 1.0) * 3.0
    assert snapshot(a) == before
    assert snapshot(result) == snapshot((y[1:, 1:] - y[:-1, :-1] + 1.0) * 3.0)


def test_constant_of_written_cells_is_a_float(grid):
    model, y, _ = grid
    result = (y[1:, 1:] - y[:-1, :-1] + 2) * 0.5
    constant = result[0, 0].item().getConstant()
    assert type(constant) is float and math.isclose(constant, 1.0)


def test_no_leaks_through_temporaries(grid, assert_no_leak):
    model, y, _ = grid

    def build():
        heat_step(y, plain) == 0

    assert_no_leak(build, rounds=40)

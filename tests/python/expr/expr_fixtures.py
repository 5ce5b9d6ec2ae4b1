"""Models the expression tests share: variables read from a small LP file, with x, y and z fixed by their bounds so
that a solve gives known solution values."""
import pytest

import quorvexpy as qp
from text_models import read_model

VALUES = {"x": 1.5, "y": -2.0, "z": 3.0}

LP = """Minimize
 obj: x + y + z
Subject To
 c0: x + y + z + b >= -100
Bounds
 x = 1.5
 y = -2
 z = 3
Binaries
 b
End
"""


@pytest.fixture(scope="module")
def model(quiet_env, tmp_path_factory):
    model = read_model(tmp_path_factory.mktemp("expr"), "fixed.lp", LP, quiet_env)
    yield model
    model.dispose()


@pytest.fixture(scope="module")
def xyz(model):
    x, y, z, b = model.getVars()
    return x, y, z


@pytest.fixture(scope="module")
def binary(model):
    return model.getVars()[3]


@pytest.fixture(scope="module")
def solved(model):
    model.optimize()
    return model


def terms(expr):
    """The linear terms of a LinExpr as (coefficient, variable name) pairs."""
    return [(expr.getCoeff(i), expr.getVar(i).VarName) for i in range(expr.size())]


def quad_terms(expr):
    return [(expr.getCoeff(i), expr.getVar1(i).VarName, expr.getVar2(i).VarName) for i in range(expr.size())]


def evaluate(expr):
    """The value of an expression at VALUES, read term by term (independent of getValue)."""
    if isinstance(expr, qp.Var):
        return VALUES[expr.VarName]
    if isinstance(expr, qp.QuadExpr):
        return evaluate(expr.getLinExpr()) + sum(
            c * VALUES[a] * VALUES[b] for c, a, b in quad_terms(expr))
    return expr.getConstant() + sum(c * VALUES[name] for c, name in terms(expr))

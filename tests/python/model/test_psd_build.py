import sys

import numpy as np
import pytest
import scipy.sparse as sp

from quorvexpy import QVX, PsdConstr, QuorvexError


def dense(matrix):
    return np.asarray(matrix.todense() if sp.issparse(matrix) else matrix, dtype=float)


def rows_in_step(m):
    n = m.NumConstrs
    return all(len(h) == n for h in (m.getConstrs(), m.getQConstrs(), m.getPsdConstrs()))


IDENTITY = np.eye(2)
SWAP = np.array([[0.0, 1.0], [1.0, 0.0]])


def test_psd_rows_share_the_row_index_space(m):
    x = m.addVar()
    X = m.addPsdVar(2)
    m.addConstr(x <= 1)
    c = m.addConstr(IDENTITY * X + 2 * x + 2 <= 5, "p")
    assert type(c) is PsdConstr and c.index == 1 and m.getPsdConstrs()[1] is c
    assert m.getConstrs()[1].index == 1 and rows_in_step(m)
    assert m.addConstr(x >= 0).index == 2


@pytest.mark.parametrize("make", [
    lambda X, Y: SWAP * X + IDENTITY * Y + IDENTITY * X,
    lambda X, Y: sp.csr_matrix(SWAP) * X + IDENTITY * Y + sp.coo_matrix(IDENTITY) * X,
])
def test_psd_rows_with_dense_and_sparse_coefficients(m, make):
    X, Y = m.addPsdVar(2), m.addPsdVar(2)
    c = m.addRange(make(X, Y), 1, 3)
    assert c.index == 0 and m.NumPsdConstrs == 1


@pytest.mark.parametrize("call, error", [
    (lambda m, X: m.addConstr(IDENTITY * X <= 1, None), TypeError),
    (lambda m, X: m.addRange(IDENTITY * X, None, None), TypeError),
    (lambda m, X: m.addConstr(np.array([[None, 1], [1, 0]]) * X <= 1), TypeError),
])
def test_psd_row_refusals_add_nothing(m, call, error):
    X = m.addPsdVar(2)
    with pytest.raises(error):
        call(m, X)
    assert m.NumConstrs == 0 and rows_in_step(m)


def test_psd_objective_matrices(m):
    X, Y = m.addPsdVar(2), m.addPsdVar(2)
    x = m.addVar()
    m.setObjective(IDENTITY * X + SWAP * X + 3 * x + 1)
    assert dense(X.PsdObj).tolist() == [[1.0, 1.0], [1.0, 1.0]]
    assert x.Obj == 3.0 and m.ObjCon == 1.0
    m.setObjective(SWAP * Y + 2 * SWAP * Y + 0 * x)
    assert dense(Y.PsdObj).tolist() == (3 * SWAP).tolist() and x.Obj == 0.0
    # The first objective's matrix is gone: X alone is free to be 0, Y's term bounded by trace(Y) = 1.
    m.addConstr(IDENTITY * Y == 1)
    m.addConstr(IDENTITY * X == 1)
    m.optimize()
    assert m.ObjVal == pytest.approx(-3.0, abs=1e-5)


def test_small_sdp_solves_to_its_optimum(m):
    # min <C, X> with trace(X) = 1, X psd: the smallest eigenvalue of C (here 1, for C = [[2, 1], [1, 2]]).
    C = np.array([[2.0, 1.0], [1.0, 2.0]])
    X = m.addPsdVar(obj=C, name="X")
    m.addConstr(IDENTITY * X == 1, "trace")
    m.setObjective(C * X, QVX.MINIMIZE)
    m.optimize()
    assert m.ObjVal == pytest.approx(1.0, abs=1e-5)


# A coefficient given as one triangle stands for the symmetric matrix it mirrors; one with entries in both
# triangles that is not symmetric stands for (C + C')/2. Each of these means [[1, -4], [-4, 1]] or [[1, -2], [-2, 1]]:
# with trace(X) = 1 the optimum is the smallest eigenvalue.
OBJECTIVE_MATRICES = [
    (np.array([[1.0, -4.0], [0.0, 1.0]]), -3.0),
    (np.array([[1.0, 0.0], [-4.0, 1.0]]), -3.0),
    (np.array([[1.0, -3.0], [-1.0, 1.0]]), -1.0),
]


@pytest.mark.parametrize("place", [
    lambda m, C: setattr(m.addPsdVar(2), "PsdObj", C),
    lambda m, C: m.addPsdVar(obj=C),
    lambda m, C: m.setObjective(C * m.addPsdVar(2), QVX.MINIMIZE),
])
@pytest.mark.parametrize("convert", [np.asarray, sp.coo_matrix])
@pytest.mark.parametrize("matrix, optimum", OBJECTIVE_MATRICES)
def test_non_symmetric_objective_matrix_keeps_its_optimum(m, place, convert, matrix, optimum):
    place(m, convert(matrix))
    m.addConstr(IDENTITY * m.getPsdVars()[0] == 1)
    m.optimize()
    assert m.ObjVal == pytest.approx(optimum, abs=1e-5)


@pytest.mark.parametrize("convert", [np.asarray, sp.csr_matrix])
@pytest.mark.parametrize("matrix", [[[0.0, 2.0], [0.0, 0.0]], [[0.0, 3.0], [1.0, 0.0]]])
def test_non_symmetric_row_matrix_keeps_its_optimum(m, convert, matrix):
    # Both matrices stand for [[0, 2], [2, 0]]: <A, X> = 4 X01, and min trace(X) with X01 >= 1/4 is 1/2.
    X = m.addPsdVar(obj=IDENTITY)
    m.addConstr(convert(np.array(matrix)) * X >= 1)
    m.optimize()
    assert m.ObjVal == pytest.approx(0.5, abs=1e-5)


def test_psd_rows_hold_no_stray_references(m):
    X = m.addPsdVar(2)
    expr = IDENTITY * X + SWAP * X
    before = sys.getrefcount(expr), sys.getrefcount(IDENTITY)
    for _ in range(100):
        m.addConstr(expr <= 4, "r")
        m.setObjective(expr)
    assert (sys.getrefcount(expr), sys.getrefcount(IDENTITY)) == before

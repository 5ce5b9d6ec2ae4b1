"""The matrix product @ with array operands: dense and sparse kernels checked against numpy on solution values,
result classes, term structure, and the refusals."""
import numpy as np
import pytest
import scipy.sparse as sp

import quorvexpy as qp
from text_models import read_model

N = 6
X = np.array([1.5, -2.0, 3.0, 0.5, 4.0, -1.0])
LP = ("Minimize\n obj: x0\nSubject To\n c0: x0 + x1 >= -100\nBounds\n"
      + "".join(f" x{i} = {value}\n" for i, value in enumerate(X)) + "End\n")

A23 = np.array([[1.0, 0.0, -2.0], [3.5, 1.0, 4.0]])
A32 = A23.T.copy()
A34 = np.arange(12.0).reshape(3, 4) - 5
A42 = np.array([[1.0, 0.0], [0.0, 0.0], [2.0, -1.0], [0.0, 3.0]])


@pytest.fixture(scope="module")
def model(quiet_env, tmp_path_factory):
    model = read_model(tmp_path_factory.mktemp("expr"), "matmul.lp", LP, quiet_env)
    model.optimize()
    return model


@pytest.fixture
def x(model):
    return qp.MVar.fromlist(model.getVars())


def lin(x):
    """An MLinExpr 2 x + 1 over the variables: cells with constants."""
    return x * 2.0 + 1


def quad(x):
    return x * x + x


LIN = X * 2 + 1
QUAD = X * X + X

# (product, expected value, class of the result)
PRODUCTS = {
    "nv 2-D @ 1-D": (lambda x: A23 @ x[:3], A23 @ X[:3], qp.MLinExpr),
    "nv 1-D @ 1-D": (lambda x: A23[1] @ x[:3], A23[1] @ X[:3], qp.MLinExpr),
    "nv 1-D @ 2-D": (lambda x: A23[0, :2] @ x.reshape(2, 3), A23[0, :2] @ X.reshape(2, 3), qp.MLinExpr),
    "nv 2-D @ 2-D": (lambda x: A32 @ x.reshape(2, 3), A32 @ X.reshape(2, 3), qp.MLinExpr),
    "nv int array": (lambda x: np.array([[1, 2, 3]]) @ x[:3], np.array([[1, 2, 3]]) @ X[:3], qp.MLinExpr),
    "nv list of lists": (lambda x: [[1, 2], [3, 4]] @ x[:2], np.array([[1, 2], [3, 4]]) @ X[:2], qp.MLinExpr),
    "nv transposed view": (lambda x: A23 @ x.reshape(2, 3).T, A23 @ X.reshape(2, 3).T, qp.MLinExpr),
    "nv reversed view": (lambda x: A23 @ x[::-2], A23 @ X[::-2], qp.MLinExpr),
    "vn 2-D @ 2-D": (lambda x: x.reshape(2, 3) @ A34, X.reshape(2, 3) @ A34, qp.MLinExpr),
    "vn 1-D @ 2-D": (lambda x: x[3:] @ A32, X[3:] @ A32, qp.MLinExpr),
    "vn 2-D @ 1-D": (lambda x: x.reshape(3, 2) @ A23[:, 0], X.reshape(3, 2) @ A23[:, 0], qp.MLinExpr),
    "vv 1-D @ 1-D": (lambda x: x[:3] @ x[3:], X[:3] @ X[3:], qp.MQuadExpr),
    "vv 2-D @ 2-D": (lambda x: x.reshape(2, 3) @ x.reshape(3, 2), X.reshape(2, 3) @ X.reshape(3, 2), qp.MQuadExpr),
    "vv transposed": (lambda x: x.reshape(2, 3).T @ x.reshape(2, 3), X.reshape(2, 3).T @ X.reshape(2, 3),
                      qp.MQuadExpr),
    "csr @ mv": (lambda x: sp.csr_matrix(A23) @ x[:3], A23 @ X[:3], qp.MLinExpr),
    "csc @ mv": (lambda x: sp.csc_matrix(A23) @ x[:3], A23 @ X[:3], qp.MLinExpr),
    "coo int @ mv 2-D": (lambda x: sp.coo_matrix(A42.astype(int)) @ x.reshape(2, 3), A42 @ X.reshape(2, 3),
                         qp.MLinExpr),
    "sparse array @ mv": (lambda x: sp.csr_array(A23) @ x[:3], A23 @ X[:3], qp.MLinExpr),
    "mv @ csc": (lambda x: x[:3] @ sp.csc_matrix(A34), X[:3] @ A34, qp.MLinExpr),
    "mv 2-D @ csr": (lambda x: x.reshape(2, 3) @ sp.csr_matrix(A34), X.reshape(2, 3) @ A34, qp.MLinExpr),
    "mv 3x2 @ coo": (lambda x: x.reshape(3, 2) @ sp.coo_matrix(A42.T), X.reshape(3, 2) @ A42.T, qp.MLinExpr),
    "nl dense": (lambda x: A23 @ lin(x)[:3], A23 @ LIN[:3], qp.MLinExpr),
    "ln dense": (lambda x: lin(x)[:3] @ A34, LIN[:3] @ A34, qp.MLinExpr),
    "csr @ ml": (lambda x: sp.csr_matrix(A23) @ lin(x)[:3], A23 @ LIN[:3], qp.MLinExpr),
    "ml @ csc": (lambda x: lin(x)[:3] @ sp.csc_matrix(A34), LIN[:3] @ A34, qp.MLinExpr),
    "nq dense": (lambda x: A23 @ quad(x)[:3], A23 @ QUAD[:3], qp.MQuadExpr),
    "qn dense": (lambda x: quad(x)[:3] @ A34, QUAD[:3] @ A34, qp.MQuadExpr),
    "csr @ mq": (lambda x: sp.csr_matrix(A23) @ quad(x)[:3], A23 @ QUAD[:3], qp.MQuadExpr),
    "mq @ csc": (lambda x: quad(x)[:3] @ sp.csc_matrix(A34), QUAD[:3] @ A34, qp.MQuadExpr),
    "ml @ mv": (lambda x: lin(x)[:3] @ x[3:], LIN[:3] @ X[3:], qp.MQuadExpr),
    "mv @ ml": (lambda x: x[3:] @ lin(x)[:3], X[3:] @ LIN[:3], qp.MQuadExpr),
    "ml @ ml": (lambda x: lin(x)[:3] @ lin(x)[3:], LIN[:3] @ LIN[3:], qp.MQuadExpr),
    "object array @ ml": (lambda x: np.array(x[:3].tolist(), dtype=object) @ lin(x)[3:], X[:3] @ LIN[3:],
                          qp.MLinExpr),
    "3-D numbers @ mv": (lambda x: np.ones((2, 2, 3)) @ x[:3], np.ones((2, 2, 3)) @ X[:3], qp.MLinExpr),
}


@pytest.mark.parametrize("name", PRODUCTS)
def test_products_agree_with_numpy_on_values(x, name):
    product, expected, cls = PRODUCTS[name]
    result = product(x)
    assert type(result) is cls and result.shape == np.shape(expected)
    assert np.allclose(result.getValue(), expected)


def terms(e):
    return [(e.getCoeff(i), e.getVar(i).VarName) for i in range(e.size())]


def test_dense_kernels_keep_every_term(x):
    e = (np.array([2, 0, 1]) @ x[[0, 1, 0]]).item()
    assert type(e) is qp.LinExpr and terms(e) == [(2.0, "x0"), (0.0, "x1"), (1.0, "x0")]
    assert all(type(c) is float for c, _ in terms(e)) and e.getConstant() == 0.0
    q = (x[:2] @ x[[1, 1]]).item()
    assert type(q) is qp.QuadExpr and q.size() == 2
    assert [q.getCoeff(i) for i in range(2)] == [1, 1] and all(type(q.getCoeff(i)) is int for i in range(2))
    assert [(q.getVar1(i).VarName, q.getVar2(i).VarName) for i in range(2)] == [("x0", "x1"), ("x1", "x1")]
    rows = (x.reshape(2, 3) @ np.array([1.0, 2.0, 3.0]))
    assert terms(rows[1].item()) == [(1.0, "x3"), (2.0, "x4"), (3.0, "x5")]


def test_sparse_kernels_follow_stored_order_and_skip_stored_zeros(x):
    # Column 0 stores rows 2 then 0 (out of order), column 1 stores an explicit zero, column 2 nothing.
    s = sp.csc_matrix((np.array([5.0, 7.0, 0.0]), np.array([2, 0, 1]), np.array([0, 2, 3, 3])), shape=(3, 3))
    r = x[:3] @ s
    assert r.shape == (3,)
    assert terms(r[0].item()) == [(5.0, "x2"), (7.0, "x0")]
    assert terms(r[1].item()) == [] and terms(r[2].item()) == []
    assert [type(r[k].item()) for k in range(3)] == [qp.LinExpr] * 3
    assert (x[:3] @ sp.csc_matrix((3, 0))).shape == (0,)
    c = (sp.csr_matrix(np.array([[2.0, 3.0]])) @ lin(x)[:2]).item()
    assert c.getConstant() == 5.0 and terms(c) == [(4.0, "x0"), (6.0, "x1")]
    wide = sp.csc_matrix((np.array([1.0]), np.array([1], dtype=np.int64), np.array([0, 1], dtype=np.int64)),
                         shape=(3, 1))
    assert terms((x[:3] @ wide)[0].item()) == [(1.0, "x1")]


def corrupt(indices=None, indptr=None):
    s = sp.csc_matrix(np.eye(3))
    if indices is not None:
        s.indices = np.array(indices, dtype=np.int32)
    if indptr is not None:
        s.indptr = np.array(indptr, dtype=np.int32)
    return s


@pytest.mark.parametrize("product, error, message", [
    (lambda x: np.ones(0) @ x[:3], ValueError, "matmul operand is empty"),
    (lambda x: x[:0] @ np.ones((3, 2)), ValueError, "matmul operand is empty"),
    (lambda x: np.ones(3) @ x[:4], ValueError, "matmul: (3,) @ (4,) operation not support"),
    (lambda x: np.ones((2, 3)) @ x.reshape(2, 3), ValueError, "matmul: (2, 3) @ (2, 3) operation not support"),
    (lambda x: x[:3] @ x[:2], ValueError, "matmul: (3,) @ (2,) operation not support"),
    (lambda x: x[:3] @ sp.csr_matrix((4, 5)), ValueError, "matmul: (1, 3) @ (4, 5) operation not support"),
    (lambda x: sp.csr_matrix((4, 5)) @ x[:3], ValueError, "matmul: (4, 5) @ (3, 1) operation not support"),
    (lambda x: x[:0] @ sp.csr_matrix((0, 5)), ValueError, "ndarray is empty"),
    (lambda x: quad(x) @ x, TypeError, "unsupported operand type(s) for @: `MQuadExpr` and `MVar`"),
    (lambda x: x @ quad(x), TypeError, "unsupported operand type(s) for @: `MVar` and `MQuadExpr`"),
    (lambda x: x @ x[0].item(), TypeError, "unsupported operand type(s) for @: `MVar` and `Var`"),
    (lambda x: x @ 2, TypeError, "unsupported operand type(s) for @: `MVar` and `int`"),
    (lambda x: [1.0, 2.0] @ x[0].item(), TypeError, "unsupported operand type(s) for @: `list` and `Var`"),
    # Cells that are not variables are refused before any cell is read as one.
    (lambda x: qp.MVar.fromlist([1.0, 2.0]) @ x[:2], TypeError, "Cannot convert numpy.float64 to quorvexpy.Var"),
    (lambda x: np.ones(2) @ qp.MVar.fromlist([x[0].item(), None]), TypeError,
     "Cannot convert NoneType to quorvexpy.Var"),
    (lambda x: qp.MVar.fromlist([x[0].item(), None]) @ sp.csc_matrix(np.ones((2, 2))), TypeError,
     "Cannot convert NoneType to quorvexpy.Var"),
    (lambda x: qp.MLinExpr.new(np.array([x[0].item() * 1.0, 1.0], dtype=object)) @ sp.csc_matrix(np.ones((2, 2))),
     TypeError, "Cannot convert float to quorvexpy.LinExpr"),
    (lambda x: qp.MLinExpr.new(np.array([0, 0], dtype=object)) @ sp.csc_matrix(np.ones((2, 2))), TypeError,
     "Cannot convert int to quorvexpy.LinExpr"),
    (lambda x: sp.csr_matrix(np.ones((2, 2))) @ qp.MVar.fromlist([1.0, 2.0]), TypeError,
     "Cannot convert float to quorvexpy.Var"),
    # Index arrays that point outside the operands are refused, never read.
    (lambda x: x[:3] @ corrupt(indices=[0, 1, 7]), ValueError, "matmul: the sparse matrix has invalid index arrays"),
    (lambda x: x[:3] @ corrupt(indices=[0, -1, 2]), ValueError, "matmul: the sparse matrix has invalid index arrays"),
    (lambda x: x[:3] @ corrupt(indptr=[0, 2, 1, 3]), ValueError,
     "matmul: the sparse matrix has invalid index arrays"),
    (lambda x: x[:3] @ corrupt(indptr=[0, 1, 2, 9]), ValueError,
     "matmul: the sparse matrix has invalid index arrays"),
])
def test_refusals(x, product, error, message):
    with pytest.raises(error) as caught:
        product(x)
    assert str(caught.value) == message


def test_operands_are_left_unchanged(x):
    a = np.asfortranarray(A32)
    before = x.tolist()
    view = x.reshape(2, 3)
    a @ view
    view @ sp.coo_matrix(A34)
    assert x.tolist() == before and a.flags.f_contiguous and np.array_equal(a, A32)


def refused(product):
    def run():
        try:
            product()
        except (ValueError, TypeError):
            pass
    return run


LEAK_CASES = {
    "dense": lambda x: lambda: A23 @ x[:3],
    "vv": lambda x: lambda: x[:3] @ x[3:],
    "vn": lambda x: lambda: x.reshape(2, 3) @ A34,
    "sparse left": lambda x: lambda: sp.csr_matrix(A23) @ x[:3],
    "sparse right": lambda x: lambda: x[:3] @ sp.csc_matrix(A34),
    "sparse ml": lambda x: (lambda l3: lambda: sp.csr_matrix(A23) @ l3)(lin(x)[:3]),
    "sparse mq": lambda x: (lambda q3: lambda: q3 @ sp.csc_matrix(A34))(quad(x)[:3]),
    "ml @ mv": lambda x: (lambda l3: lambda: l3 @ x[3:])(lin(x)[:3]),
    "shape error": lambda x: refused(lambda: np.ones(3) @ x[:4]),
    "bad indices": lambda x: refused(lambda: x[:3] @ corrupt(indices=[0, 1, 7])),
    "bad cells": lambda x: refused(lambda: qp.MVar.fromlist([1.0, 2.0]) @ x[:2]),
}


@pytest.mark.parametrize("case", LEAK_CASES)
def test_no_leaks(x, assert_no_leak, case):
    assert_no_leak(LEAK_CASES[case](x), rounds=4000)

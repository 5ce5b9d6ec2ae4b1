"""Timings of the matrix classes: the operators cell by cell, dense and sparse products with an MVar, MVar.sum and
bulk X reads.

Run after installing the package: python bench/matrix.py
"""
import os
import tempfile
import time

import numpy as np
import scipy.sparse as sp

import quorvexpy as qp
from attributes import best_of


def model_with_vars(env, n):
    """A model of n fixed variables read from an LP file, solved so that X can be read."""
    path = os.path.join(tempfile.mkdtemp(), "bench.lp")
    with open(path, "w") as f:
        f.write("Minimize\n obj: x0\nSubject To\n c0: x0 >= 0\nBounds\n")
        f.writelines(f" x{i} = {i % 7}\n" for i in range(n))
        f.write("End\n")
    model = qp.read(path, env)
    return model, qp.MVar.fromlist(model.getVars())


def cell_operations(env, n=1_000_000):
    """Nanoseconds per cell of the operators on arrays of n cells, each result dropped within its time; then per cell
    and operation of one longer expression, whose intermediates only the interpreter holds."""
    model = qp.Model("", env)
    x, y, v = model.addMVar(n), model.addMVar(n), model.addVar()
    two, three = x - y, x - y + 1.0 * x
    numbers = np.arange(n, dtype=np.float64)
    cases = {
        "MVar - MVar": lambda: x - y,
        "MVar + MVar": lambda: x + y,
        "-MVar": lambda: -x,
        "MLinExpr(2) + MVar": lambda: two + x,
        "MLinExpr(3) - MLinExpr(2)": lambda: three - two,
        "2.5 * MLinExpr(2)": lambda: 2.5 * two,
        "MLinExpr(2) / 4": lambda: two / 4,
        "MLinExpr(2) + float array": lambda: two + numbers,
        "MLinExpr(2) - Var": lambda: two - v,
        "MLinExpr(3) == 0": lambda: three == 0,
    }
    for label, action in cases.items():
        print(f"{label + ':':<36} {best_of(3, action) / n * 1e9:8.0f} ns per cell")
    # Inside one expression each intermediate is held by nothing but the interpreter: the next step may reuse it.
    chain = lambda: (x - y) * 2.0 + x - 1.0 == 0  # noqa: E731
    print(f"{'(x - y) * 2.0 + x - 1.0 == 0:':<36} {best_of(3, chain) / (5 * n) * 1e9:8.0f} ns per cell and operation")


def main():
    env = qp.Env(params={"OutputFlag": 0})
    rng = np.random.default_rng(1)
    cell_operations(env)

    model, x = model_with_vars(env, 1000)
    dense = rng.standard_normal((1000, 1000))
    print(f"dense 1000x1000 @ MVar(1000):        {best_of(3, lambda: dense @ x):8.3f} s")
    print(f"MVar(1000) @ dense 1000x1000:        {best_of(3, lambda: x @ dense):8.3f} s")

    big_model, y = model_with_vars(env, 100_000)
    n, nnz = 100_000, 1_000_000
    rows, cols = rng.integers(0, n, nnz), rng.integers(0, n, nnz)
    sparse = sp.coo_matrix((rng.standard_normal(nnz), (rows, cols)), shape=(n, n)).tocsr()
    print(f"sparse 1e5x1e5 ({sparse.nnz} nnz) @ MVar(1e5): {best_of(3, lambda: sparse @ y):8.3f} s")
    csc = sparse.tocsc()
    print(f"MVar(1e5) @ sparse 1e5x1e5 csc:      {best_of(3, lambda: y @ csc):8.3f} s")

    print(f"MVar(1e5).sum():                     {best_of(3, lambda: y.sum()):8.3f} s")
    grid = y.reshape(10, 10_000)
    print(f"MVar(10x10000).sum(axis=1):          {best_of(3, lambda: grid.sum(axis=1)):8.3f} s")

    big_model.optimize()
    print(f"MVar(1e5).X bulk read:               {best_of(3, lambda: y.X):8.4f} s")
    print(f"MVar(1e5).setAttr('Obj', 1.0):       {best_of(3, lambda: y.setAttr('Obj', 1.0)):8.4f} s")
    env.dispose()


if __name__ == "__main__":
    main()

"""A model in matrix form, from scipy sparse data: variables as an array, rows as A @ x >= b, results as arrays.

A small blending problem: three feeds with costs c, two nutrients with the least amounts b, and A[i, j] the amount of
nutrient i in one unit of feed j, kept as a scipy CSR matrix as it would come from a larger data source. addMVar makes
the variables as one MVar, addMConstr adds one row per row of A, and the results (X of the variables, DualSoln of
the rows) come back as numpy arrays of their shapes. The objective c @ x is a 0-d MLinExpr; .item() gives the LinExpr
that setObjective takes.

It prints:

    Set parameter OutputFlag to value 0
    Cost: 17.3333
    Feeds: [0.     8.     0.3333]
    Duals of the nutrient rows: [0.6667 1.3333]
    The same rows from A @ x >= b: 2
"""
import numpy as np
import scipy.sparse as sp

import quorvexpy as qp
from quorvexpy import QVX


def main():
    A = sp.csr_matrix(np.array([[2.0, 1.0, 0.0],
                                [0.0, 1.0, 3.0]]))
    b = np.array([8.0, 9.0])
    c = np.array([3.0, 2.0, 4.0])

    m = qp.Model("blend")
    m.setParam("OutputFlag", 0)
    x = m.addMVar(3, name="feed")
    nutrients = m.addMConstr(A, x, ">", b, name="nutrient")
    m.setObjective((c @ x).item(), QVX.MINIMIZE)
    m.optimize()

    np.set_printoptions(precision=4, suppress=True)
    print("Cost: {:g}".format(m.ObjVal))
    print("Feeds:", x.X)
    print("Duals of the nutrient rows:", nutrients.DualSoln)

    # The operator form builds the same rows: a comparison of an MLinExpr, added with addConstr.
    same = m.addConstr(A @ x >= b, name="again")
    print("The same rows from A @ x >= b:", same.shape[0])
    m.dispose()


if __name__ == "__main__":
    main()

"""Matrix sums and differences whose operands hold numbers where variables usually are (an MVar or MLinExpr may hold
anything, by `new`, `fromlist` or a pickled state): the numbers act as constants, cell by cell, and nothing reads a
number as an object. The forms run in a separate interpreter, so that a crash fails the test rather than the run."""
import json

import pytest

PROGRAM = r"""
import json, pickle
import numpy as np
import quorvexpy as qp
from quorvexpy import MVar, MLinExpr

m = qp.Model()
m.Params.OutputFlag = 0
x = m.addMVar(2, name="x")
x22 = m.addMVar((2, 2), name="y")


def restored(cls, state):
    f, args, _ = (MVar.fromlist([1.0]) if cls is MVar else MLinExpr.zeros(1)).__reduce__()
    made = f(*args)
    made.__setstate__((state,))
    return pickle.loads(pickle.dumps(made))


def cells(result):
    if isinstance(result, qp.TempConstr):
        added = m.addConstr(result).tolist()
        return [[c.LHS, c.RHS, [m.getRow(c).getCoeff(i) for i in range(m.getRow(c).size())]] for c in added]
    out = []
    for index in np.ndindex(result.shape):
        e = result[index].item() + 0
        out.append([e.getConstant(), [e.getCoeff(i) for i in range(e.size())]])
    return out


def in_place(e, other):
    e += other
    return e


FORMS = {
    "x + MVar of floats": lambda: x + MVar.fromlist([1.0, 2.0]),
    "MVar of floats + x": lambda: MVar.fromlist([1.0, 2.0]) + x,
    "x - MVar of floats": lambda: x - MVar.fromlist([1.0, 2.0]),
    "MVar of floats - x": lambda: MVar.fromlist([1.0, 2.0]) - x,
    "MLinExpr + MLinExpr of floats": lambda: (x + 0) + MLinExpr.new(np.array([1.0, 2.0])),
    "MLinExpr - MLinExpr of ints": lambda: (x + 0) - MLinExpr.new(np.array([1, 2])),
    "MLinExpr += MVar of floats": lambda: in_place(x + 0, MVar.fromlist([1.0, 2.0])),
    "MVar of floats <= x": lambda: MVar.fromlist([1.0, 2.0]) <= x,
    "2x2 + MVar of floats": lambda: x22 + MVar.fromlist([1.0, 2.0]),
    "x + MVar of bools": lambda: x + MVar.fromlist([True, False]),
    "x + restored MVar of 5": lambda: x + restored(MVar, 5),
    "x + restored MVar of a list": lambda: x + restored(MVar, [1.0, 2.0]),
    "x - restored MLinExpr of floats": lambda: x - restored(MLinExpr, np.array([1.0, 2.0])),
    "restored MLinExpr of floats + x": lambda: restored(MLinExpr, np.array([1.0, 2.0])) + x,
    "MLinExpr += restored MVar of floats": lambda: in_place(x + 0, restored(MVar, np.array([1.0, 2.0]))),
    "x + MVar of texts": lambda: x + MVar.fromlist(["a", "b"]),
}

results = {}
for name, form in FORMS.items():
    try:
        results[name] = cells(form())
    except Exception as error:
        results[name] = type(error).__name__
print(json.dumps(results))
"""

PLUS = [[1.0, [1.0]], [2.0, [1.0]]]
EXPECTED = {
    "x + MVar of floats": PLUS,
    "MVar of floats + x": PLUS,
    "x - MVar of floats": [[-1.0, [1.0]], [-2.0, [1.0]]],
    "MVar of floats - x": [[1.0, [-1.0]], [2.0, [-1.0]]],
    "MLinExpr + MLinExpr of floats": PLUS,
    "MLinExpr - MLinExpr of ints": [[-1.0, [1.0]], [-2.0, [1.0]]],
    "MLinExpr += MVar of floats": PLUS,
    "MVar of floats <= x": [[-1e20, -1.0, [-1.0]], [-1e20, -2.0, [-1.0]]],
    "2x2 + MVar of floats": PLUS + PLUS,
    "x + MVar of bools": [[1.0, [1.0]], [0.0, [1.0]]],
    "x + restored MVar of 5": [[5.0, [1.0]], [5.0, [1.0]]],
    "x + restored MVar of a list": PLUS,
    "x - restored MLinExpr of floats": [[-1.0, [1.0]], [-2.0, [1.0]]],
    "restored MLinExpr of floats + x": PLUS,
    "MLinExpr += restored MVar of floats": PLUS,
    "x + MVar of texts": "TypeError",
}


def test_number_cells_of_matrix_operands_are_constants(run_python):
    done = run_python(PROGRAM)
    assert done.returncode == 0, done.stderr
    results = json.loads(done.stdout.strip().splitlines()[-1])
    assert results == EXPECTED

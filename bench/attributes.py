"""Attribute engine benchmark: one read of X and one write of Obj for every variable of a 1e6-column model.

Run with the installed package:  python bench/attributes.py [columns]
"""
import os
import sys
import tempfile
import time

import numpy as np

import quorvexpy


def write_mps(path, n):
    with open(path, "w") as f:
        f.write("NAME BENCH\nROWS\n N obj\n L c0\nCOLUMNS\n")
        f.writelines(f" x{j} obj {1 + j % 7} c0 1\n" for j in range(n))
        f.write(f"RHS\n rhs c0 {n // 2}\nBOUNDS\n")
        f.writelines(f" UP bnd x{j} 1\n" for j in range(n))
        f.write("ENDATA\n")


def best_of(rounds, action):
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        action()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "bench.mps")
        write_mps(path, n)
        model = quorvexpy.read(path)
    model.Params.OutputFlag = 0
    model.optimize()
    xs = model.getVars()
    obj = np.arange(n, dtype=np.float64)
    values = model.getAttr("X", xs)
    assert len(values) == n

    read = best_of(5, lambda: model.getAttr("X", xs))
    write = best_of(5, lambda: model.setAttr("Obj", xs, obj))
    returned = np.zeros(n)
    as_list = best_of(5, returned.tolist)
    print(f"variables                          {n}")
    print(f"getAttr('X', all vars)             {read * 1e3:8.2f} ms  ({read / n * 1e9:6.2f} ns per variable)")
    print(f"  of which Model.getAttr's tolist()    {as_list * 1e3:8.2f} ms")
    print(f"  engine call (the rest)             {(read - as_list) * 1e3:8.2f} ms")
    print(f"setAttr('Obj', all vars, ndarray)  {write * 1e3:8.2f} ms  ({write / n * 1e9:6.2f} ns per variable)")
    model.dispose()


if __name__ == "__main__":
    main()

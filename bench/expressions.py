"""Cost of building expressions: quicksum over many variables, `e += c * x` in a loop, LinExpr from coefficient and
variable sequences, and small comparisons such as `2 * x + 3 * y <= 4`.

Run by hand after installing the package: python3 bench/expressions.py [variables]
"""
import ctypes
import os
import sys
import tempfile
import time

import numpy as np

import quorvexpy as qp


def write_mps(path, columns):
    """A model of `columns` free-standing variables in one row."""
    with open(path, "w") as out:
        out.write("NAME EXPR\nROWS\n N obj\n L r0\nCOLUMNS\n")
        out.writelines(f" x{j} obj 1 r0 1\n" for j in range(columns))
        out.write("RHS\n rhs r0 1\nENDATA\n")


def timed(label, action, terms):
    start = time.perf_counter()
    result = action()
    seconds = time.perf_counter() - start
    print(f"{label:<42} {seconds:8.3f} s  {seconds / terms * 1e9:8.1f} ns/term")
    return result


class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]


def allocated_bytes():
    """Bytes the C allocator has handed out (glibc): the term vectors live outside the interpreter's tracker."""
    libc = ctypes.CDLL(None)
    libc.mallinfo2.restype = MallInfo2
    info = libc.mallinfo2()
    return info.uordblks + info.hblkhd


def held_memory(label, action, terms):
    before = allocated_bytes()
    result = action()
    held = allocated_bytes() - before
    print(f"{label:<42} {held / 2**20:8.1f} MiB  {held / terms:8.1f} B/term")
    return result


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    env = qp.Env(params={"OutputFlag": 0})
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "expr.mps")
        write_mps(path, n)
        model = qp.read(path, env)
    xs = model.getVars()
    coeffs = [float(i % 7 + 1) for i in range(n)]
    array = np.array(coeffs)

    held = held_memory("memory held by quicksum's result", lambda: qp.quicksum(xs), n)
    del held
    held = held_memory("memory held by LinExpr(list, list)", lambda: qp.LinExpr(coeffs, xs), n)
    del held

    e = timed(f"quicksum of {n} variables", lambda: qp.quicksum(xs), n)
    assert e.size() == n

    def accumulate():
        e = qp.LinExpr()
        for c, x in zip(coeffs, xs):
            e += c * x
        return e

    e = timed(f"{n} x  e += c * x", accumulate, n)
    assert e.size() == n
    e = timed(f"LinExpr(list, list), {n} terms", lambda: qp.LinExpr(coeffs, xs), n)
    assert e.size() == n
    e = timed(f"LinExpr(ndarray, list), {n} terms", lambda: qp.LinExpr(array, xs), n)
    assert e.size() == n
    e.addTerms(coeffs, xs)
    timed(f"LinExpr.addTerms(list, list), {n} terms", lambda: qp.LinExpr().addTerms(coeffs, xs), n)

    x, y = xs[0], xs[1]
    rounds = min(n, 200_000)

    def comparisons():
        for _ in range(rounds):
            2 * x + 3 * y <= 4

    timed(f"{rounds} x  2 * x + 3 * y <= 4", comparisons, rounds)
    model.dispose()
    env.dispose()


if __name__ == "__main__":
    main()

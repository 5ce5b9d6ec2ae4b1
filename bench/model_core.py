"""Cost of the model core: making and disposing a model, and building the handle lists of a large model.

Run by hand after installing the package: python3 bench/model_core.py [columns]
"""
import os
import sys
import tempfile
import time

import quorvexpy as qp


def per_call(action, rounds):
    action()
    start = time.perf_counter()
    for _ in range(rounds):
        action()
    return (time.perf_counter() - start) / rounds


def write_mps(path, columns, rows):
    """A feasible LP: each column in one of `rows` rows, with an objective coefficient and an upper bound."""
    with open(path, "w") as out:
        out.write("NAME BIG\nROWS\n N obj\n")
        out.writelines(f" L r{i}\n" for i in range(rows))
        out.write("COLUMNS\n")
        out.writelines(f" x{j} obj -1 r{j % rows} 1\n" for j in range(columns))
        out.write("RHS\n")
        out.writelines(f" rhs r{i} {columns // rows}\n" for i in range(rows))
        out.write("BOUNDS\n")
        out.writelines(f" UP bnd x{j} 1\n" for j in range(columns))
        out.write("ENDATA\n")


def main():
    columns = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    rows = 1000
    env = qp.Env(params={"OutputFlag": 0})

    def make_and_dispose():
        qp.Model("bench", env).dispose()

    print(f"Model() + dispose(): {per_call(make_and_dispose, 20000) * 1e6:.2f} us")

    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "big.mps")
        write_mps(path, columns, rows)
        start = time.perf_counter()
        model = qp.read(path, env)
        read_seconds = time.perf_counter() - start
    handles = model.NumVars + 3 * model.NumConstrs
    start = time.perf_counter()
    model.ctypes.reload()  # rebuilds every handle list from the library's counts
    populate_seconds = time.perf_counter() - start
    print(f"read of {model.NumVars} columns and {model.NumConstrs} rows: {read_seconds:.2f} s")
    print(f"_populate: {populate_seconds:.3f} s for {handles} handles, {populate_seconds / handles * 1e9:.0f} ns per handle")

    xs = model.getVars()
    print(f"x.UB through attribute syntax: {per_call(lambda: xs[12345].UB, 100000) * 1e9:.0f} ns")
    print(f"model.getAttr('UB', all columns): {per_call(lambda: model.getAttr('UB', xs), 3) / len(xs) * 1e9:.0f} ns "
          "per column")
    model.dispose()


if __name__ == "__main__":
    main()

"""Attribute engine benchmark: one read of X and one write of Obj for every variable of a 1e6-column model; and the
reads of a solved model one at a time, beside pyoptinterface (HiGHS) when it is installed.

Run with the installed package:  python bench/attributes.py [columns]
                                 python bench/attributes.py single [columns]     # default 1e5 columns
Figures of the second form are ratios to the peer measured in the same run.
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


def per_op(action, count, rounds=5):
    def loop():
        for _ in range(count):
            action()

    return best_of(rounds, loop) / count * 1e9


def single_ours(n):
    """Nanoseconds per read: one variable's X three ways, X of all n variables (per variable), ObjVal."""
    env = quorvexpy.Env(params={"OutputFlag": 0})
    m = quorvexpy.Model("", env)
    xs = list(m.addVars(n, ub=1.0, obj=-1.0).values())
    m.addConstr(quorvexpy.quicksum(xs) <= n / 2)
    m.optimize()
    v = xs[n // 3]
    figures = {"v.X": per_op(lambda: v.X, 200_000),
               "v.getAttr('X')": per_op(lambda: v.getAttr("X"), 200_000),
               "getAttr('X', vars), per var": best_of(5, lambda: m.getAttr("X", xs)) / n * 1e9,
               "m.ObjVal": per_op(lambda: m.ObjVal, 200_000)}
    m.dispose()
    return figures


def single_peer(n):
    import pyoptinterface as poi
    from pyoptinterface import highs

    m = highs.Model()
    m.set_model_attribute(poi.ModelAttribute.Silent, True)
    xs = [m.add_variable(lb=0.0, ub=1.0) for _ in range(n)]
    m.add_linear_constraint(poi.quicksum(xs), poi.Leq, n / 2)
    m.set_objective(poi.quicksum(-1.0 * x for x in xs))
    m.optimize()
    v = xs[n // 3]
    value, attribute, objective = poi.VariableAttribute.Value, m.get_variable_attribute, poi.ModelAttribute.ObjectiveValue
    return {"v.X": per_op(lambda: m.get_value(v), 200_000),
            "v.getAttr('X')": per_op(lambda: attribute(v, value), 200_000),
            # pyoptinterface reads one variable per call: a list of them is read in a comprehension.
            "getAttr('X', vars), per var": best_of(5, lambda: [m.get_value(x) for x in xs]) / n * 1e9,
            "m.ObjVal": per_op(lambda: m.get_model_attribute(objective), 200_000)}


def single(n, rounds=3):
    try:
        import pyoptinterface  # noqa: F401
        sides = [single_ours, single_peer]
    except ImportError:
        sides = [single_ours]
    # The sides take turns, each keeping its best round: the machine's load drifts over a run.
    kept = [{} for _ in sides]
    for _ in range(rounds):
        for side, figures in zip(sides, kept):
            for label, value in side(n).items():
                figures[label] = min(value, figures.get(label, value))
    mine, peer = kept[0], kept[1] if len(kept) > 1 else {}
    print(f"{n} variables; ns per read")
    print(f"{'read':<30} {'quorvexpy':>10} {'pyoptinterface':>15} {'ratio':>7}")
    for label, value in mine.items():
        other = peer.get(label)
        ratio = f"{value / other:.2f}x" if other else "-"
        print(f"{label:<30} {value:10.1f} {other if other else float('nan'):15.1f} {ratio:>7}")


def main():
    if sys.argv[1:2] == ["single"]:
        return single(int(sys.argv[2]) if len(sys.argv) > 2 else 100_000)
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

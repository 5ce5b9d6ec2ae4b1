"""Cost of model building: single variables, vectorised variables, linear rows and generator rows.

Run by hand after installing the package: python3 bench/build.py [scale]   (scale 1.0: the full sizes below)
"""
import resource
import sys
import time

import quorvexpy as qp
from quorvexpy import quicksum


def timed(label, count, unit, action):
    start = time.perf_counter()
    action()
    seconds = time.perf_counter() - start
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(f"{label:<44} {seconds:8.3f} s  {seconds / count * 1e6:8.3f} us/{unit}  peak {peak:7.0f} MiB")


def main(scale):
    n_vars = int(1_000_000 * scale)
    n_rows = int(100_000 * scale)

    m = qp.Model()
    timed(f"{n_vars} addVar calls", n_vars, "var", lambda: [m.addVar() for _ in range(n_vars)])
    m.dispose()

    m = qp.Model()
    timed(f"{n_vars} addVar calls, named, bounded", n_vars, "var",
          lambda: [m.addVar(lb=-1.0, ub=1.0, name="x") for _ in range(n_vars)])
    m.dispose()

    m = qp.Model()
    timed(f"addVars({n_vars})", n_vars, "var", lambda: m.addVars(n_vars))
    m.dispose()

    m = qp.Model()
    timed(f"addVars({n_vars}, name='x')", n_vars, "var", lambda: m.addVars(n_vars, name="x"))
    m.dispose()

    m = qp.Model()
    x = list(m.addVars(10_000).values())
    exprs = [quicksum(x[(i * 7 + k * 13) % len(x)] * (k + 1) for k in range(10)) for i in range(n_rows)]
    timed(f"{n_rows} addConstr(10-term expr <= b)", n_rows, "row",
          lambda: [m.addConstr(e <= 5) for e in exprs])
    timed(f"{n_rows} addConstr(quicksum(...) <= b), build incl.", n_rows, "row",
          lambda: [m.addConstr(quicksum(x[(i + k) % len(x)] for k in range(10)) <= 5) for i in range(n_rows)])
    timed(f"addConstrs over a generator of {n_rows}", n_rows, "row",
          lambda: m.addConstrs((x[i % len(x)] + x[(i + 1) % len(x)] <= i for i in range(n_rows)), name="c"))
    timed(f"setObjective over {len(x)} variables", 1, "call",
          lambda: m.setObjective(quicksum(x)))
    m.dispose()


if __name__ == "__main__":
    main(float(sys.argv[1]) if len(sys.argv) > 1 else 1.0)

"""Indicator constraints against the same model written with big-M rows: fixed-charge network design.

Sources ship to customers through hubs. Every arc and every hub has a fixed cost for being used; flows carry no
declared upper bound, so a finite M for "arc closed -> no flow" exists only through the supply, demand and hub
capacity rows. Both models are solved at each size and the times are printed side by side, with their ratio.

Run by hand after installing the package: python3 bench/indicators.py [sizes] [seeds]
  sizes: comma-separated hub counts (default 4,6,8,10), seeds: instances per size (default 3)
"""
import random
import sys
import time

import quorvexpy as qp
from quorvexpy import QVX


def instance(hubs, seed):
    r = random.Random(seed)
    sources, customers = hubs, 3 * hubs
    demand = [r.randint(5, 30) for _ in range(customers)]
    total = sum(demand)
    supply = [r.randint(total // sources, 2 * total // sources) for _ in range(sources)]
    capacity = [r.randint(total // 3, total // 2) for _ in range(hubs)]
    arcs_in = [(s, h, r.randint(1, 9), r.randint(20, 80)) for s in range(sources) for h in range(hubs)]
    arcs_out = [(h, t, r.randint(1, 9), r.randint(10, 60)) for h in range(hubs) for t in range(customers)]
    hub_cost = [r.randint(100, 300) for _ in range(hubs)]
    return supply, demand, capacity, arcs_in, arcs_out, hub_cost


def build(data, indicators, env):
    supply, demand, capacity, arcs_in, arcs_out, hub_cost = data
    m = qp.Model(env=env)
    x_in = [m.addVar(obj=c) for (_, _, c, _) in arcs_in]
    x_out = [m.addVar(obj=c) for (_, _, c, _) in arcs_out]
    y_in = [m.addVar(vtype=QVX.BINARY, obj=f) for (_, _, _, f) in arcs_in]
    y_out = [m.addVar(vtype=QVX.BINARY, obj=f) for (_, _, _, f) in arcs_out]
    z = [m.addVar(vtype=QVX.BINARY, obj=f) for f in hub_cost]
    for s, cap in enumerate(supply):
        m.addConstr(qp.quicksum(x for x, a in zip(x_in, arcs_in) if a[0] == s) <= cap)
    for t, need in enumerate(demand):
        m.addConstr(qp.quicksum(x for x, a in zip(x_out, arcs_out) if a[1] == t) == need)
    for h, cap in enumerate(capacity):
        inflow = qp.quicksum(x for x, a in zip(x_in, arcs_in) if a[1] == h)
        m.addConstr(inflow == qp.quicksum(x for x, a in zip(x_out, arcs_out) if a[0] == h))
        if indicators:
            m.addConstr(inflow <= cap)
            m.addGenConstrIndicator(z[h], False, inflow, "<", 0.0)
        else:
            m.addConstr(inflow <= cap * z[h])
    for x, y, (s, h, _, _) in zip(x_in, y_in, arcs_in):
        if indicators:
            m.addGenConstrIndicator(y, False, x, "<", 0.0)
        else:
            m.addConstr(x <= min(supply[s], capacity[h]) * y)
    for x, y, (_, t, _, _) in zip(x_out, y_out, arcs_out):
        if indicators:
            m.addGenConstrIndicator(y, False, x, "<", 0.0)
        else:
            m.addConstr(x <= demand[t] * y)
    return m


def solve(data, indicators, env):
    m = build(data, indicators, env)
    start = time.perf_counter()
    m.optimize()
    seconds = time.perf_counter() - start
    result = (m.Status, m.ObjVal, seconds, m.NumVars)
    m.dispose()
    return result


def main():
    sizes = [int(v) for v in (sys.argv[1] if len(sys.argv) > 1 else "4,6,8,10").split(",")]
    seeds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    env = qp.Env(params={"OutputFlag": 0, "MaxTime": 120.0})
    print(f"{'hubs':>4} {'seed':>4} {'vars':>6} {'big-M s':>9} {'indicator s':>12} {'ratio':>6}  objectives")
    ratios = []
    for hubs in sizes:
        for seed in range(seeds):
            data = instance(hubs, seed)
            s1, obj1, t1, n = solve(data, False, env)
            s2, obj2, t2, _ = solve(data, True, env)
            ratio = t2 / max(t1, 1e-3)
            ratios.append(ratio)
            same = "same" if s1 == s2 == QVX.OPTIMAL and abs(obj1 - obj2) <= 1e-6 * max(1.0, abs(obj1)) else "DIFFER"
            print(f"{hubs:>4} {seed:>4} {n:>6} {t1:>9.3f} {t2:>12.3f} {ratio:>6.2f}  {obj1:.1f} {obj2:.1f} {same}")
    total = 1.0
    for r in ratios:
        total *= r
    print(f"geometric mean of indicator/big-M time: {total ** (1.0 / len(ratios)):.2f}")


if __name__ == "__main__":
    main()

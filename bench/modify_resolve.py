"""Modify and re-solve: the same loops of changes and re-solves through quorvexpy and through highspy, in one run.

Run by hand (highspy installed in the same environment):  python bench/modify_resolve.py [--quick] [--runs N]
Families:
- lp2000x800 / lp8000x3000: a random sparse LP (min c'x, Ax <= b, 0 <= x <= 1) solved once, then 20 changes, each
  followed by a re-solve: 5 objective coefficients, 5 upper bounds, 5 added rows and 5 added columns, interleaved;
  the time counts the changes and re-solves, not the first solve.
- cutstock: column generation for cutting stock; the master LP is re-solved after each column that the knapsack
  pricing (the same numpy code on both sides) finds, until none prices out; the time counts the master's re-solves,
  dual reads and added columns, not the pricing.
- benders: Benders decomposition of uncapacitated facility location; the master MIP (open facilities, one estimate of
  the assignment cost) is re-solved after each optimality cut, which the subproblem gives in closed form.
Each row shows the best time of N runs per side, the ratio ours / highspy, the simplex iterations of the timed
re-solves (LP families), the number of re-solves and both final objectives ("!" where they differ).
"""
import argparse
import math
import time

import highspy
import numpy as np
import scipy.sparse as sp

import quorvexpy as qp
from quorvexpy import QVX

INF = highspy.kHighsInf


def random_lp(rows, cols, seed):
    rng = np.random.default_rng(seed)
    a = sp.random(rows, cols, density=0.01 if cols <= 2000 else 0.002, random_state=seed, format="csr")
    return a, rng.uniform(5, 10, rows), rng.uniform(-2, -1, cols)


def changes(rows, cols, seed, count=20):
    """The change list: (kind, data) with kinds cycling cost, bound, row, column; indices refer to the model as it
    stands when the change is made."""
    rng = np.random.default_rng(seed + 1)
    out = []
    for k in range(count):
        kind = ("cost", "bound", "row", "col")[k % 4]
        if kind == "cost":
            out.append((kind, (int(rng.integers(cols)), float(rng.uniform(-3, -1)))))
        elif kind == "bound":
            out.append((kind, (int(rng.integers(cols)), float(rng.uniform(0, 0.5)))))
        elif kind == "row":
            idx = np.unique(rng.integers(0, cols, max(2, cols // 100)))
            out.append((kind, (idx, rng.uniform(0, 1, idx.size), float(rng.uniform(5, 10)))))
            rows += 1
        else:
            idx = np.unique(rng.integers(0, rows, max(2, rows // 100)))
            out.append((kind, (idx, rng.uniform(0, 1, idx.size), float(rng.uniform(-2, -1)))))
            cols += 1
    return out


class OursLp:
    def __init__(self, a, b, c):
        self.m = qp.Model()
        self.m.Params.OutputFlag = 0
        x = self.m.addMVar(a.shape[1], lb=0.0, ub=1.0, obj=c)
        self.m.addMConstr(a, x, "<", b)
        self.vars = self.m.getVars()
        self.rows = self.m.getConstrs()

    def solve(self):
        self.m.optimize()
        return self.m.getAttr("SPX/NumIters")

    def objective(self):
        return self.m.ObjVal

    def change(self, kind, data):
        if kind == "cost":
            self.vars[data[0]].Obj = data[1]
        elif kind == "bound":
            self.vars[data[0]].UB = data[1]
        elif kind == "row":
            idx, val, rhs = data
            self.rows.append(self.m.addLConstr(qp.LinExpr(val.tolist(), [self.vars[j] for j in idx]), "<", rhs))
        else:
            idx, val, cost = data
            column = qp.Column(val.tolist(), [self.rows[i] for i in idx])
            self.vars.append(self.m.addVar(lb=0.0, ub=1.0, obj=cost, column=column))

    def dispose(self):
        self.m.dispose()


class PeerLp:
    def __init__(self, a, b, c):
        self.h = highspy.Highs()
        self.h.setOptionValue("output_flag", False)
        n = a.shape[1]
        self.h.addCols(n, c, np.zeros(n), np.ones(n), 0, np.zeros(n, np.int32), np.zeros(0, np.int32), np.zeros(0))
        self.h.addRows(a.shape[0], np.full(a.shape[0], -INF), b, a.nnz, a.indptr[:-1].astype(np.int32),
                       a.indices.astype(np.int32), a.data)

    def solve(self):
        self.h.run()
        return self.h.getInfo().simplex_iteration_count

    def objective(self):
        return self.h.getInfo().objective_function_value

    def change(self, kind, data):
        if kind == "cost":
            self.h.changeColCost(data[0], data[1])
        elif kind == "bound":
            self.h.changeColBounds(data[0], 0.0, data[1])
        elif kind == "row":
            idx, val, rhs = data
            self.h.addRow(-INF, rhs, idx.size, idx.astype(np.int32), val)
        else:
            idx, val, cost = data
            self.h.addCol(cost, 0.0, 1.0, idx.size, idx.astype(np.int32), val)

    def dispose(self):
        pass


def lp_loop(side, rows, cols, seed):
    a, b, c = random_lp(rows, cols, seed)
    model = side(a, b, c)
    model.solve()
    steps = changes(rows, cols, seed)
    t = time.perf_counter()
    iters = 0
    for kind, data in steps:
        model.change(kind, data)
        iters += model.solve()
    dt = time.perf_counter() - t
    obj = model.objective()
    model.dispose()
    return dt, iters, len(steps), obj


# ---- column generation: cutting stock ----

def stock_data(items, seed, roll=1000):
    rng = np.random.default_rng(seed)
    widths = rng.integers(roll // 12, roll // 3, items)
    demand = rng.integers(20, 100, items)
    return roll, widths, demand


def price(roll, widths, duals):
    """The most valuable pattern by an unbounded knapsack over the roll's width: its value and item counts."""
    best = np.zeros(roll + 1)
    take = np.full(roll + 1, -1)
    for cap in range(1, roll + 1):
        fits = widths <= cap
        if not fits.any():
            continue
        gains = np.where(fits, duals + best[np.maximum(cap - widths, 0)], -1.0)
        k = int(np.argmax(gains))
        if gains[k] > best[cap - 1]:
            best[cap], take[cap] = gains[k], k
        else:
            best[cap], take[cap] = best[cap - 1], -2
    counts = np.zeros(len(widths))
    cap = roll
    while cap > 0 and take[cap] != -1:
        if take[cap] == -2:
            cap -= 1
            continue
        counts[take[cap]] += 1
        cap -= widths[take[cap]]
    return best[roll], counts


class OursMaster:
    def __init__(self, demand, patterns):
        self.m = qp.Model()
        self.m.Params.OutputFlag = 0
        x = [self.m.addVar(obj=1.0) for _ in patterns]
        self.rows = [self.m.addLConstr(qp.LinExpr([p[i] for p in patterns], x), ">", float(d))
                     for i, d in enumerate(demand)]

    def solve(self):
        self.m.optimize()
        return np.array(self.m.getAttr("DualSoln", self.rows)), self.m.ObjVal

    def add(self, counts):
        nz = np.flatnonzero(counts)
        self.m.addVar(obj=1.0, column=qp.Column(counts[nz].tolist(), [self.rows[i] for i in nz]))

    def dispose(self):
        self.m.dispose()


class PeerMaster:
    def __init__(self, demand, patterns):
        self.h = highspy.Highs()
        self.h.setOptionValue("output_flag", False)
        n = len(demand)
        self.h.addRows(n, demand.astype(float), np.full(n, INF), 0, np.zeros(n, np.int32), np.zeros(0, np.int32),
                       np.zeros(0))
        for p in patterns:
            self.add(np.asarray(p, float))

    def solve(self):
        self.h.run()
        return np.array(self.h.getSolution().row_dual), self.h.getInfo().objective_function_value

    def add(self, counts):
        nz = np.flatnonzero(counts).astype(np.int32)
        self.h.addCol(1.0, 0.0, INF, nz.size, nz, counts[nz])

    def dispose(self):
        pass


def column_generation(side, items, seed):
    roll, widths, demand = stock_data(items, seed)
    patterns = [[(roll // widths[i]) if k == i else 0 for k in range(items)] for i in range(items)]
    master = side(demand, patterns)
    dt = 0.0
    solves = 0
    while True:
        t = time.perf_counter()
        duals, obj = master.solve()
        dt += time.perf_counter() - t
        solves += 1
        value, counts = price(roll, widths, np.abs(duals))
        if value <= 1.0 + 1e-9 or solves > 500:
            break
        t = time.perf_counter()
        master.add(counts)
        dt += time.perf_counter() - t
    master.dispose()
    return dt, None, solves, obj


# ---- Benders: uncapacitated facility location ----

def facility_data(nf, nc, seed):
    rng = np.random.default_rng(seed)
    fixed = rng.uniform(150, 300, nf)
    cost = rng.uniform(1, 60, (nc, nf))
    return fixed, cost


def optimality_cut(cost, y):
    """The assignment cost at y and the cut theta >= const - g'y that is tight there: each customer pays its
    cheapest open facility, and a facility opened later saves at most its difference to that."""
    open_ = y > 0.5
    serve = cost[:, open_].min(axis=1)
    savings = np.maximum(serve[:, None] - cost, 0.0).sum(axis=0)
    return serve.sum(), savings


class OursBenders:
    def __init__(self, fixed):
        self.m = qp.Model()
        self.m.Params.OutputFlag = 0
        self.y = [self.m.addVar(vtype="B", obj=float(f)) for f in fixed]
        self.theta = self.m.addVar(obj=1.0)
        self.m.addLConstr(qp.LinExpr([1.0] * len(self.y), self.y), ">", 1.0)

    def solve(self):
        self.m.optimize()
        return np.array([v.X for v in self.y]), self.theta.X, self.m.ObjVal

    def cut(self, const, savings):
        self.m.addLConstr(qp.LinExpr([1.0] + savings.tolist(), [self.theta] + self.y), ">", const)

    def dispose(self):
        self.m.dispose()


class PeerBenders:
    def __init__(self, fixed):
        self.h = highspy.Highs()
        self.h.setOptionValue("output_flag", False)
        self.n = len(fixed)
        empty = np.zeros(0, np.int32)
        self.h.addCols(self.n, fixed, np.zeros(self.n), np.ones(self.n), 0, np.zeros(self.n, np.int32), empty,
                       np.zeros(0))
        self.h.changeColsIntegrality(self.n, np.arange(self.n, dtype=np.int32),
                                     np.array([highspy.HighsVarType.kInteger] * self.n))
        self.h.addCol(1.0, 0.0, INF, 0, empty, np.zeros(0))
        self.h.addRow(1.0, INF, self.n, np.arange(self.n, dtype=np.int32), np.ones(self.n))

    def solve(self):
        self.h.run()
        x = np.array(self.h.getSolution().col_value)
        return x[:self.n], x[self.n], self.h.getInfo().objective_function_value

    def cut(self, const, savings):
        self.h.addRow(const, INF, self.n + 1, np.arange(self.n + 1, dtype=np.int32),
                      np.concatenate([savings, [1.0]]))

    def dispose(self):
        pass


def benders(side, nf, nc, seed):
    fixed, cost = facility_data(nf, nc, seed)
    master = side(fixed)
    t = time.perf_counter()
    solves = 0
    while True:
        y, theta, obj = master.solve()
        solves += 1
        const, savings = optimality_cut(cost, y)
        if theta >= const - 1e-6 * max(1.0, const) or solves > 300:
            break
        master.cut(const, savings)
    dt = time.perf_counter() - t
    master.dispose()
    return dt, None, solves, obj


def best_of(runs, loop, side, *args):
    best = None
    for _ in range(runs):
        r = loop(side, *args)
        if best is None or r[0] < best[0]:
            best = r
    return best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--quick", action="store_true", help="the smaller LP and column generation only")
    args = ap.parse_args()
    families = [("lp2000x800", lp_loop, (800, 2000, 7))]
    if not args.quick:
        families.append(("lp8000x3000", lp_loop, (3000, 8000, 11)))
    families += [("cutstock40", column_generation, (40, 3)), ("benders20x60", benders, (20, 60, 5))]
    if not args.quick:
        families.append(("cutstock80", column_generation, (80, 4)))
    # Loads both libraries and their first-use costs outside the timed rows.
    lp_loop(OursLp, 50, 100, 1)
    lp_loop(PeerLp, 50, 100, 1)
    sides = {lp_loop: (OursLp, PeerLp), column_generation: (OursMaster, PeerMaster), benders: (OursBenders, PeerBenders)}
    print(f"{'family':14s} {'ours s':>8s} {'highspy s':>9s} {'ratio':>6s} {'ours it':>8s} {'peer it':>8s} "
          f"{'solves':>11s}  {'ours obj':>16s} {'highspy obj':>16s}")
    logs = []
    for name, loop, fargs in families:
        ours_side, peer_side = sides[loop]
        o = best_of(args.runs, loop, ours_side, *fargs)
        h = best_of(args.runs, loop, peer_side, *fargs)
        ratio = o[0] / h[0]
        logs.append(math.log(ratio))
        flag = "" if abs(o[3] - h[3]) <= 1e-6 * max(1.0, abs(h[3])) else " !"
        it = lambda r: "-" if r[1] is None else str(r[1])
        print(f"{name:14s} {o[0]:8.3f} {h[0]:9.3f} {ratio:6.2f} {it(o):>8s} {it(h):>8s} {o[2]:5d}/{h[2]:<5d}  "
              f"{o[3]:16.8g} {h[3]:16.8g}{flag}", flush=True)
    print(f"geometric mean of the ratios {math.exp(sum(logs) / len(logs)):.2f}")


if __name__ == "__main__":
    main()

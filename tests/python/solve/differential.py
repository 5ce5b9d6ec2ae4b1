"""Differential runs: seeded random LPs, MIPs and convex QPs built through the public API, changed step by step and
re-solved after every step, each answer held against a fresh model of the same data solved cold, against HiGHS
(highspy, a test tool here) and against its own optimality conditions.

A run of one seed is a `Session`: the generator draws a model, `Step`s change it, and `check` compares every answer
and returns the disagreements found, each of one `kind` (the keys of `KINDS`). `reproduction` turns a disagreement
into a short stand-alone program, shrunk to the fewest rows and columns that still show it.

Run as a program for the long run (children solve, so that a crash costs one seed):

    .venv/bin/python tests/python/solve/differential.py --rounds 2000 --jobs 2 [--first-seed 1] [--qp-singular]
"""
import argparse
import contextlib
import io
import json
import math
import os
import queue
import random
import subprocess
import sys
import threading
import time
from dataclasses import dataclass, field

import numpy as np

INF = 1e20

# What each kind of disagreement means. Every check is always on: the suite's seeds that meet a fault still open
# name the kinds they may show (test_differential.py).
KINDS = {
    "raised": "optimize() raised QuorvexError",
    "empty row raises": "optimize() raised QuorvexError on a model with an empty row whose sides leave 0 out",
    "crossed bounds raise": "optimize() raised QuorvexError on a model with a column whose LB is above its UB",
    "crashed": "the process solving the seed died",
    "hung": "the seed gave no answer in the time allowed: a solve of a tiny model ran far too long",
    "unbounded as infeasible": "a feasible unbounded model reported INFEASIBLE",
    "status": "a status other than the one the model has (HiGHS's, settled by a feasibility solve)",
    "sub-optimal without limit": "SUB_OPTIMAL or UNKNOWN with no limit set",
    "warm status": "a re-solve's status differs from a fresh model's cold solve",
    "objective": "an optimum other than HiGHS's",
    "warm objective": "a re-solve's optimum differs from a fresh model's cold solve",
    "point": "the reported point breaks a row, a bound or integrality",
    "objective value": "ObjVal is not the objective at X",
    "reduced cost": "RC is not c + Qx - A'y",
    "multiplier side": "a nonzero dual or reduced cost at a side other than the one its sign names",
    "dual objective": "the dual objective, or DualObjVal, differs from the primal one at an LP optimum",
    "basis count": "a basis with as many basic entries as rows it is not",
    "basis side": "a nonbasic entry away from the side its code names",
    "basic reduced cost": "a basic column or row with a nonzero multiplier",
    "basis hand-back": "the basis handed to a fresh model does not re-solve at 0 iterations to the same optimum",
    "mip gap": "a MIP reported OPTIMAL with its gap above the tolerances",
    "mip objective": "a MIP optimum other than HiGHS's beyond the gap tolerances",
    "HiGHS wrong": "HiGHS differs from an optimum whose point and multipliers meet the optimality conditions",
}

# Disagreements in which the other side is the one at fault.
OTHER_SIDE = {"HiGHS wrong"}

OPTIMAL, INFEASIBLE, UNBOUNDED, INF_OR_UBD, SUB_OPTIMAL = 1, 2, 3, 4, 5


def finite(v):
    return -INF < v < INF


# ----------------------------------------------------------------------------------------------------------------
# The model's data, kept beside the model and changed with it


@dataclass
class Data:
    lb: list
    ub: list
    obj: list
    vtype: list
    rows: list  # one {column: coefficient} per row
    lhs: list
    rhs: list
    sense: int = 1
    objcon: float = 0.0
    quad: dict = field(default_factory=dict)  # {(i, j): v}, i <= j: the term v x_i x_j

    @property
    def n(self):
        return len(self.lb)

    @property
    def m(self):
        return len(self.rows)

    def copy(self):
        return Data(list(self.lb), list(self.ub), list(self.obj), list(self.vtype), [dict(r) for r in self.rows],
                    list(self.lhs), list(self.rhs), self.sense, self.objcon, dict(self.quad))

    def is_mip(self):
        return any(t != "C" for t in self.vtype)

    def bounds(self):
        """The bounds the columns hold: a binary column's are its own within [0, 1], whatever the user sets."""
        lb = [max(lo, 0.0) if t == "B" else lo for lo, t in zip(self.lb, self.vtype)]
        ub = [min(hi, 1.0) if t == "B" else hi for hi, t in zip(self.ub, self.vtype)]
        return lb, ub

    def matrix(self):
        a = np.zeros((self.m, self.n))
        for i, row in enumerate(self.rows):
            for j, v in row.items():
                a[i, j] = v
        return a

    def hessian(self):
        """H of the objective's form x'Hx / 2."""
        h = np.zeros((self.n, self.n))
        for (i, j), v in self.quad.items():
            if i == j:
                h[i, i] += 2 * v
            else:
                h[i, j] += v
                h[j, i] += v
        return h

    def value(self, x):
        x = np.asarray(x, float)
        return self.objcon + float(np.dot(self.obj, x)) + 0.5 * float(x @ self.hessian() @ x)

    def without(self, rows=(), cols=()):
        """The data with the given rows and columns left out (the columns' terms dropped from rows and objective)."""
        keep_c = [j for j in range(self.n) if j not in cols]
        new_j = {j: k for k, j in enumerate(keep_c)}
        keep_r = [i for i in range(self.m) if i not in rows]
        return Data([self.lb[j] for j in keep_c], [self.ub[j] for j in keep_c], [self.obj[j] for j in keep_c],
                    [self.vtype[j] for j in keep_c],
                    [{new_j[j]: v for j, v in self.rows[i].items() if j in new_j} for i in keep_r],
                    [self.lhs[i] for i in keep_r], [self.rhs[i] for i in keep_r], self.sense, self.objcon,
                    {(new_j[i], new_j[j]): v for (i, j), v in self.quad.items() if i in new_j and j in new_j})


def build_source(d, params=()):
    """A program that builds d as model m with columns x and rows c (one source for the run and its reproductions)."""
    rows = [(sorted(r), [r[j] for j in sorted(r)]) for r in d.rows]
    lines = ["m = new_model()"]
    lines += [f"m.setParam({k!r}, {v!r})" for k, v in params]
    lines += [f"LB, UB, VT = {d.lb!r}, {d.ub!r}, {d.vtype!r}",
              "x = [m.addVar(lb=lo, ub=hi, vtype=t) for lo, hi, t in zip(LB, UB, VT)]",
              f"ROWS, LHS, RHS = {rows!r}, {d.lhs!r}, {d.rhs!r}",
              "c = [m.addRange(qp.LinExpr(a, [x[j] for j in idx]), lo, hi) for (idx, a), lo, hi in zip(ROWS, LHS, RHS)]"]
    lines += objective_source(d.obj, d.objcon, d.quad, d.sense)
    return "\n".join(lines)


def objective_source(obj, objcon, quad, sense):
    lines = [f"e = qp.LinExpr({obj!r}, x) + {objcon!r}"]
    if quad:
        keys = sorted(quad)
        lines += ["e = qp.QuadExpr(e)",
                  f"e.addTerms({[quad[k] for k in keys]!r}, [x[i] for i in {[i for i, _ in keys]!r}], "
                  f"[x[j] for j in {[j for _, j in keys]!r}])"]
    lines.append(f"m.setObjective(e, {sense!r})")
    return lines


# ----------------------------------------------------------------------------------------------------------------
# The generator


def log_uniform(rng, lo, hi):
    return math.exp(rng.uniform(math.log(lo), math.log(hi)))


@dataclass
class Options:
    mip: float = 0.25  # the share of MIPs among the models drawn
    qp: float = 0.15  # and of convex QPs
    singular_hessians: bool = False  # QPs whose Hessian may be singular (PSD only; definite otherwise)
    steps: int = 10


def draw_model(rng, opts):
    """A small model around an integral point x0 that meets every row, so that most optima are degenerate; some
    drawn infeasible or unbounded by their bounds, rows or costs."""
    kind = rng.choices(["lp", "mip", "qp"], [1 - opts.mip - opts.qp, opts.mip, opts.qp])[0]
    n, m = rng.randint(1, 8), rng.randint(0, 7)
    wide = rng.random() < 0.3  # row and column scales that spread the coefficients from 1e-6 to 1e6
    col_scale = [log_uniform(rng, 1e-3, 1e3) if wide else 1.0 for _ in range(n)]
    row_scale = [log_uniform(rng, 1e-3, 1e3) if wide else 1.0 for _ in range(m)]
    x0 = [rng.randint(-3, 3) for _ in range(n)]
    d = Data([], [], [], [], [], [], [], sense=rng.choice([1, -1]))
    for j in range(n):
        shape = rng.choice(["boxed", "boxed", "lower", "lower", "upper", "free", "fixed", "negative"])
        lo, hi = x0[j] - rng.randint(0, 3), x0[j] + rng.randint(0, 3)
        lb, ub = {"boxed": (lo, hi), "lower": (lo, INF), "upper": (-INF, hi), "free": (-INF, INF),
                  "fixed": (x0[j], x0[j]), "negative": (min(lo, -1), min(hi, 0))}[shape]
        if shape == "negative":
            x0[j] = min(x0[j], 0)
            lb = min(lb, x0[j])
        d.lb.append(float(lb) / col_scale[j] if finite(lb) else lb)
        d.ub.append(float(ub) / col_scale[j] if finite(ub) else ub)
        integral = kind == "mip" and rng.random() < 0.6 and col_scale[j] == 1.0
        d.vtype.append("B" if integral and lb == 0 and ub == 1 and rng.random() < 0.7 else "I" if integral else "C")
        cost = rng.choice([0, 0, 0, rng.randint(-5, 5), round(rng.uniform(-5, 5), 3)])
        d.obj.append(float(cost) * col_scale[j])
    x0 = [x0[j] / col_scale[j] for j in range(n)]
    for i in range(m):
        cols = rng.sample(range(n), rng.randint(0 if rng.random() < 0.1 else 1, min(n, 4)))
        row = {j: (rng.choice([1.0, -1.0, float(rng.randint(-9, 9) or 1), round(rng.uniform(-9, 9), 3)]) *
                   row_scale[i] * col_scale[j]) for j in cols}
        act = sum(v * x0[j] for j, v in row.items())
        slack = lambda: rng.choice([0.0, 0.0, rng.uniform(0, 3) * row_scale[i]])
        shape = rng.choice(["eq", "le", "le", "ge", "ge", "range", "free"])
        lhs, rhs = {"eq": (act, act), "le": (-INF, act + slack()), "ge": (act - slack(), INF),
                    "range": (act - slack(), act + slack()), "free": (-INF, INF)}[shape]
        d.rows.append(row)
        d.lhs.append(lhs)
        d.rhs.append(rhs)
    if m and rng.random() < 0.08:  # a row no point meets
        i = rng.randrange(m)
        if finite(d.rhs[i]):
            d.lhs[i], d.rhs[i] = d.rhs[i] + 1.0 + abs(d.rhs[i]), INF
    if rng.random() < 0.1:
        d.objcon = float(rng.randint(-10, 10))
    if kind == "qp":
        d.quad = draw_hessian(rng, n, opts.singular_hessians, d.sense)
    return d


def draw_hessian(rng, n, singular, sense):
    """The terms of x'Qx / 2 for Q = L L' (+ a diagonal when Q must be definite), L sparse, negated to be concave
    for a maximisation."""
    k = rng.randint(1, n) if singular else n
    ell = np.zeros((n, k))
    for j in range(n):
        for t in rng.sample(range(k), min(k, rng.randint(1, 2))):
            ell[j, t] = rng.choice([1.0, -1.0, round(rng.uniform(-2, 2), 3)])
    q = ell @ ell.T
    if not singular:
        q += np.diag([rng.choice([0.5, 1.0, 2.0]) for _ in range(n)])
    terms = {}
    for i in range(n):
        for j in range(i, n):
            if q[i, j] != 0.0:
                terms[(i, j)] = sense * float(q[i, i] / 2 if i == j else q[i, j])
    return terms


# ----------------------------------------------------------------------------------------------------------------
# Steps: each changes the model through the public API and its data the same way


@dataclass
class Step:
    kind: str
    args: dict

    def source(self):
        a = self.args
        k = self.kind
        if k in ("Obj", "LB", "UB"):
            return f"x[{a['j']}].{k} = {a['v']!r}"
        if k in ("Obj list", "LB list", "UB list"):
            return f"m.setAttr({k.split()[0]!r}, [x[j] for j in {a['J']!r}], {a['V']!r})"
        if k in ("LHS", "RHS"):
            return f"c[{a['i']}].{k} = {a['v']!r}"
        if k in ("LHS list", "RHS list"):
            return f"m.setAttr({k.split()[0]!r}, [c[i] for i in {a['I']!r}], {a['V']!r})"
        if k == "chgCoeff":
            return f"m.chgCoeff(c[{a['i']}], x[{a['j']}], {a['v']!r})"
        if k == "add column":
            return (f"x.append(m.addVar(lb={a['lb']!r}, ub={a['ub']!r}, obj={a['obj']!r}, vtype={a['vtype']!r}, "
                    f"column=qp.Column({list(a['col'].values())!r}, [c[i] for i in {list(a['col'])!r}])))")
        if k == "add row":
            return (f"c.append(m.addRange(qp.LinExpr({list(a['row'].values())!r}, [x[j] for j in "
                    f"{list(a['row'])!r}]), {a['lhs']!r}, {a['rhs']!r}))")
        if k == "remove column":
            return f"m.remove(x.pop({a['j']}))"
        if k == "remove row":
            return f"m.remove(c.pop({a['i']}))"
        if k == "setObjective":
            return "\n".join(objective_source(a["obj"], a["objcon"], a["quad"], a["sense"]))
        if k == "ModelSense":
            return f"m.ModelSense = {a['sense']!r}"
        if k == "ObjCon":
            return f"m.ObjCon = {a['v']!r}"
        if k == "VType":
            return f"x[{a['j']}].VType = {a['v']!r}"
        if k == "basis":  # (no setAttr of an empty list: the module refuses one)
            return "\n".join(f"m.setAttr({name!r}, {items}, {codes!r})" for name, items, codes in
                             (("ColBasis", "x", a["col"]), ("RowBasis", "c", a["row"])) if codes)
        if k in ("Method", "Presolve"):
            return f"m.setParam({k!r}, {a['v']!r})"
        if k == "reset":
            return "m.reset()"
        raise ValueError(k)

    def apply(self, d):
        """Changes the data as the source changes the model."""
        a, k = self.args, self.kind
        if k in ("Obj", "LB", "UB"):
            getattr(d, k.lower())[a["j"]] = a["v"]
        elif k in ("Obj list", "LB list", "UB list"):
            for j, v in zip(a["J"], a["V"]):
                getattr(d, k.split()[0].lower())[j] = v
        elif k in ("LHS", "RHS"):
            getattr(d, k.lower())[a["i"]] = a["v"]
        elif k in ("LHS list", "RHS list"):
            for i, v in zip(a["I"], a["V"]):
                getattr(d, k.split()[0].lower())[i] = v
        elif k == "chgCoeff":
            if a["v"] == 0.0:
                d.rows[a["i"]].pop(a["j"], None)
            else:
                d.rows[a["i"]][a["j"]] = a["v"]
        elif k == "add column":
            d.lb.append(a["lb"])
            d.ub.append(a["ub"])
            d.obj.append(a["obj"])
            d.vtype.append(a["vtype"])
            for i, v in a["col"].items():
                d.rows[i][d.n - 1] = v
        elif k == "add row":
            d.rows.append(dict(a["row"]))
            d.lhs.append(a["lhs"])
            d.rhs.append(a["rhs"])
        elif k == "remove column":
            d.__dict__.update(d.without(cols={a["j"]}).__dict__)
        elif k == "remove row":
            d.__dict__.update(d.without(rows={a["i"]}).__dict__)
        elif k == "setObjective":
            d.obj, d.objcon, d.quad, d.sense = list(a["obj"]), a["objcon"], dict(a["quad"]), a["sense"]
        elif k == "ModelSense":
            d.sense = a["sense"]
        elif k == "ObjCon":
            d.objcon = a["v"]
        elif k == "VType":
            d.vtype[a["j"]] = a["v"]

    def remapped(self, rows, cols):
        """The step on the data without the given rows and columns, or None where it names one of them."""
        a = dict(self.args)
        rmap = lambda i: i - sum(1 for r in rows if r < i)
        cmap = lambda j: j - sum(1 for r in cols if r < j)
        if "j" in a:
            if a["j"] in cols:
                return None
            a["j"] = cmap(a["j"])
        if "i" in a:
            if a["i"] in rows:
                return None
            a["i"] = rmap(a["i"])
        if "J" in a:
            keep = [(cmap(j), v) for j, v in zip(a["J"], a["V"]) if j not in cols]
            a["J"], a["V"] = [j for j, _ in keep], [v for _, v in keep]
        if "I" in a:
            keep = [(rmap(i), v) for i, v in zip(a["I"], a["V"]) if i not in rows]
            a["I"], a["V"] = [i for i, _ in keep], [v for _, v in keep]
        if "col" in a and isinstance(a["col"], dict):
            a["col"] = {rmap(i): v for i, v in a["col"].items() if i not in rows}
        if "row" in a and isinstance(a["row"], dict):
            a["row"] = {cmap(j): v for j, v in a["row"].items() if j not in cols}
        if self.kind == "setObjective":
            a["obj"] = [v for j, v in enumerate(a["obj"]) if j not in cols]
            a["quad"] = {(cmap(i), cmap(j)): v for (i, j), v in a["quad"].items() if i not in cols and j not in cols}
        if self.kind == "basis" and (rows or cols):
            return None
        return Step(self.kind, a)


def draw_value_near(rng, v):
    if not finite(v):
        return rng.choice([v, float(rng.randint(-3, 3))])
    return rng.choice([v + rng.choice([-1.0, 1.0]), v + rng.uniform(-2, 2), -v, 0.0, INF, -INF,
                       v + rng.choice([-1e-5, 1e-5]) * max(1.0, abs(v))])


def apart(v, other, lower):
    """v as a lower (or upper) side against the other side: equal to it, or clearly across it where it crosses,
    never across by an amount within the tolerances."""
    if not finite(other) or (v <= other if lower else v >= other):
        return v
    return other if abs(v - other) <= 1e-3 * max(1.0, abs(other)) else other + (1.0 if lower else -1.0) * (
        1.0 + abs(other))


def draw_step(rng, d, last):
    """A change of the model d describes; last holds what the last solve read (its basis, for a hand-back)."""
    choices = ["Obj", "Obj list", "LB", "LB list", "UB", "UB list", "setObjective", "add column", "add row",
               "Method", "Presolve", "reset", "ObjCon"]
    if not d.quad:  # (a QP's other sense is not convex)
        choices.append("ModelSense")
    if d.m:
        choices += ["LHS", "LHS list", "RHS", "RHS list", "chgCoeff", "chgCoeff", "remove row"]
    if d.n > 1:
        choices.append("remove column")
    if d.is_mip() or (not d.quad and rng.random() < 0.2):
        choices.append("VType")
    if last.get("basis") and not d.quad:
        choices += ["basis", "basis"]
    k = rng.choice(choices)
    n, m = d.n, d.m
    if k in ("Obj", "LB", "UB"):
        j = rng.randrange(n)
        cur = getattr(d, k.lower())[j]
        v = float(rng.randint(-5, 5)) if k == "Obj" else draw_bound(rng, d, j, k)
        return Step(k, {"j": j, "v": v})
    if k in ("Obj list", "LB list", "UB list"):
        cols = rng.sample(range(n), rng.randint(1, n))
        name = k.split()[0].lower()
        vals = []
        for j in cols:
            vals.append(float(rng.randint(-5, 5)) if name == "obj" else draw_bound(rng, d, j, name.upper()))
        return Step(k, {"J": cols, "V": vals})
    if k in ("LHS", "RHS"):
        i = rng.randrange(m)
        return Step(k, {"i": i, "v": draw_side(rng, d, i, k)})
    if k in ("LHS list", "RHS list"):
        rows = rng.sample(range(m), rng.randint(1, m))
        return Step(k, {"I": rows, "V": [draw_side(rng, d, i, k.split()[0]) for i in rows]})
    if k == "chgCoeff":
        i, j = rng.randrange(m), rng.randrange(n)
        v = rng.choice([0.0, float(rng.randint(-9, 9)), round(rng.uniform(-5, 5), 3), d.rows[i].get(j, 1.0) * 1e3])
        return Step(k, {"i": i, "j": j, "v": v})
    if k == "add column":
        lo = float(rng.randint(-3, 0))
        lb, ub = rng.choice([(lo, INF), (lo, lo + rng.randint(0, 3)), (-INF, INF), (-INF, 0.0)])
        col = {i: float(rng.choice([1, -1, rng.randint(-5, 5) or 2])) for i in rng.sample(range(m), min(m, 2))}
        vtype = "I" if d.is_mip() and not d.quad and rng.random() < 0.5 else "C"
        return Step(k, {"lb": lb, "ub": ub, "obj": float(rng.randint(-4, 4)), "vtype": vtype, "col": col})
    if k == "add row":
        row = {j: float(rng.choice([1, -1, rng.randint(-5, 5) or 3])) for j in rng.sample(range(n), rng.randint(0, min(n, 3)))}
        act = float(rng.randint(-4, 4))
        lhs, rhs = rng.choice([(act, act), (-INF, act), (act, INF), (act - 1.0, act + 1.0)])
        return Step(k, {"row": row, "lhs": lhs, "rhs": rhs})
    if k == "remove column":
        return Step(k, {"j": rng.randrange(n)})
    if k == "remove row":
        return Step(k, {"i": rng.randrange(m)})
    if k == "setObjective":
        obj = [float(rng.choice([0, 0, rng.randint(-5, 5)])) for _ in range(n)]
        sense = rng.choice([1, -1])
        return Step(k, {"obj": obj, "objcon": float(rng.randint(-3, 3)), "sense": sense,
                        "quad": draw_hessian(rng, n, False, sense) if d.quad else {}})
    if k == "ModelSense":
        return Step(k, {"sense": -d.sense})
    if k == "ObjCon":
        return Step(k, {"v": float(rng.randint(-9, 9))})
    if k == "VType":
        j = rng.randrange(n)
        return Step(k, {"j": j, "v": "C" if d.vtype[j] != "C" else "I"})
    if k == "basis":
        col, row = last["basis"]
        if rng.random() < 0.4:  # the slack basis, each column at a side it has
            col = [3 if finite(lb) else 2 if finite(ub) else 0 for lb, ub in zip(d.lb, d.ub)]
            row = [1] * m
        return Step(k, {"col": list(col), "row": list(row)})
    if k == "Method":
        return Step(k, {"v": rng.choice([-1, 0, 1, 2])})
    if k == "Presolve":
        return Step(k, {"v": rng.choice([-1, 0, 1, 2])})
    return Step("reset", {})


def draw_side(rng, d, i, which):
    return draw_between(rng, d.lhs[i], d.rhs[i], which == "LHS")


def draw_bound(rng, d, j, which):
    return draw_between(rng, d.lb[j], d.ub[j], which == "LB")


def draw_between(rng, lo, hi, lower):
    cur, other = (lo, hi) if lower else (hi, lo)
    v = draw_value_near(rng, cur if finite(cur) else other if finite(other) else 0.0)
    if rng.random() < 0.2 and finite(other):
        v = other  # an equality
    if lower and v >= INF or not lower and v <= -INF:
        v = cur
    return apart(v, other, lower)


# ----------------------------------------------------------------------------------------------------------------
# HiGHS's answer


@dataclass
class Reference:
    status: int  # OPTIMAL, INFEASIBLE or UNBOUNDED, as a feasibility solve settles it
    obj: float = None
    x: list = None
    wrong: str = None  # what HiGHS answered where it is proven wrong
    y: np.ndarray = None  # the multipliers of a continuous optimum: rows', then columns'
    rc: np.ndarray = None


def highs_solve(d, feasibility=False):
    import highspy

    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.setOptionValue("mip_rel_gap", 1e-9)
    h.setOptionValue("mip_abs_gap", 1e-9)
    # HiGHS's QP solver can run on without end: then it gives no answer (it needs milliseconds on these models).
    h.setOptionValue("time_limit", 2.0)
    inf = highspy.kHighsInf
    hinf = lambda vals: np.array([inf if v >= INF else -inf if v <= -INF else v for v in vals], float)
    zero = np.zeros(d.n) if feasibility else np.array(d.obj, float)
    lb, ub = d.bounds()
    h.addCols(d.n, zero, hinf(lb), hinf(ub), 0, np.zeros(0, np.int32), np.zeros(0, np.int32), np.zeros(0))
    if d.m:
        starts, index, value = [], [], []
        for row in d.rows:
            starts.append(len(index))
            index += sorted(row)
            value += [row[j] for j in sorted(row)]
        h.addRows(d.m, hinf(d.lhs), hinf(d.rhs), len(index), np.array(starts, np.int32), np.array(index, np.int32),
                  np.array(value, float))
    integral = [j for j in range(d.n) if d.vtype[j] != "C"]
    if integral:
        h.changeColsIntegrality(len(integral), np.array(integral, np.int32), np.ones(len(integral), np.uint8))
    if not feasibility:
        h.changeObjectiveOffset(d.objcon)
        if d.sense == -1:
            h.changeObjectiveSense(highspy.ObjSense.kMaximize)
        if d.quad:
            hess = np.tril(d.hessian())
            start, index, value = [], [], []
            for j in range(d.n):
                start.append(len(index))
                rows = np.nonzero(hess[:, j])[0]
                index += rows.tolist()
                value += hess[rows, j].tolist()
            start.append(len(index))
            h.passHessian(d.n, len(index), highspy.HessianFormat.kTriangular, np.array(start, np.int32),
                          np.array(index, np.int32), np.array(value, float))
    h.run()
    st = h.getModelStatus()
    S = highspy.HighsModelStatus
    if st == S.kOptimal or st == S.kModelEmpty:
        obj = h.getInfo().objective_function_value
        # HiGHS's QP solver can stop at a far point of an unbounded QP, and its MIP search report an optimum of an
        # unbounded MIP.
        if (d.quad or d.is_mip()) and not feasibility and descends(d):
            kind = "QP" if d.quad else "MIP"
            return Reference(UNBOUNDED, wrong=f"HiGHS OPTIMAL at {obj!r} on a {kind} with a direction of descent")
        sol = h.getSolution()
        if d.is_mip():
            return Reference(OPTIMAL, obj, list(sol.col_value))
        return Reference(OPTIMAL, obj, list(sol.col_value), y=np.array(sol.row_dual), rc=np.array(sol.col_dual))
    if st == S.kInfeasible:
        return Reference(INFEASIBLE)
    if st in (S.kUnbounded, S.kUnboundedOrInfeasible) and not feasibility:
        # HiGHS may call a model unbounded without a point; a solve without an objective tells which.
        return Reference(UNBOUNDED if highs_solve(d, True).status == OPTIMAL else INFEASIBLE)
    return Reference(-int(st))  # an answer HiGHS gives no status of ours for


def settled(d, ref, a, env=None):
    """HiGHS's answer ref, or where it calls d infeasible while a point meets d (answer a's, or for an answer of
    UNBOUNDED, one a solve without costs finds), the truth that point proves: feasible, unbounded where the objective
    descends without end; and for an LP HiGHS calls optimal where a is UNBOUNDED, unbounded where it descends."""
    if ref.status == OPTIMAL and a.status == UNBOUNDED and not (d.quad or d.is_mip()) and descends(d):
        # HiGHS's simplex can stop at a vertex of an LP whose ray needs a column of 3e7 against a coefficient of 6e-6.
        return Reference(UNBOUNDED, wrong=f"HiGHS OPTIMAL at {ref.obj!r} on an LP with a direction of descent")
    if ref.status != INFEASIBLE or a.status not in (OPTIMAL, UNBOUNDED):
        return ref
    x = a.x if a.x is not None else point_without_costs(d, env)
    if x is None or point_faults(d, x):
        return ref
    wrong = f"HiGHS INFEASIBLE where x = {[float(v) for v in x]!r} meets the rows and bounds"
    if descends(d):
        return Reference(UNBOUNDED, wrong=wrong + " and the objective descends without end")
    return Reference(OPTIMAL, a.obj, None if a.x is None else list(a.x), wrong=wrong)


def point_without_costs(d, env=None):
    import quorvexpy as qp

    z = d.copy()
    z.obj, z.objcon, z.quad = [0.0] * d.n, 0.0, {}
    ns = {"qp": qp, "new_model": lambda: qp.Model(env=env or quiet_env())}
    exec(build_source(z), ns)
    b = solve(ns["m"], ns["x"], ns["c"])
    ns["m"].dispose()
    return b.x if b.status == OPTIMAL else None


def descends(d):
    """Whether the objective of the feasible convex QP or MIP d falls without end along a direction: one that keeps
    every row and bound (within their recession cones), on which Q vanishes, and along which the linear part falls;
    an LP over the directions in the unit box finds one. Integer columns move along it too: the data are rational, so
    a feasible MIP's integer points have the recession cone of its relaxation, and a multiple of a rational direction
    steps from an integer point to integer points."""
    h = d.hessian()
    rows, lhs, rhs = [], [], []
    for row, lo, hi in zip(d.rows, d.lhs, d.rhs):
        rows.append(dict(row))
        lhs.append(0.0 if finite(lo) else -INF)
        rhs.append(0.0 if finite(hi) else INF)
    for i in range(d.n):
        if h[i].any():
            rows.append({j: float(v) for j, v in enumerate(h[i]) if v})
            lhs.append(0.0)
            rhs.append(0.0)
    lb, ub = d.bounds()
    box = Data([0.0 if finite(lo) else -1.0 for lo in lb], [0.0 if finite(hi) else 1.0 for hi in ub],
               [d.sense * c for c in d.obj], ["C"] * d.n, rows, lhs, rhs)
    ref = highs_solve(box)
    return ref.status == OPTIMAL and ref.obj < -1e-9 * max(1.0, max(map(abs, d.obj), default=0.0))


# ----------------------------------------------------------------------------------------------------------------
# Reading an answer and checking it


@dataclass
class Answer:
    status: int
    error: str = None
    obj: float = None
    dual_obj: float = None
    x: np.ndarray = None
    y: np.ndarray = None
    rc: np.ndarray = None
    col_basis: list = None
    row_basis: list = None
    iterations: int = None
    gap: tuple = None  # the MIP/GapRel and MIP/GapAbs parameters in force


def solve(m, x, c):
    import quorvexpy as qp

    try:
        m.optimize()
    except qp.QuorvexError as e:
        return Answer(status=None, error=str(e))
    a = Answer(status=int(m.Status))
    a.iterations = int(m.getAttr("SPX/NumIters"))
    if a.status == OPTIMAL or int(m.SolCount) > 0:
        a.obj = float(m.ObjVal)
        a.x = np.array(m.getAttr("X", x), float) if x else np.zeros(0)
    if a.status == OPTIMAL:
        a.dual_obj = float(m.DualObjVal)
        if int(m.IsInteger):
            a.gap = (float(m.getParamInfo("MIP/GapRel")[2]), float(m.getParamInfo("MIP/GapAbs")[2]))
        else:
            a.y = np.array(m.getAttr("DualSoln", c), float) if c else np.zeros(0)
            a.rc = np.array(m.getAttr("RC", x), float) if x else np.zeros(0)
            try:
                a.col_basis = list(m.getAttr("ColBasis", x)) if x else []
                a.row_basis = list(m.getAttr("RowBasis", c)) if c else []
            except qp.QuorvexError:
                pass
    return a


@dataclass
class Disagreement:
    kind: str
    detail: str
    seed: int = None
    step: int = None  # 0 for the first solve, k after the k-th change
    reproduction: str = None

    def line(self):
        return f"seed {self.seed} step {self.step}: {self.kind}: {self.detail}"


def scale_of(d, x):
    """The size against which an objective at x is compared: its terms' magnitudes, and 1."""
    x = np.asarray(x, float)
    terms = np.abs(np.array(d.obj, float) * x).sum() + abs(d.objcon)
    if d.quad:
        terms += float(np.abs(x) @ np.abs(d.hessian()) @ np.abs(x))
    return max(1.0, terms)


def misses(d, x):
    """How far x lies beyond each row's sides and each column's bounds."""
    x = np.asarray(x, float)
    lb, ub = d.bounds()
    act = d.matrix() @ x if d.m else np.zeros(0)
    rows = np.maximum(0.0, np.maximum(np.array(d.lhs, float) - act, act - np.array(d.rhs, float)))
    cols = np.maximum(0.0, np.maximum(np.array(lb, float) - x, x - np.array(ub, float)))
    return rows, cols


def tolerance_price(d, x, other):
    """What the misses of point x (each within the feasibility tolerance) can gain on the objective at most, priced
    by the multipliers of the other optimum: by convexity an optimum moves no further when sides move that much."""
    if x is None or other is None or other.y is None or other.rc is None:
        return 0.0
    rows, cols = misses(d, x)
    return float(np.abs(other.y) @ rows + np.abs(other.rc) @ cols)


def point_faults(d, x):
    """The largest breaches of the bounds, rows and integrality at x, beyond tolerances relative to their size."""
    out = []
    lb, ub = d.bounds()
    for j, v in enumerate(x):
        tol = 1e-6 * max(1.0, abs(v))
        if v < lb[j] - tol or v > ub[j] + tol:
            out.append(f"x{j} = {v!r} outside [{lb[j]!r}, {ub[j]!r}]")
        elif d.vtype[j] != "C" and abs(v - round(v)) > 1e-5:
            out.append(f"x{j} = {v!r} not integral")
    for i, row in enumerate(d.rows):
        act = sum(a * x[j] for j, a in row.items())
        size = max(1.0, sum(abs(a * x[j]) for j, a in row.items()))
        if act < d.lhs[i] - 1e-6 * max(size, abs(d.lhs[i])) or act > d.rhs[i] + 1e-6 * max(size, abs(d.rhs[i])):
            out.append(f"row {i}: activity {act!r} outside [{d.lhs[i]!r}, {d.rhs[i]!r}]")
    return out


def multiplier_faults(d, a):
    """The optimality conditions of a continuous optimum (a.y and a.rc): reduced costs, the sides the multipliers'
    signs name, the dual objective; and the basis: its size, its sides, its multipliers."""
    out = []
    x, y, rc = a.x, a.y, a.rc
    A, H = d.matrix(), d.hessian()
    c = np.array(d.obj, float)
    grad = c + H @ x
    act = A @ x if d.m else np.zeros(0)
    expect = grad - (A.T @ y if d.m else 0.0)
    # Each reduced cost against the size of the terms it sums: a point far out on a flat face of a QP sums large
    # terms of Qx that cancel.
    size = 1.0 + np.abs(c) + np.abs(H) @ np.abs(x) + (np.abs(A.T) @ np.abs(y) if d.m else 0.0)
    for j in np.nonzero(np.abs(rc - expect) > 1e-6 * size)[0]:
        out.append(("reduced cost", f"RC[{j}] = {rc[j]!r}, c + Qx - A'y = {expect[j]!r}"))
    scale = scale_of(d, x)
    # A positive multiplier (minimising; negative maximising) holds a row at its LHS and a column at its lower bound.
    dual = d.objcon - 0.5 * float(x @ H @ x)
    # A multiplier within the dual tolerance of 0 may name an infinite side: its term is then taken at the point.
    row_tol = 1e-6 * max(1.0, float(np.abs(grad).max(initial=0.0)), float(np.abs(y).max(initial=0.0)))
    for what, mult, value, lo, hi, tol in (("row", y, act, d.lhs, d.rhs, [row_tol] * d.m),
                                           ("x", rc, x, d.lb, d.ub, 1e-6 * size)):
        for k, u in enumerate(mult):
            side = lo[k] if u * d.sense > 0 else hi[k]
            if not finite(side):
                if abs(u) > tol[k]:
                    out.append(("multiplier side", f"{what} {k}: multiplier {u!r} asks for the infinite side "
                                                   f"{side!r}"))
                dual += u * value[k]
                continue
            dual += u * side
            if abs(u * (value[k] - side)) > 1e-6 * scale:
                out.append(("multiplier side", f"{what} {k}: multiplier {u!r} at {value[k]!r}, "
                                               f"{abs(value[k] - side)!r} from the side {side!r} it names"))
    # A point met only within the tolerance stands off the sides its multipliers name by what it misses them.
    if not out and abs(dual - a.obj) > 1e-6 * scale + tolerance_price(d, x, a):
        out.append(("dual objective", f"the multipliers' dual objective {dual!r}, ObjVal {a.obj!r}"))
    if not d.quad and abs(a.dual_obj - a.obj) > 1e-6 * scale:
        out.append(("dual objective", f"DualObjVal {a.dual_obj!r}, ObjVal {a.obj!r}"))
    if a.col_basis is not None and not d.quad:  # (a QP's optimum need not be at a vertex)
        out += basis_faults(d, a, act, size, scale)
    return out


def basis_faults(d, a, act, size, scale):
    out = []
    cb, rb = a.col_basis, a.row_basis
    basic = sum(1 for k in cb + rb if k == 1)
    if basic != d.m:
        out.append(("basis count", f"{basic} basic entries for {d.m} rows: ColBasis {cb}, RowBasis {rb}"))
    # Rows in the slack convention: 2 holds the activity at the LHS, 3 at the RHS.
    for what, codes, value, lo, hi, mult, sz in (("x", cb, a.x, d.lb, d.ub, a.rc, size),
                                                 ("row", rb, act, d.lhs, d.rhs, a.y, None)):
        for k, code in enumerate(codes):
            side = {2: hi[k] if what == "x" else lo[k], 3: lo[k] if what == "x" else hi[k], 0: None}.get(code)
            tol = 1e-6 * max(1.0, abs(value[k]))
            if code == 1:
                if abs(mult[k]) > 1e-7 * (sz[k] if sz is not None else max(1.0, scale)):
                    out.append(("basic reduced cost", f"{what} {k} basic with multiplier {mult[k]!r}"))
            elif code == 0:  # a free nonbasic entry sits at 0, else it is no basic solution
                if finite(lo[k]) or finite(hi[k]) or abs(value[k]) > tol:
                    out.append(("basis side", f"{what} {k} free nonbasic (0) at {value[k]!r} in "
                                              f"[{lo[k]!r}, {hi[k]!r}]"))
            elif not finite(side) or abs(value[k] - side) > tol:
                out.append(("basis side", f"{what} {k} coded {code} at {value[k]!r} in [{lo[k]!r}, {hi[k]!r}]"))
    return out


def status_name(s):
    if s is not None and s < 0:
        return f"HiGHS model status {-s}"
    return {None: "raised", OPTIMAL: "OPTIMAL", INFEASIBLE: "INFEASIBLE", UNBOUNDED: "UNBOUNDED",
            INF_OR_UBD: "INF_OR_UBD", SUB_OPTIMAL: "SUB_OPTIMAL", 0: "UNKNOWN"}.get(s, str(s))


def fits(status, truth):
    return status == truth or (status == INF_OR_UBD and truth in (INFEASIBLE, UNBOUNDED))


def check(d, a, ref, cold=None):
    """The disagreements of answer a on data d with HiGHS's answer ref and, for a re-solve, a fresh model's cold
    answer; each a (kind, detail) pair."""
    if a.error is not None:
        empty = any(not row and (lo > 0 or hi < 0) for row, lo, hi in zip(d.rows, d.lhs, d.rhs))
        crossed = any(lo > hi for lo, hi in zip(*d.bounds()))
        kind = "empty row raises" if empty else "crossed bounds raise" if crossed else "raised"
        return [(kind, f"{a.error} (HiGHS {status_name(ref.status)})")]
    out = []
    if ref.status > 0 and not fits(a.status, ref.status):
        if a.status in (SUB_OPTIMAL, 0):
            kind = "sub-optimal without limit"
        elif a.status == INFEASIBLE and ref.status == UNBOUNDED:
            kind = "unbounded as infeasible"
        else:
            kind = "status"
        out.append((kind, f"Status {status_name(a.status)}, HiGHS {status_name(ref.status)}"
                    + (f" at {ref.obj!r}" if ref.obj is not None else "")))
    if ref.wrong:
        out.append(("HiGHS wrong", ref.wrong))
    if cold is not None:
        faults = [f for f in check(d, cold, ref) if f[0] != "HiGHS wrong"]
        if faults:  # the fresh model's own faults, no fault of the re-solve's
            out += [(kind, "a fresh model: " + detail) for kind, detail in faults]
            cold = None
    if cold is not None and ref.status <= 0 and cold.status != a.status:  # else both answers fit HiGHS's
        out.append(("warm status", f"Status {status_name(a.status)}, a fresh model's {status_name(cold.status)}"))
    if a.x is not None:
        out += [("point", f) for f in point_faults(d, a.x)]
        if abs(d.value(a.x) - a.obj) > 1e-6 * scale_of(d, a.x):
            out.append(("objective value", f"ObjVal {a.obj!r}, objective at X {d.value(a.x)!r}"))
    if a.status != OPTIMAL:
        return out
    scale = scale_of(d, a.x)
    # Two MIP solves may end at optima apart by up to the gap the parameters allow.
    slack = 1e-6 * scale + (max(a.gap[1], a.gap[0] * max(abs(a.obj), abs(cold.obj or 0.0))) if a.gap and cold
                            else 0.0)
    slack += tolerance_price(d, a.x, cold) + (tolerance_price(d, cold.x, a) if cold else 0.0)
    if cold is not None and cold.status == OPTIMAL and abs(cold.obj - a.obj) > slack:
        out.append(("warm objective", f"ObjVal {a.obj!r}, a fresh model's {cold.obj!r}"))
    if a.gap is not None:
        rel, absolute = a.gap
        slack = max(absolute, rel * max(abs(a.obj), abs(a.dual_obj))) + 1e-9 * scale
        if abs(a.obj - a.dual_obj) > slack or (a.obj - a.dual_obj) * d.sense < -1e-6 * scale:
            out.append(("mip gap", f"OPTIMAL at {a.obj!r} with bound {a.dual_obj!r}"))
        if ref.status == OPTIMAL and abs(a.obj - ref.obj) > max(absolute, rel * abs(ref.obj)) + 1e-6 * scale:
            out.append(("mip objective", f"ObjVal {a.obj!r}, HiGHS {ref.obj!r}"))
        return out
    slack = tolerance_price(d, a.x, ref) + (tolerance_price(d, ref.x, a) if ref.x is not None else 0.0)
    if ref.status == OPTIMAL and abs(a.obj - ref.obj) > 1e-6 * max(scale, scale_of(d, ref.x)) + slack:
        out.append(("objective", f"ObjVal {a.obj!r}, HiGHS {ref.obj!r}"))
    if a.y is not None:
        out += multiplier_faults(d, a)
        proofs = {"point", "objective value", "reduced cost", "multiplier side", "dual objective"}
        if not any(kind in proofs for kind, _ in out):  # a proven optimum: HiGHS's answer is the wrong one
            out = [("HiGHS wrong" if kind in ("objective", "status") else kind, detail) for kind, detail in out]
    return out


# ----------------------------------------------------------------------------------------------------------------
# A session: one seed's model, its steps and its checks


_quiet = []


def quiet_env():
    """An environment that logs nothing, made once for the process."""
    import quorvexpy as qp

    if not _quiet:
        _quiet.append(qp.Env(params={"OutputFlag": 0}))
    return _quiet[0]


QUIET = "def new_model():\n    m = qp.Model()\n    m.setParam('OutputFlag', 0)\n    return m\n"


def basis_of(a):
    """What a step may hand back of answer a: its basis, where it has one."""
    return {"basis": (a.col_basis, a.row_basis) if a.col_basis is not None else None}


class Session:
    """A model built from data with parameters, changed by steps with its data beside it; the judge of its answers."""

    def __init__(self, data, params=(), env=None, rng=None):
        self.data, self.params, self.env, self.rng = data, dict(params), env, rng
        self.initial = data.copy()
        self.steps = []
        self.solves = 0
        self.ns = self.built()

    @classmethod
    def drawn(cls, seed, opts=None, env=None):
        opts = opts or Options()
        rng = random.Random(seed)
        s = cls(draw_model(rng, opts), env=env, rng=rng)
        s.seed, s.opts = seed, opts
        return s

    def built(self):
        """The names a program that builds the current data as model m (columns x, rows c) leaves."""
        import quorvexpy as qp

        ns = {"qp": qp, "new_model": lambda: qp.Model(env=self.env or quiet_env())}
        exec(build_source(self.data, sorted(self.params.items())), ns)
        return ns

    def change(self, step):
        self.steps.append(step)
        exec(step.source(), self.ns)
        step.apply(self.data)
        if step.kind in ("Method", "Presolve"):
            self.params[step.kind] = step.args["v"]

    def solve(self, ns=None):
        ns = ns or self.ns
        self.solves += 1
        return solve(ns["m"], ns["x"], ns["c"])

    def judge(self, a, warm):
        """The disagreements of answer a with HiGHS's, with a fresh model's cold one (for a re-solve, warm), and of
        its basis handed to a fresh model."""
        cold = None
        if warm:
            fresh = self.built()
            cold = self.solve(fresh)
            fresh["m"].dispose()
        issues = check(self.data, a, settled(self.data, highs_solve(self.data), a, self.env), cold)
        ours = [kind for kind, _ in issues if kind not in OTHER_SIDE]
        if not ours and a.col_basis is not None and a.status == OPTIMAL and not self.data.quad:
            issues += self.hand_back(a)
        return issues

    def run(self):
        """Solves, then changes and re-solves the model opts.steps times; returns the disagreements found."""
        a = self.solve()
        found = [Disagreement(kind, detail, self.seed, 0) for kind, detail in self.judge(a, False)]
        for k in range(1, self.opts.steps + 1):
            self.change(draw_step(self.rng, self.data, basis_of(a)))
            a = self.solve()
            found += [Disagreement(kind, detail, self.seed, k) for kind, detail in self.judge(a, True)]
        self.ns["m"].dispose()
        return found

    def hand_back(self, a):
        """The basis of answer a, handed to a fresh model of the same data, re-solves it at 0 iterations."""
        fresh = self.built()
        exec(Step("basis", {"col": a.col_basis, "row": a.row_basis}).source(), fresh)
        b = self.solve(fresh)
        fresh["m"].dispose()
        if b.status != OPTIMAL or b.iterations != 0 or abs(b.obj - a.obj) > 1e-6 * scale_of(self.data, a.x):
            return [("basis hand-back", f"Status {status_name(b.status)} after {b.iterations} iterations at "
                                        f"{b.obj!r}, the basis's optimum {a.obj!r}")]
        return []


def run_seed(seed, opts=None, env=None):
    """The disagreements one seed's session finds, and the number of solves it compared."""
    with contextlib.redirect_stdout(io.StringIO()):  # the lines setParam prints
        s = Session.drawn(seed, opts, env)
        return s.run(), s.solves


# ----------------------------------------------------------------------------------------------------------------
# Reproductions


def replay(initial, params, steps):
    """The kinds of disagreement of the answer after building initial with params, solving, and each of steps
    followed by a solve."""
    s = Session(initial.copy(), params)
    a = s.solve()
    for step in steps:
        s.change(step)
        a = s.solve()
    kinds = {kind for kind, _ in s.judge(a, bool(steps))}
    s.ns["m"].dispose()
    return kinds


def shrink(initial, params, steps, kind):
    """Leaves out rows, then columns, one at a time while the disagreement of this kind stays."""
    d, steps = initial, list(steps)
    for axis in ("rows", "cols"):
        k = (d.m if axis == "rows" else d.n) - 1
        while k >= 0:
            drop = {"rows": {k}, "cols": set()} if axis == "rows" else {"rows": set(), "cols": {k}}
            smaller = d.without(**drop)
            moved = [s.remapped(drop["rows"], drop["cols"]) for s in steps]
            if smaller.n and None not in moved:
                try:
                    if kind in replay(smaller, params, moved):
                        d, steps = smaller, moved
                except Exception:  # a smaller case that fails otherwise is no reproduction of this kind
                    pass
            k -= 1
    return d, steps


def reproduction(seed, step, kind, opts=None):
    """A short program that shows the disagreement of this kind found at this step of this seed, shrunk: a cold
    solve where one shows it, else the last change alone after a first solve, else the whole sequence."""
    with contextlib.redirect_stdout(io.StringIO()):
        s = Session.drawn(seed, opts)
        states = [(s.data.copy(), sorted(s.params.items()))]
        a = s.solve()
        for _ in range(step):
            s.change(draw_step(s.rng, s.data, basis_of(a)))
            a = s.solve()
            states.append((s.data.copy(), sorted(s.params.items())))
        s.ns["m"].dispose()
        tries = [(*states[step], [], "a cold solve")]
        if step:
            tries.append((*states[step - 1], s.steps[-1:], "one change after a first solve"))
            tries.append((s.initial, [], s.steps, f"{step} changes, each followed by a solve"))
        for d, params, steps, how in tries:
            if kind in replay(d, params, steps):
                d, steps = shrink(d, params, steps, kind)
                return program(d, params, steps, kind, how, seed, step)
    return None


def program(d, params, steps, kind, how, seed, step):
    body = [f'"""{KINDS[kind]} ({kind}): {how}. Found by the differential run at seed {seed}, step {step}."""',
            "import quorvexpy as qp", "", QUIET, build_source(d, params), "m.optimize()"]
    for s in steps:
        body += [s.source(), "m.optimize()"]
    body.append(SHOW)
    if kind == "basis hand-back":
        body += ["# The basis handed to a fresh model of the same data:", "col, row = cb, rb",
                 build_source(d_after(d, steps), params), "m.setAttr('ColBasis', x, col)",
                 "m.setAttr('RowBasis', c, row) if c else None", "m.optimize()", SHOW]
    return "\n".join(body) + "\n"


def d_after(d, steps):
    d = d.copy()
    for s in steps:
        s.apply(d)
    return d


SHOW = """print("Status", m.Status, "ObjVal", m.ObjVal if m.SolCount else None, "iterations", m.getAttr("SPX/NumIters"))
if m.Status == 1 and m.IsInteger:
    print("X", m.getAttr("X", x), "DualObjVal", m.DualObjVal)
elif m.Status == 1:
    cb, rb = m.getAttr("ColBasis", x), m.getAttr("RowBasis", c) if c else []
    print("X", m.getAttr("X", x), "RC", m.getAttr("RC", x), "ColBasis", cb)
    if c:
        print("Activity", m.getAttr("Activity", c), "DualSoln", m.getAttr("DualSoln", c), "RowBasis", rb)"""


# ----------------------------------------------------------------------------------------------------------------
# The long run


MARK = "differential: "


def worker(first, last, opts):
    """Runs seeds first..last-1, printing a JSON line per seed as it starts and as it ends."""
    for seed in range(first, last):
        print(MARK + json.dumps({"start": seed}), flush=True)
        found, solves = run_seed(seed, opts)
        print(MARK + json.dumps({"seed": seed, "solves": solves,
                          "found": [[f.kind, f.step, f.detail] for f in found]}), flush=True)


def long_run(first, rounds, jobs, opts, out, timeout=120.0):
    """Runs the seeds in child processes, jobs at a time; a child that dies, or gives no answer for timeout
    seconds, costs the seed it was on."""
    args = ["--steps", str(opts.steps)] + (["--qp-singular"] if opts.singular_hessians else [])
    lock = threading.Lock()
    results = {"solves": 0, "seeds": 0, "found": []}
    chunks = [(s, min(s + 50, first + rounds)) for s in range(first, first + rounds, 50)]

    def drive():
        while True:
            with lock:
                if not chunks:
                    return
                lo, hi = chunks.pop(0)
            while lo < hi:
                lo = run_child(lo, hi)

    def run_child(lo, hi):
        """Runs seeds lo..hi-1 in a child; returns the seed to go on from."""
        p = subprocess.Popen([sys.executable, __file__, "--worker", str(lo), str(hi)] + args,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        lines = queue.Queue()
        threading.Thread(target=lambda: [lines.put(x) for x in p.stdout] + [lines.put(None)], daemon=True).start()
        current = lo
        while True:
            try:
                line = lines.get(timeout=timeout)
            except queue.Empty:
                p.kill()
                p.wait()
                record(Disagreement("hung", f"no answer in {timeout:.0f} s", current, None))
                return current + 1
            if line is None:
                break
            if not line.startswith(MARK):  # what the engines print themselves
                continue
            r = json.loads(line[len(MARK):])
            if "start" in r:
                current = r["start"]
                continue
            record(None, r["solves"], [Disagreement(k, det, r["seed"], st) for k, st, det in r["found"]])
            current = r["seed"] + 1
        code = p.wait()
        if current < hi:
            record(Disagreement("crashed", f"exit code {code}", current, None))
            return current + 1
        return hi

    def record(fault, solves=0, found=()):
        with lock:
            results["seeds"] += 1
            results["solves"] += solves
            results["found"] += list(found) + ([fault] if fault else [])

    threads = [threading.Thread(target=drive) for _ in range(jobs)]
    start = time.time()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    found = sorted(results["found"], key=lambda f: (f.kind, f.seed, f.step or 0))
    print(f"{results['seeds']} seeds, {results['solves']} solves compared, {len(found)} disagreements "
          f"({time.time() - start:.0f} s)", file=out)
    by_kind = {}
    for f in found:
        by_kind.setdefault(f.kind, []).append(f)
    for kind in KINDS:
        if kind in by_kind:
            fs = by_kind[kind]
            seeds = sorted({f.seed for f in fs})
            print(f"  {kind}: {len(fs)} in {len(seeds)} seeds ({KINDS[kind]}); seeds {seeds[:40]}", file=out)
    return found


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--rounds", type=int, default=int(os.environ.get("QUORVEX_DIFFERENTIAL", "500")),
                   help="seeds to run (default: $QUORVEX_DIFFERENTIAL, else 500)")
    p.add_argument("--first-seed", type=int, default=1)
    p.add_argument("--jobs", type=int, default=2, help="child processes at a time")
    p.add_argument("--steps", type=int, default=10, help="changes per seed")
    p.add_argument("--qp-singular", action="store_true", help="draw QPs whose Hessian is singular too")
    p.add_argument("--reproduce", type=int, default=1,
                   help="print a shrunk reproduction for up to this many disagreements of each kind")
    p.add_argument("--timeout", type=float, default=30.0, help="seconds a seed may take")
    p.add_argument("--worker", nargs=2, type=int, help=argparse.SUPPRESS)
    p.add_argument("--reproduction", nargs=3, help=argparse.SUPPRESS)
    ns = p.parse_args()
    os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
    opts = Options(steps=ns.steps, singular_hessians=ns.qp_singular)
    if ns.worker:
        worker(ns.worker[0], ns.worker[1], opts)
        return
    if ns.reproduction:
        seed, step, kind = ns.reproduction
        print(MARK + json.dumps(reproduction(int(seed), int(step), kind, opts)), flush=True)
        return
    found = long_run(ns.first_seed, ns.rounds, ns.jobs, opts, sys.stdout, ns.timeout)
    sys.stdout.flush()
    shown = {}
    for f in found:
        if f.kind in ("crashed", "hung") or shown.get(f.kind, 0) >= ns.reproduce:
            if f.kind in ("crashed", "hung"):
                print(f"\n# {f.kind}: seed {f.seed} ({f.detail}); rerun with --worker {f.seed} {f.seed + 1}")
            continue
        text = reproduce_apart(f, ns)
        if text and not text.startswith("#"):
            shown[f.kind] = shown.get(f.kind, 0) + 1
        print(f"\n# {f.line()}\n{text or '# (no reproduction: the replay does not show it)'}", flush=True)


def reproduce_apart(f, ns):
    """The reproduction of disagreement f, made in a child process (shrinking may meet a crash) within 5 minutes."""
    args = [sys.executable, __file__, "--steps", str(ns.steps), "--reproduction", str(f.seed), str(f.step), f.kind]
    try:
        p = subprocess.run(args + (["--qp-singular"] if ns.qp_singular else []), capture_output=True, text=True,
                           timeout=300)
    except subprocess.TimeoutExpired:
        return "# (no reproduction within 5 minutes)"
    for line in p.stdout.splitlines():
        if line.startswith(MARK):
            return json.loads(line[len(MARK):])
    return f"# (no reproduction: the process making it ended with code {p.returncode})"


if __name__ == "__main__":
    main()

"""Random sequences of model-building calls, right and wrong, checked against a shadow of what was accepted.

Each sequence draws 40-150 calls (addVar, addVars, addMVar, addConstr, addLConstr, addMConstr, addQConstr, addSOS,
addGenConstrIndicator, setObjective, remove, setAttr, getAttr, optimize, write, read, copy, dispose) over a few
models, with arguments of the wrong kind, type or shape, handles of another or of a disposed model, and odd numpy
and scipy inputs mixed in. After every call:

- a refused call has changed nothing: the model's counts, bounds, objective, types, row sides and kinds and
  matrix are what they were;
- an accepted call has changed exactly what the shadow model, which replays the accepted calls, says. Where the
  shadow cannot foresee the effect (an SOS or indicator whose acceptance rests on bounds, a wrong argument that the
  module takes), the model is read back after checking what can be: how many columns or rows the call added.

The sequences run in a child interpreter, so that a crash ends that process rather than the test run and the
test names the sequence that crashed. They are seeded: a failure prints the seed, and

    QUORVEXPY_FUZZ_SEED=<seed> QUORVEXPY_FUZZ_SECONDS=0 pytest tests/python/model/test_api_fuzz.py

replays that one sequence. The run lasts QUORVEXPY_FUZZ_SECONDS seconds (3 by default; longer on demand), starting
from QUORVEXPY_FUZZ_SEED (a fixed seed by default, so that every run of the suite checks the same sequences).
"""
import math
import os
import random
import subprocess
import sys
import tempfile
import time

import numpy as np

SENSES = {"<": "<", "<=": "<", ">": ">", ">=": ">", "=": "=", "==": "="}


def show(x):
    """A short text for an argument in the log; the module's own objects by class (a stale handle's repr raises)."""
    return type(x).__name__ if type(x).__module__ == "quorvexpy" else repr(x)


def position(handles, handle):
    """Where a handle sits in a list, by identity: == on handles builds a constraint."""
    return next(i for i, h in enumerate(handles) if h is handle)


def side(v):
    """A bound or right-hand side as the library keeps it: 1e20 and beyond are its infinity."""
    return v if abs(v) < 1e20 else math.copysign(1e20, v)


class Refused(Exception):
    """What the shadow expects of a call the module must refuse."""


class ShadowVar:
    def __init__(self, lb, ub, obj, vtype):
        self.lb, self.ub, self.obj, self.vtype = float(lb), float(ub), float(obj), vtype


class Shadow:
    """The content of one model as the accepted calls built it."""

    def __init__(self):
        self.vars = []  # ShadowVar per column, in order
        # One list of rows of both kinds, as the library numbers them: (dict column -> coefficient of the linear
        # part, lower side, upper side, "L" for linear or "Q" for quadratic).
        self.rows = []
        self.qconstrs = self.sos = self.genconstrs = 0

    def copy(self):
        other = Shadow()
        other.vars = [ShadowVar(v.lb, v.ub, v.obj, v.vtype) for v in self.vars]
        other.rows = [(dict(c), lo, hi, kind) for c, lo, hi, kind in self.rows]
        other.qconstrs, other.sos, other.genconstrs = self.qconstrs, self.sos, self.genconstrs
        return other

    def picture(self):
        a = np.zeros((len(self.rows), len(self.vars)))
        for i, (coefs, *_) in enumerate(self.rows):
            for j, v in coefs.items():
                a[i, j] = v
        return {
            "counts": (len(self.vars), len(self.rows), self.qconstrs, self.sos, self.genconstrs),
            "LB": [side(v.lb) for v in self.vars], "UB": [side(v.ub) for v in self.vars],
            "Obj": [v.obj for v in self.vars], "VType": [v.vtype for v in self.vars],
            "rows": [(kind, side(lo), side(hi)) for _, lo, hi, kind in self.rows],
            "A": a.tolist(),
        }


def picture(model):
    """What the module reports of a model, in the shadow's terms."""
    vars_, constrs = model.getVars(), model.getConstrs()
    counts = (model.NumVars, model.NumConstrs, model.NumQConstrs, model.NumSOS, model.NumGenConstrs)
    a = model.getA().toarray() if vars_ and constrs else np.zeros((len(constrs), len(vars_)))
    # Character attributes come back as one-byte strings.
    plain = lambda x: x.decode() if isinstance(x, bytes) else x
    attr = lambda name, objs: [plain(x) for x in model.getAttr(name, objs)] if objs else []
    return {
        "counts": counts, "LB": attr("LB", vars_), "UB": attr("UB", vars_), "Obj": attr("Obj", vars_),
        "VType": attr("VType", vars_), "rows": [row_sides(model, i) for i in range(len(constrs))],
        "A": a.tolist(),
    }


def domains(seen):
    """A picture with each binary column written as the integer column of the same values, as files hold it."""
    seen = dict(seen)
    binary = [t == "B" for t in seen["VType"]]
    seen["LB"] = [max(lb, 0.0) if b else lb for lb, b in zip(seen["LB"], binary)]
    seen["UB"] = [min(ub, 1.0) if b else ub for ub, b in zip(seen["UB"], binary)]
    seen["VType"] = ["I" if b else t for t, b in zip(seen["VType"], binary)]
    return seen


def row_sides(model, i):
    """A row's kind and sides: linear and quadratic rows share one numbering, each kind with its attributes."""
    import quorvexpy as qp

    try:
        return ("L", *model.getAttr("LHS", [model.getConstrs()[i]]), *model.getAttr("RHS", [model.getConstrs()[i]]))
    except qp.QuorvexError:
        q = model.getQConstrs()[i]
        return ("Q", *model.getAttr("QCLHS", [q]), *model.getAttr("QCRHS", [q]))


class Sequence:
    """One seeded sequence of calls over a pool of models and their shadows."""

    def __init__(self, qp, seed, folder):
        self.qp, self.rng, self.folder = qp, random.Random(seed), folder
        self.env = qp.Env(params={"OutputFlag": 0, "MaxTime": 1})
        self.models = []  # (model, shadow, handles of its live variables, handles of its rows)
        self.dead = []  # handles and models that were disposed
        self.log = []
        self.new_model()
        self.current = self.models[0]

    def new_model(self):
        self.models.append([self.qp.Model(env=self.env), Shadow(), [], []])

    # Arguments ---------------------------------------------------------------------------------------------------

    def junk(self):
        r = self.rng
        pool = [None, "x", "\udc80", b"B", -1, 2 ** 40, math.nan, math.inf, [], (1, 2), {}, object(), np.array([1.0, 2.0]),
                np.float32(1.5), np.int64(3), np.array(2.0), np.zeros((2, 0)), np.ones(3)[::2], 1j]
        if self.dead:
            pool.append(r.choice(self.dead))
        other = self.other_model_var(self.current)
        if other is not None:
            pool.append(other)
        return r.choice(pool)

    def other_model_var(self, entry=None):
        others = [e for e in self.models if e is not entry and e[2]]
        return self.rng.choice(self.rng.choice(others)[2]) if others else None

    def bounds(self):
        lb = self.rng.choice([0.0, -1.0, -5.5, 2.0, -math.inf])
        ub = self.rng.choice([1.0, 4.0, 10.0, math.inf, lb + 1])
        return lb, ub

    def terms(self, entry):
        _, _, vars_, _ = entry
        k = self.rng.randint(0, min(4, len(vars_)))
        return [(self.rng.choice([-2.0, -1.0, 0.5, 1.0, 3.0]), self.rng.choice(vars_)) for _ in range(k)]

    def linexpr(self, terms, constant=0.0):
        expr = self.qp.LinExpr(constant)
        for c, v in terms:
            expr += c * v
        return expr

    @staticmethod
    def merged(entry, terms):
        _, _, vars_, _ = entry
        coefs = {}
        for c, v in terms:
            j = position(vars_, v)
            coefs[j] = coefs.get(j, 0.0) + c
        return {j: c for j, c in coefs.items() if c != 0.0}

    # Calls ---------------------------------------------------------------------------------------------------------
    # Each returns (description, call, effect): effect(result) updates the shadow of an accepted call; a call whose
    # effect raises Refused must be refused.

    def op_add_var(self, entry):
        model, shadow, vars_, _ = entry
        lb, ub = self.bounds()
        obj = self.rng.choice([0.0, 1.0, -2.5])
        vtype = self.rng.choice("CBISN")
        args = {"lb": lb, "ub": ub, "obj": obj, "vtype": vtype, "name": f"x{len(vars_)}"}
        wrong = self.rng.random() < 0.3
        if wrong:
            args[self.rng.choice(list(args))] = self.junk()

        def effect(var):
            if wrong:
                return self.resync(entry, vars_added=1)
            shadow.vars.append(ShadowVar(lb, ub, obj, vtype))
            vars_.append(var)
        return f"addVar({', '.join(f'{k}={show(v)}' for k, v in args.items())})", lambda: model.addVar(**args), effect

    def op_add_vars(self, entry):
        model, shadow, vars_, _ = entry
        n = self.rng.choice([0, 1, 3])
        lb, _ = self.bounds()
        wrong = self.rng.random() < 0.3
        indices = (self.junk(),) if wrong else (n,)

        def effect(td):
            if wrong:
                return self.resync(entry)
            for v in td.values():
                shadow.vars.append(ShadowVar(lb, math.inf, 0.0, "C"))
                vars_.append(v)
        return f"addVars({show(indices[0])}, lb={lb})", lambda: model.addVars(*indices, lb=lb), effect

    def op_add_mvar(self, entry):
        model, shadow, vars_, _ = entry
        shape = self.rng.choice([3, (2, 2), (0,), np.int64(2), (2, -1), "x", (1.5,), np.array([2, 1]), -1, ()])
        lb = self.rng.choice([0.0, np.array([1.0, 2.0]), np.full((2, 2), -1.0), np.float16(0.5), "a", [[0.0]]])

        def effect(mvar):
            added = self.resync(entry)
            if added != int(np.prod(mvar.shape)):
                raise AssertionError(f"addMVar of shape {mvar.shape} added {added} variables")
        return f"addMVar({shape!r}, lb={lb!r})", lambda: model.addMVar(shape, lb=lb), effect

    def op_add_constr(self, entry):
        model, shadow, vars_, rows = entry
        terms = self.terms(entry)
        constant = self.rng.choice([0.0, 1.5])
        rhs = self.rng.choice([0.0, 2.0, -3.0])
        form = self.rng.choice(["addConstr", "addLConstr", "wrong"])
        replaced = None
        # Comparisons take every spelling; addLConstr takes one character (the others are refused).
        sense = self.rng.choice(list(SENSES) if form == "addConstr" else "<>=<>=<=")
        if not terms and form == "addConstr":
            form = "addLConstr"
        foreign = None
        if terms and self.rng.random() < 0.15:
            foreign = self.rng.choice([self.other_model_var(entry)] + [d for d in self.dead if type(d).__name__ == "Var"])
        if foreign is not None:
            terms[self.rng.randrange(len(terms))] = (1.0, foreign)
        expr = self.linexpr(terms, constant)
        if form == "addConstr":
            tc = {"<": expr <= rhs, ">": expr >= rhs, "=": expr == rhs}[SENSES[sense]]
            call = lambda: model.addConstr(tc)
        elif form == "addLConstr":
            call = lambda: model.addLConstr(expr, sense, rhs)
        else:
            args = [expr, sense, rhs]
            replaced = self.rng.randrange(3)
            args[replaced] = self.junk()
            call = lambda: model.addLConstr(*args)

        def effect(constr):
            if foreign is not None and not (form == "wrong" and replaced == 0):
                raise Refused("a row over a variable of another or a disposed model")
            if form == "wrong":
                return self.resync(entry, rows_added=1)
            if form == "addConstr" and not isinstance(constr, self.qp.Constr):
                raise AssertionError(f"addConstr returned {constr!r}")
            side = rhs - constant
            lo, hi = {"<": (-math.inf, side), ">": (side, math.inf), "=": (side, side)}[SENSES[sense]]
            shadow.rows.append((self.merged(entry, terms), lo, hi, "L"))
            rows.append(constr)
        described = " ".join(f"{c:+}*x{position(entry[2], v)}" if v is not foreign else f"{c:+}*foreign"
                             for c, v in terms)
        return f"{form}({described} + {constant} {sense} {rhs})", call, effect

    def op_add_mconstr(self, entry):
        model, shadow, vars_, rows = entry
        if not vars_:
            return self.op_get_attr(entry)
        k = self.rng.randint(1, min(3, len(vars_)))
        x = [self.rng.choice(vars_) for _ in range(k)]  # a column may repeat
        a = np.array([[self.rng.choice([0.0, 1.0, -2.0, 0.5]) for _ in range(k)] for _ in range(2)])
        b = np.array([1.0, -1.0])
        kind = self.rng.choice(["dense", "int32", "float32", "sparse", "list", "wrong shape", "object", "nan",
                                "foreign"])
        sense = "<"
        if kind == "int32":
            a = a.round().astype(np.int32)
        elif kind == "float32":
            a = a.astype(np.float32)
        elif kind == "sparse":
            import scipy.sparse as sp
            a = sp.csr_matrix(a)
        elif kind == "list":
            a = a.tolist()
        elif kind == "wrong shape":
            a = np.ones((2, k + 1))
        elif kind == "object":
            a = a.astype(object)
            a[0, 0] = "x"
        elif kind == "nan":
            a[1, 0] = math.nan
        elif kind == "foreign":
            other = self.other_model_var(entry)
            if other is None:
                kind = "dense"
            else:
                x[0] = other

        def effect(_):
            if kind in ("wrong shape", "object", "nan", "foreign"):
                raise Refused(kind)
            dense = a.toarray() if hasattr(a, "toarray") else np.asarray(a, dtype=float)
            for i in range(2):
                coefs = {}
                for c, v in zip(dense[i], x):
                    j = position(vars_, v)
                    coefs[j] = coefs.get(j, 0.0) + float(c)
                shadow.rows.append(({j: c for j, c in coefs.items() if c != 0.0}, -math.inf, b[i], "L"))
            rows.extend(model.getConstrs()[-2:])
        return f"addMConstr({kind}, {k} columns)", lambda: model.addMConstr(a, x, sense, b), effect

    def op_add_qconstr(self, entry):
        model, shadow, vars_, rows = entry
        if not vars_:
            return self.op_get_attr(entry)
        x = self.rng.choice(vars_)
        terms = self.terms(entry)
        wrong = self.rng.random() < 0.3
        lhs = self.junk() if wrong else x * x + self.linexpr(terms)

        def effect(qconstr):
            if wrong:
                return self.resync(entry)
            shadow.rows.append((self.merged(entry, terms), -math.inf, 4.0, "Q"))
            shadow.qconstrs += 1
            rows.append(model.getConstrs()[-1])
        return f"addQConstr({show(lhs)} <= 4)", lambda: model.addQConstr(lhs, "<", 4.0), effect

    def op_add_sos(self, entry):
        model, shadow, vars_, _ = entry
        members = self.rng.sample(vars_, min(len(vars_), 3))
        weights = [1.0, 2.0, 3.0][: len(members)]
        kind = self.rng.choice([1, 2, 3])
        if self.rng.random() < 0.3:
            members = members + [self.junk()]

        def effect(_):
            # Several rules decide whether a set is taken (its type, its members' bounds, duplicates): read back.
            self.resync(entry)
        return f"addSOS({kind}, {len(members)} members)", lambda: model.addSOS(kind, members, weights), effect

    def op_add_indicator(self, entry):
        model, shadow, vars_, _ = entry
        binvar = self.rng.choice(vars_) if vars_ and self.rng.random() < 0.8 else self.junk()
        lhs = self.linexpr(self.terms(entry))
        binval = self.rng.choice([True, False, 1, 0, 2])

        def effect(_):
            self.resync(entry)
        return f"addGenConstrIndicator({show(binvar)}, {binval})", \
            lambda: model.addGenConstrIndicator(binvar, binval, lhs, "<", 1.0), effect

    def op_set_objective(self, entry):
        model, shadow, vars_, _ = entry
        terms = self.terms(entry)
        wrong = self.rng.random() < 0.3
        expr = self.junk() if wrong else self.linexpr(terms, self.rng.choice([0.0, 4.0]))

        def effect(_):
            if wrong:
                return self.resync(entry)
            coefs = self.merged(entry, terms)
            for j, v in enumerate(shadow.vars):
                v.obj = coefs.get(j, 0.0)
        return f"setObjective({show(expr)})", lambda: model.setObjective(expr), effect

    def op_remove(self, entry):
        model, shadow, vars_, rows = entry
        choices = []
        if rows:
            choices.append(("row", self.rng.choice(rows)))
        if vars_:
            choices.append(("var", self.rng.choice(vars_)))
        choices.append(("junk", self.junk()))
        kind, item = self.rng.choice(choices)
        tied = shadow.qconstrs or shadow.sos or shadow.genconstrs

        def effect(_):
            if kind == "row":
                i = position(rows, item)
                shadow.qconstrs -= shadow.rows[i][3] == "Q"
                del rows[i], shadow.rows[i]
            elif kind == "var" and not tied:
                j = position(vars_, item)
                del vars_[j], shadow.vars[j]
                shadow.rows = [({(k if k < j else k - 1): c for k, c in coefs.items() if k != j}, *rest)
                               for coefs, *rest in shadow.rows]
            else:
                self.resync(entry)
            self.dead.append(item)
        return f"remove({kind})", lambda: model.remove(item), effect

    def op_set_attr(self, entry):
        model, shadow, vars_, _ = entry
        if not vars_:
            return self.op_get_attr(entry)
        j = self.rng.randrange(len(vars_))
        name = self.rng.choice(["LB", "UB", "Obj", "VType", "NoSuchAttr", "NumVars"])
        value = {"LB": -1.0, "UB": 7.0, "Obj": 2.0, "VType": "I"}.get(name, 1.0)
        wrong = self.rng.random() < 0.3
        if wrong:
            value = self.junk()
        target = vars_[j]
        if self.rng.random() < 0.2:
            target = self.junk()

        def effect(_):
            if wrong or target is not vars_[j]:
                return self.resync(entry)
            if name not in ("LB", "UB", "Obj", "VType"):
                raise Refused(name)
            setattr(shadow.vars[j], name.lower() if name != "VType" else "vtype", value)
        return f"setAttr({name!r}, {show(target)}, {show(value)})", lambda: model.setAttr(name, [target], [value]), effect

    def op_set_attr_array(self, entry):
        model, shadow, vars_, _ = entry
        name = self.rng.choice(["LB", "UB", "Obj"])
        values = self.rng.choice([np.arange(len(vars_), dtype=float), np.arange(len(vars_), dtype=np.int32),
                                  np.full(len(vars_) + 1, 2.0), np.arange(2 * len(vars_), dtype=float)[::2],
                                  [1.0] * len(vars_), np.array(["a"] * len(vars_)), None])
        wrong = values is None or len(values) != len(vars_) or isinstance(values, np.ndarray) and values.dtype.kind == "U"

        def effect(_):
            if wrong:
                return self.resync(entry)
            for v, value in zip(shadow.vars, values):
                setattr(v, name.lower(), float(value))
        return f"setAttr({name!r}, all, {show(values)})", lambda: model.setAttr(name, vars_, values), effect

    def op_get_attr(self, entry):
        model = entry[0]
        name = self.rng.choice(["LB", "X", "NumVars", "ObjVal", "Nope", "RHS", "LHS", "VarName"])
        objs = self.rng.choice([None, entry[2][:2], entry[3][:1], [self.junk()]])
        return f"getAttr({name!r})", lambda: model.getAttr(name, objs), lambda _: None

    def op_optimize(self, entry):
        model, shadow = entry[0], entry[1]
        if len(shadow.vars) > 30:
            return self.op_get_attr(entry)
        return "optimize()", model.optimize, lambda _: None

    def op_write_read(self, entry):
        model = entry[0]
        suffix = self.rng.choice([".lp", ".mps", ".cbf", ".sol", ".bas", ".mst", ".prm", ".txt", ".lp.gz"])
        path = os.path.join(self.folder, "model" + suffix)

        def call():
            model.write(path)
            if suffix in (".lp", ".mps", ".cbf", ".lp.gz"):
                copy = self.qp.read(path, self.env)
                try:
                    # MPS holds every part the sequences make, in the model's order.
                    seen, before = domains(picture(copy)), domains(picture(model))
                    if suffix == ".mps" and seen != before:
                        raise AssertionError(f"{path} reads back otherwise: "
                                             f"{[k for k in seen if seen[k] != before[k]]}")
                finally:
                    copy.dispose()
        return f"write/read {suffix}", call, lambda _: None

    def op_copy(self, entry):
        model, shadow, vars_, rows = entry

        def effect(copied):
            self.models.append([copied, shadow.copy(), list(copied.getVars()), list(copied.getConstrs())])
            self.check(self.models[-1], "the copy")
        return "copy()", model.copy, effect

    def op_dispose(self, entry):
        if len(self.models) < 2:
            return self.op_get_attr(entry)
        model, _, vars_, rows = self.models.pop(self.rng.randrange(1, len(self.models)))
        self.dead.extend(vars_[:3] + rows[:3] + [model])
        return "dispose()", model.dispose, lambda _: None

    # Checks ------------------------------------------------------------------------------------------------------

    def resync(self, entry, vars_added=None, rows_added=None):
        """Takes an accepted call whose effect the shadow cannot foresee from the model, checking what it can."""
        model, shadow, vars_, rows = entry
        before = len(vars_), len(rows)
        vars_[:], rows[:] = model.getVars(), model.getConstrs()  # copies: the model's own lists
        seen = picture(model)
        shadow.vars = [ShadowVar(*t) for t in zip(seen["LB"], seen["UB"], seen["Obj"], seen["VType"])]
        a = seen["A"]
        shadow.rows = [({j: c for j, c in enumerate(a[i]) if c != 0.0}, lo, hi, kind)
                       for i, (kind, lo, hi) in enumerate(seen["rows"])]
        _, _, shadow.qconstrs, shadow.sos, shadow.genconstrs = seen["counts"]
        if vars_added is not None and len(vars_) - before[0] != vars_added:
            raise AssertionError(f"an accepted call added {len(vars_) - before[0]} variables, not {vars_added}")
        if rows_added is not None and len(rows) - before[1] != rows_added:
            raise AssertionError(f"an accepted call added {len(rows) - before[1]} rows, not {rows_added}")
        return len(vars_) - before[0]

    def check(self, entry, what):
        seen, expected = picture(entry[0]), entry[1].picture()
        for key in expected:
            if seen[key] != expected[key]:
                raise AssertionError(f"{what}: {key} is {seen[key]}, expected {expected[key]}")

    def step(self):
        entry = self.current = self.rng.choice(self.models)
        ops = [self.op_add_var] * 4 + [self.op_add_vars, self.op_add_mvar] + [self.op_add_constr] * 4 + [
            self.op_add_mconstr, self.op_add_qconstr, self.op_add_sos, self.op_add_indicator, self.op_set_objective, self.op_remove,
            self.op_remove, self.op_set_attr, self.op_set_attr, self.op_set_attr_array, self.op_get_attr, self.op_optimize,
            self.op_write_read, self.op_copy, self.op_dispose]
        if self.rng.random() < 0.05:
            self.new_model()
        what, call, effect = self.rng.choice(ops)(entry)
        self.log.append(what)
        if not any(e is entry for e in self.models):
            call()  # disposed: only the call itself is left to check
            return
        before = picture(entry[0])
        try:
            result = call()
        except (self.qp.QuorvexError, TypeError, ValueError, IndexError, KeyError, AttributeError, OverflowError,
                UnicodeError, NotImplementedError) as error:
            self.log[-1] += f"  -> {type(error).__name__}: {error}"
            after = picture(entry[0])
            if after != before:
                changed = [k for k in before if before[k] != after[k]]
                raise AssertionError(f"{what} was refused ({error!r}) but changed {changed}") from None
            return
        try:
            effect(result)
        except Refused:
            raise AssertionError(f"{what} was accepted") from None
        self.check(entry, what)

    def close(self):
        for model, *_ in self.models:
            model.dispose()
        self.env.dispose()


def run(first_seed, seconds):
    """The child's loop: sequences from first_seed on until the time is up (at least one)."""
    import quorvexpy as qp

    deadline = time.monotonic() + seconds
    seed = first_seed
    with tempfile.TemporaryDirectory() as folder:
        while True:
            print("seed", seed, flush=True)
            sequence = Sequence(qp, seed, folder)
            calls = random.Random(seed).randint(40, 150)
            try:
                for _ in range(calls):
                    sequence.step()
            except BaseException:
                print("calls:", *sequence.log, sep="\n  ", file=sys.stderr)
                raise
            sequence.close()
            seed += 1
            if time.monotonic() > deadline:
                print("sequences", seed - first_seed, flush=True)
                return


def test_random_call_sequences(tmp_path):
    seconds = float(os.environ.get("QUORVEXPY_FUZZ_SECONDS", "3"))
    first = int(os.environ.get("QUORVEXPY_FUZZ_SEED", "20240"))
    child = subprocess.run([sys.executable, __file__, str(first), str(seconds)], cwd=tmp_path, capture_output=True,
                           text=True, timeout=seconds + 300)
    seeds = [line.split()[1] for line in child.stdout.splitlines() if line.startswith("seed ")]
    assert child.returncode == 0, (
        f"the sequence of seed {seeds[-1] if seeds else first} failed (exit {child.returncode}); "
        f"replay it with QUORVEXPY_FUZZ_SEED={seeds[-1] if seeds else first} QUORVEXPY_FUZZ_SECONDS=0\n"
        f"{child.stderr[-6000:]}")


if __name__ == "__main__":
    run(int(sys.argv[1]), float(sys.argv[2]))

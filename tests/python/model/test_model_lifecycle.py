import ctypes
import gc
import os
import pathlib
import pickle
import sys
import threading

import pytest

import quorvexpy as qp
from quorvexpy import QVX, Model, QuorvexError

TESTDATA = pathlib.Path(__file__).resolve().parents[2] / "data"
DISPOSED = "The model has been disposed or has no solver model"
BUSY = "The model is in use by another thread"


@pytest.fixture
def afiro(quiet_env):
    return qp.read(str(TESTDATA / "netlib" / "afiro.mps.gz"), quiet_env)


def test_new_model_is_empty_and_bound_to_its_parameters():
    m = Model("first")
    assert m.ModelName == "first" and m.NumVars == 0 and m.NumConstrs == 0
    assert m.Params is m.params and m.Params is not None
    assert m.getVars() == [] and m.getVars() is m.getVars()


def test_models_without_env_share_the_default_environment():
    a, b = Model(), Model()
    assert a.ctypes.env.value == b.ctypes.env.value is not None


def test_empty_model_is_a_shell():
    m = Model(empty=True)
    assert m.Params is None and m.getVars() is None
    with pytest.raises(QuorvexError, match=DISPOSED):
        m.NumVars
    with pytest.raises(TypeError, match="'NoneType' object is not subscriptable"):
        m._private = 1
    m.dispose()


@pytest.mark.parametrize("args, kwargs, error", [
    ((5,), {}, "Argument 'name' has incorrect type \\(expected str, got int\\)"),
    (("m", 3), {}, "Argument 'env' has incorrect type \\(expected quorvexpy.Env, got int\\)"),
    ((1, 3), {}, "Argument 'name' has incorrect type"),
    (("m", None, False, 4), {}, "__init__\\(\\) takes at most 3 positional arguments \\(4 given\\)"),
    ((), {"nme": "m"}, "got an unexpected keyword argument 'nme'"),
    ((None,), {}, "encoding without a string argument"),
])
def test_constructor_argument_errors(args, kwargs, error):
    with pytest.raises(TypeError, match=error):
        Model(*args, **kwargs)


def test_dispose_twice_then_every_use_raises(afiro):
    x = afiro.getVars()[0]
    c = afiro.getConstrs()[0]
    afiro.dispose()
    afiro.dispose()
    uses = [lambda: afiro.NumVars, lambda: afiro.optimize(), lambda: afiro.write("x.lp"), lambda: afiro.copy(),
            lambda: afiro.getAttr("X", [x]), lambda: x.X, lambda: c.RHS, lambda: setattr(x, "UB", 1.0),
            lambda: afiro.reset(), lambda: afiro.getParamInfo("MaxTime"), lambda: afiro.Params.MaxTime]
    for use in uses:
        with pytest.raises(QuorvexError):
            use()


@pytest.fixture(scope="module")
def lib():
    """The solver library the module was loaded with, to ask whether a model is still live."""
    library = ctypes.CDLL(os.path.join(os.path.dirname(qp.__file__), "libquorvex.so"))
    library.QVXgetenv.restype = ctypes.c_void_p
    return library


def is_live(lib, pointer):
    return lib.QVXgetenv(ctypes.c_void_p(pointer)) is not None


def solved(env):
    m = Model("returned", env)
    x, y = m.addVar(ub=3.0, obj=-1.0), m.addVar(ub=2.0, obj=-1.0)
    m.addConstr(x + y <= 4.0)
    m.optimize()
    return x, y


def test_a_model_stays_usable_through_what_refers_to_it(afiro, quiet_env):
    x, y = solved(quiet_env)
    gc.collect()
    assert (x.X, y.X) == (3.0, 1.0)
    assert Model(env=quiet_env).Params.MaxTime == 1e20
    m = afiro.copy()  # not in the model list
    v, c = m.getVars()[3], m.getConstrs()[2]
    del m
    gc.collect()
    c.ConstrName = "r"
    assert v.LB == 0.0 and c.ConstrName == "r" and str(v) == f"<Var {v.VarName}>"


@pytest.mark.parametrize("keep", [
    lambda m, x: x,
    lambda m, x: m.Params,
    lambda m, x: 2 * x + 1,
    lambda m, x: m.addMVar((2,)),
    lambda m, x: m.getVars(),
    lambda m, x: (setattr(m, "_me", m), x)[1],  # the model in a cycle of its own
], ids=["handle", "params", "expression", "mvar", "handle list", "cycle"])
def test_the_last_reference_to_a_model_frees_it(quiet_env, lib, keep):
    m = Model("kept", quiet_env)
    x = m.addVar(ub=2.0, obj=-1.0)
    pointer = m.ctypes.data.value
    kept = keep(m, x)
    del m, x
    gc.collect()
    assert is_live(lib, pointer)
    del kept
    gc.collect()
    assert not is_live(lib, pointer)


def test_copy_is_independent(afiro):
    afiro._tag = "source"
    m = afiro.copy()
    assert [v.index for v in m.getVars()] == list(range(32))
    assert not m.getVars()[0].sameAs(afiro.getVars()[0])
    with pytest.raises(KeyError):
        m._tag
    m.getVars()[0].UB = 5.0
    assert afiro.getVars()[0].UB == QVX.INFINITY
    m.dispose()
    assert afiro.NumVars == 32


def test_second_init_frees_the_first_model(afiro):
    x = afiro.getVars()[0]
    afiro.__init__("again")
    assert afiro.NumVars == 0 and afiro.ModelName == "again"
    with pytest.raises(QuorvexError, match=DISPOSED):
        x.X


def test_finaliser_reports_dispose_errors_as_unraisable(monkeypatch):
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", lambda info: seen.append(info))

    class Failing(Model):
        def dispose(self):
            raise RuntimeError("boom")

    m = Failing(empty=True)
    del m
    gc.collect()
    assert seen and isinstance(seen[0].exc_value, RuntimeError)
    assert "quorvexpy.Model.__del__" in str(seen[0].object)


def test_pickling_is_refused():
    with pytest.raises(TypeError, match="self.cbdata_,self.mdl_ cannot be converted to a Python object for pickling"):
        pickle.dumps(Model(empty=True))


def test_an_lp_solved_with_a_callback_never_calls_it(afiro):
    calls = []
    afiro.optimize(lambda model, where: calls.append(where))
    assert calls == []
    assert afiro.Status == QVX.Status.OPTIMAL


def test_creating_solving_and_disposing_many_models_leaks_nothing(quiet_env, assert_no_leak):
    def action():
        m = Model("loop", quiet_env)
        m.optimize()
        m.dispose()

    assert_no_leak(action, rounds=10000)


def test_copies_and_reads_leak_nothing(afiro, assert_no_leak):
    def action():
        m = afiro.copy()
        m.getVars()[0].LB
        del m

    assert_no_leak(action, rounds=500)


def hard_mip(path, n=36, m=4):
    """A market-split instance: tiny, yet branch-and-bound cannot finish it quickly."""
    import random
    rng = random.Random(7)
    lines = ["Minimize", " obj: " + " + ".join(f"s{i} + t{i}" for i in range(m)), "Subject To"]
    for i in range(m):
        a = [rng.randint(0, 99) for _ in range(n)]
        lhs = " + ".join(f"{a[j]} x{j}" for j in range(n))
        lines.append(f" r{i}: {lhs} + s{i} - t{i} = {sum(a) // 2}")
    lines += ["Binary", " " + " ".join(f"x{j}" for j in range(n)), "End"]
    path.write_text("\n".join(lines) + "\n")
    return path


# A callback holds the solve until every refusal was seen, so that no clock decides whether the solve still runs.
def test_calls_from_another_thread_during_a_solve_are_refused(tmp_path, quiet_env):
    m = qp.read(str(hard_mip(tmp_path / "split.lp")), quiet_env)
    m.setParam("MaxTime", 0.5)
    x = m.getVars()[0]
    running, release = threading.Event(), threading.Event()

    def hold(model, where):
        running.set()
        release.wait(30)

    solver = threading.Thread(target=m.optimize, args=(hold,))
    solver.start()
    try:
        assert running.wait(30)
        with pytest.raises(QuorvexError, match=BUSY):
            m.NumVars
        for use in (lambda: x.LB, lambda: m.optimize(), lambda: m.dispose(), lambda: m.copy(),
                    lambda: setattr(x, "UB", 0.0), lambda: m.write(str(tmp_path / "x.lp")),
                    lambda: m.ctypes.reload(), lambda: m.__init__("again")):
            with pytest.raises(QuorvexError, match=BUSY):
                use()
    finally:
        release.set()
        solver.join()
    assert m.NumVars == 44 and x.LB == 0.0
    m.dispose()


def test_uninitialised_model_raises_instead_of_crashing():
    bare = Model.__new__(Model)
    uses = [bare.optimize, bare.computeIIS, bare.copy, bare.resetParams, bare.cleanupMilp, lambda: bare.NumVars,
            lambda: bare.write("x.lp"), lambda: bare.read("x.prm"), lambda: bare.getParamInfo("MaxTime"),
            lambda: bare.setParam("MaxTime", 1), lambda: bare.message("x"), lambda: bare.reset(),
            lambda: bare.setAttr("ModelName", "x")]
    for use in uses:
        with pytest.raises(QuorvexError, match=DISPOSED):
            use()
    assert bare.getVars() is None and bare.Params is None
    bare.dispose()


def test_models_never_disposed_are_freed_with_their_last_reference(quiet_env, assert_no_leak):
    def build():
        m = Model("loop", quiet_env)
        m.addVar()

    assert_no_leak(build, rounds=10000)


@pytest.mark.parametrize("outlive", [lambda m, x: x, lambda m, x: setattr(m, "_me", m)],
                         ids=["outlived by its handle", "in a cycle"])
def test_models_freed_after_their_handles_or_by_the_collector_leave_nothing(quiet_env, assert_no_leak, outlive):
    held = []

    def build():
        m = Model("loop", quiet_env)
        held[:] = [outlive(m, m.addVar())]

    assert_no_leak(build, rounds=5000)


def test_live_models_are_disposed_at_exit_before_their_environment(run_python):
    done = run_python("""
        import quorvexpy

        def traced(base, label):
            return type("Traced", (base,), {"dispose": lambda self: (print("disposed", label(self)),
                                                                     base.dispose(self))})

        env = traced(quorvexpy.Env, lambda e: "env")()
        Model = traced(quorvexpy.Model, lambda m: m.ModelName)
        kept = Model("kept", env)
        Model("dropped", env)
        print("exit")
    """)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[-4:] == ["disposed dropped", "exit", "disposed kept", "disposed env"]

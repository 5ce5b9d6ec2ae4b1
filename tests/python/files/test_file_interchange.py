"""Model and data files that mean the same model to every reader.

Models with every part another solver can hold go through each format both ways: written here, read by
us and, when highspy is installed, by HiGHS (never a dependency: those tests skip without it); written by
HiGHS, read here. Each side's data (names, bounds, types, costs, constant, sense, rows, matrix, Hessian)
and optimum must agree.
"""
import math
import pathlib

import numpy as np
import pytest

import quorvexpy as qp
from quorvexpy import QVX

TESTDATA = pathlib.Path(__file__).resolve().parents[2] / "data"
INF = float("inf")


@pytest.fixture(scope="module")
def env():
    return qp.Env(params={"OutputFlag": 0})


def mip_model(env):
    """Every bound kind and column type, ranges, odd names, a constant, maximisation."""
    m = qp.Model("mip", env=env)
    x = m.addVar(0, 10, 1, name="x")
    rg = m.addVar(0, 10, 1, name="RgR1")  # the name the LP format's range column of R1 takes
    fr = m.addVar(-INF, INF, 0.5, name="free")
    mi = m.addVar(-INF, 5, -1, name="minus")
    neg = m.addVar(-4, -1, 0, name="neg")
    fx = m.addVar(2.5, 2.5, 0, name="fixed")
    i = m.addVar(-3, 7, 1, "I", "int")
    iu = m.addVar(0, INF, 2, "I", "intfree")
    b = m.addVar(0, INF, 1, "B", "bin")
    b1 = m.addVar(1, 1, 1, "B", "binone")
    sc = m.addVar(2, 8, 1.5, "S", "semi")
    si = m.addVar(1, 6, 1, "N", "semiint")
    sp = m.addVar(0, 3, 1, name="sp ace")
    dg = m.addVar(0, 3, 1, name="2digit")
    m.addRange(x + sp, 1, 7, "R1")
    m.addConstr(fr + mi + neg + fx <= 20, "c2")
    m.addConstr(fr - 2 * mi == 0, "c3")
    m.addConstr(i + iu + b + b1 + sc + si <= 30.5, "c 4")
    m.addConstr(sc + 2 * si <= 12.5, "c5")
    m.addRange(dg - x, -2, 1, "R6")
    m.ObjCon = 3
    m.ModelSense = QVX.MAXIMIZE
    return m


def qp_model(env):
    """Continuous, with a concave quadratic objective to maximise, ranges and odd names."""
    m = qp.Model("qp", env=env)
    x = m.addVar(0, 10, name="x")
    rg = m.addVar(0, 10, name="RgR1")
    y = m.addVar(-INF, INF, name="free")
    sp = m.addVar(-2, 3, name="sp ace")
    m.addRange(x + sp, 1, 7, "R1")
    m.addConstr(x + y - rg <= 4, "c 2")
    m.setObjective(3 * x + rg + 2 * y + sp - x * x - 0.5 * x * y - y * y - sp * sp + 0.25 * x * sp + 1.5,
                   QVX.MAXIMIZE)
    return m


def range_model(env):
    """max x + RgR1 with 1 <= x <= 7 (R1): 17; written with one name for both columns it was 14."""
    m = qp.Model("range", env=env)
    x = m.addVar(0, 10, 1, name="x")
    m.addVar(0, 10, 1, name="RgR1")
    m.addRange(x, 1, 7, "R1")
    m.ModelSense = QVX.MAXIMIZE
    return m


def indexed_model(env):
    """Names as addVars and addConstrs make them, one of them in the form another's takes in an LP file."""
    m = qp.Model("indexed", env=env)
    x = m.addVars(2, 2, ub=3, obj=1, name="x")
    m.addVar(0, 1, 2, name="x(0,1)")
    m.addConstrs((x.sum(i, "*") <= i + 1 for i in range(2)), name="cap")
    m.addConstr(x[0, 0] + x[1, 1] >= 1, "cap[a b]")
    m.ModelSense = QVX.MAXIMIZE
    return m


MODELS = {"mip": (mip_model, 85.0), "qp": (qp_model, None), "range": (range_model, 17.0),
          "indexed": (indexed_model, 5.0)}


def finite(v):
    return -INF if v <= -1e20 else INF if v >= 1e20 else v


def our_data(m):
    xs, rows = m.getVars(), m.getConstrs()
    n = len(xs)
    kind = {"C": 0, "B": 1, "I": 1, "S": 2, "N": 3}
    hessian = np.zeros((n, n))
    obj = m.getObjective()
    if isinstance(obj, qp.QuadExpr):
        for k in range(obj.size()):
            i, j, c = obj.getVar1(k).index, obj.getVar2(k).index, obj.getCoeff(k)
            hessian[i, j] += c
            hessian[j, i] += c
    return {
        "cols": [v.VarName for v in xs],
        "lb": [finite(v.LB) for v in xs],
        "ub": [finite(v.UB if v.VType not in ("B", b"B") else min(v.UB, 1.0)) for v in xs],
        "type": [kind[v.VType.decode() if isinstance(v.VType, bytes) else v.VType] for v in xs],
        "cost": [v.Obj for v in xs],
        "offset": m.ObjCon,
        "sense": m.ModelSense,
        "rows": [c.ConstrName for c in rows],
        "rowlb": [finite(v) for v in m.getAttr("LHS", rows)],
        "rowub": [finite(v) for v in m.getAttr("RHS", rows)],
        "matrix": m.getA().toarray() if rows else np.zeros((0, n)),
        "hessian": hessian,
    }


def highs_data(h):
    import highspy

    lp = h.getLp()
    n, r = lp.num_col_, lp.num_row_
    a = np.zeros((r, n))
    start, index, value = lp.a_matrix_.start_, lp.a_matrix_.index_, lp.a_matrix_.value_
    for j in range(n):
        for k in range(start[j], start[j + 1]):
            a[index[k], j] = value[k]
    hessian = np.zeros((n, n))
    hs = h.getModel().hessian_
    if hs.dim_:
        for j in range(hs.dim_):
            for k in range(hs.start_[j], hs.start_[j + 1]):
                hessian[hs.index_[k], j] = hessian[j, hs.index_[k]] = hs.value_[k]
    integrality = [int(t) for t in lp.integrality_] or [0] * n
    return {
        "cols": list(lp.col_names_),
        "lb": list(lp.col_lower_),
        "ub": list(lp.col_upper_),
        "type": integrality,
        "cost": list(lp.col_cost_),
        "offset": lp.offset_,
        "sense": -1 if lp.sense_ == highspy.ObjSense.kMaximize else 1,
        "rows": list(lp.row_names_),
        "rowlb": list(lp.row_lower_),
        "rowub": list(lp.row_upper_),
        "matrix": a,
        "hessian": hessian,
    }


def assert_same_data(a, b):
    assert a.keys() == b.keys()
    for key in a:
        if key in ("matrix", "hessian"):
            assert a[key].shape == b[key].shape, key
            np.testing.assert_allclose(a[key], b[key], rtol=1e-12, atol=0, err_msg=key)
        elif key in ("cols", "rows", "type", "sense"):
            assert a[key] == b[key], key
        else:
            assert a[key] == pytest.approx(b[key], rel=1e-12), key


def our_optimum(model):
    model.optimize()
    assert model.Status == QVX.Status.OPTIMAL
    return model.ObjVal


@pytest.mark.parametrize("suffix", [".mps", ".lp"])
@pytest.mark.parametrize("name", sorted(MODELS))
def test_written_models_read_back_with_the_same_data_and_optimum(name, suffix, env, tmp_path):
    build, expected = MODELS[name]
    model = build(env)
    path = tmp_path / (name + suffix)
    model.write(str(path))
    back = qp.read(str(path), env)
    before, after = our_data(model), our_data(back)
    # What a format cannot hold becomes C<index> or R<index>: blanks in MPS, a form already taken in LP, where
    # blanks become '_', brackets parentheses, and keywords and leading digits take '_' before them.
    renamed = {"sp ace": f"C{before['cols'].index('sp ace')}" if "sp ace" in before["cols"] else None,
               "c 4": "R3", "c 2": "R1_1", "cap[a b]": "R2"}
    if suffix == ".lp":
        renamed.update({"free": "_free", "bin": "_bin", "semi": "_semi", "2digit": "_2digit", "sp ace": "sp_ace",
                        "c 4": "c_4", "c 2": "c_2", "x[0,0]": "x(0,0)", "x[0,1]": "C1", "x[1,0]": "x(1,0)",
                        "x[1,1]": "x(1,1)", "cap[0]": "cap(0)", "cap[1]": "cap(1)", "cap[a b]": "cap(a_b)"})
    before["cols"] = [renamed.get(c, c) for c in before["cols"]]
    before["rows"] = [renamed.get(c, c) for c in before["rows"]]
    assert_same_data(after, before)
    optimum = our_optimum(model)
    assert our_optimum(back) == pytest.approx(optimum, rel=1e-9)
    if expected is not None:
        assert optimum == pytest.approx(expected, rel=1e-9)


@pytest.mark.parametrize("suffix", [".sol", ".mst"])
def test_solution_and_start_files_name_each_column_once(suffix, env, tmp_path):
    model = mip_model(env)
    model.optimize()
    path = tmp_path / ("mip" + suffix)
    model.write(str(path))
    fresh = mip_model(env)
    fresh.read(str(path))
    assert fresh.getAttr("Start", fresh.getVars()) == model.getAttr("X", model.getVars())


# --- HiGHS through highspy, when it is installed ------------------------------------------------------------------

def highs_read(path):
    highspy = pytest.importorskip("highspy")
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    assert h.readModel(str(path)) == highspy.HighsStatus.kOk, path
    return h


def highs_optimum(h):
    import highspy

    assert h.run() == highspy.HighsStatus.kOk
    assert h.getModelStatus() == highspy.HighsModelStatus.kOptimal
    return h.getInfo().objective_function_value


# Every test instance but the one with cones, which HiGHS does not hold.
INSTANCES = sorted(str(p.relative_to(TESTDATA)) for p in TESTDATA.rglob("*.mps*") if p.name != "conic.mps")
# Files that HiGHS reads otherwise, by a choice of each reader: a QUADOBJ that lists both triangles of Q (read here
# as the whole matrix, by HiGHS as a sum of both), integer columns without bounds (here [0, inf), HiGHS [0, 1]).
READ_APART = {"sample/share2qp_whole.mps", "sample/exmip1.mps"}


@pytest.mark.parametrize("name", sorted(MODELS))
def test_highs_reads_our_files_as_our_model(name, env, tmp_path):
    pytest.importorskip("highspy")
    model = MODELS[name][0](env)
    optimum = our_optimum(model)
    for suffix in (".mps", ".lp"):
        path = tmp_path / (name + suffix)
        model.write(str(path))
        h = highs_read(path)
        if suffix == ".mps":
            # MPS holds each part as it is; the LP format adds a column per range.
            assert_same_data(highs_data(h), our_data(qp.read(str(path), env)))
        assert highs_optimum(h) == pytest.approx(optimum, rel=1e-6, abs=1e-7), suffix


@pytest.mark.parametrize("name", sorted(MODELS))
def test_files_highs_writes_read_as_its_model(name, env, tmp_path):
    pytest.importorskip("highspy")
    model = MODELS[name][0](env)
    for suffix in (".mps", ".lp"):
        # HiGHS writes names as they are: it gets them from our file of the format, where each one fits.
        model.write(str(tmp_path / ("ours" + suffix)))
        h = highs_read(tmp_path / ("ours" + suffix))
        path = tmp_path / ("highs" + suffix)
        h.writeModel(str(path))
        back = qp.read(str(path), env)
        if suffix == ".mps":
            assert_same_data(our_data(back), highs_data(h))
        assert our_optimum(back) == pytest.approx(highs_optimum(h), rel=1e-6, abs=1e-7), suffix


@pytest.mark.parametrize("file", INSTANCES)
def test_highs_and_we_read_test_instances_alike(file, env, tmp_path):
    pytest.importorskip("highspy")
    ours = qp.read(str(TESTDATA / file), env)
    if file not in READ_APART:
        assert_same_data(our_data(ours), highs_data(highs_read(TESTDATA / file)))
    path = tmp_path / "written.mps"
    ours.write(str(path))
    assert_same_data(highs_data(highs_read(path)), our_data(ours))


def test_our_solution_file_names_the_columns_of_our_mps_file(env, tmp_path):
    model = mip_model(env)
    model.optimize()
    model.write(str(tmp_path / "mip.mps"))
    model.write(str(tmp_path / "mip.sol"))
    data = highs_data(highs_read(tmp_path / "mip.mps"))
    values = dict(line.split() for line in (tmp_path / "mip.sol").read_text().splitlines() if not line.startswith("#"))
    x = [float(values[name]) for name in data["cols"]]
    assert data["offset"] + float(np.dot(data["cost"], x)) == pytest.approx(model.ObjVal, rel=1e-9)


def test_a_row_with_crossed_sides_stays_infeasible_in_every_reader(env, tmp_path):
    """An equation whose right-hand side was lowered (3 <= x + y <= 2.5) once read back from .mps as the feasible
    2.5 <= x + y <= 3."""
    m = qp.Model("crossed", env=env)
    x = m.addVar(ub=10, name="x")
    y = m.addVar(ub=10, name="y")
    c = m.addConstr(x + y == 3, name="eq")
    c.RHS = 2.5
    m.optimize()
    assert m.Status == QVX.INFEASIBLE
    for suffix in (".mps", ".lp"):
        path = tmp_path / ("crossed" + suffix)
        m.write(str(path))
        back = qp.read(str(path), env)
        row = back.getConstrs()[0]
        assert (back.NumVars, back.NumConstrs, row.LHS, row.RHS) == (2, 1, 3, 2.5), suffix
        back.optimize()
        assert back.Status == QVX.INFEASIBLE, suffix
        try:
            import highspy
        except ImportError:
            continue
        h = highs_read(path)
        h.run()
        assert h.getModelStatus() == highspy.HighsModelStatus.kInfeasible, suffix

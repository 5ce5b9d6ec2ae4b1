import csv
import math
import pathlib

import pytest

import quorvexpy as qp
from quorvexpy import QVX, QuorvexError

TESTDATA = pathlib.Path(__file__).resolve().parents[2] / "data"
OPTIMA = list(csv.DictReader((TESTDATA / "optima.csv").open()))
BY_FILE = {row["file"]: row for row in OPTIMA}

INFEASIBLE_LP = """\
Minimize
 obj: x + y + z
Subject To
 need: x + y >= 5
 capx: x <= 1
 capy: y <= 1
 loose: x - z >= -10
End
"""


def close_to_optimum(row, value):
    expected = float(row["optimal_objective"])
    # LPs to a relative 1e-6; MIPs to the default relative gap, as the solver stops there.
    tolerance = 1e-6 if row["kind"] == "LP" else 1e-4
    return math.isclose(value, expected, rel_tol=tolerance, abs_tol=1e-6)


def check_solution(model, row):
    assert model.Status == QVX.Status.OPTIMAL
    assert close_to_optimum(row, model.ObjVal), (model.ObjVal, row["optimal_objective"])
    xs = model.getVars()
    values = model.getAttr("X", xs)
    assert [x.X for x in xs[:5]] == values[:5]
    objective = model.ObjCon + sum(c * v for c, v in zip(model.getAttr("Obj", xs), values))
    assert math.isclose(objective, model.ObjVal, rel_tol=1e-7, abs_tol=1e-6)
    for x, value in zip(xs, values):
        if x.VType in ("I", "B", b"I", b"B"):
            assert abs(value - round(value)) <= 1e-5


# A MIP reaches its optimum on every engine a user can pick: HiGHS and Cbc racing (the default), HiGHS alone
# (one thread) and Cbc alone (an explicit simplex Method).
MIP_ENGINES = {"race": {}, "highs": {"NumThreads": 1}, "cbc": {"Method": 1}}
SOLVES = [(row, engine) for row in OPTIMA for engine in (MIP_ENGINES if row["kind"] == "MIP" else ["race"])]


@pytest.mark.parametrize("row,engine", SOLVES, ids=[f"{row['file']}-{engine}" for row, engine in SOLVES])
def test_published_optimum(row, engine, quiet_env):
    model = qp.read(str(TESTDATA / row["file"]), quiet_env)
    for name, value in MIP_ENGINES[engine].items():
        model.setParam(name, value)
    model.optimize()
    check_solution(model, row)
    model.dispose()


@pytest.mark.parametrize("suffix", [".mps", ".lp"])
@pytest.mark.parametrize("row", OPTIMA, ids=[row["file"] for row in OPTIMA])
def test_written_files_read_back_to_the_same_optimum(row, suffix, quiet_env, tmp_path):
    model = qp.read(str(TESTDATA / row["file"]), quiet_env)
    path = str(tmp_path / ("model" + suffix))
    model.write(path)
    again = qp.read(path, quiet_env)
    assert (again.NumVars, again.NumConstrs) == (model.NumVars, model.NumConstrs)
    again.optimize()
    check_solution(again, row)


@pytest.mark.parametrize("suffix", [".mps.gz", ".lp.bz2"])
def test_compressed_files_round_trip(suffix, quiet_env, tmp_path):
    model = qp.read(str(TESTDATA / "miplib3" / "p0033.mps.gz"), quiet_env)
    model.write(str(tmp_path / ("p" + suffix)))
    again = qp.read(str(tmp_path / ("p" + suffix)), quiet_env)
    again.optimize()
    check_solution(again, BY_FILE["miplib3/p0033.mps.gz"])


def test_solution_files_and_model_read(quiet_env, tmp_path):
    model = qp.read(str(TESTDATA / "miplib3" / "p0033.mps.gz"), quiet_env)
    model.optimize()
    model.write(str(tmp_path / "p.sol"))
    model.write(str(tmp_path / "p.mst"))
    model.reset()
    model.read(str(tmp_path / "p.mst"))  # a MIP start: data only, the handle lists stay
    assert len(model.getVars()) == model.NumVars
    with pytest.raises(QuorvexError):
        model.read(str(tmp_path / "missing.mst"))
    with pytest.raises(TypeError, match="Argument 'filename' has incorrect type"):
        model.write(3)


@pytest.mark.parametrize("name, text", [
    ("huge.cbf", "VER\n3\nPSDVAR\n1\n2147483647\n"),
    ("intsquare.cbf", "VER\n3\nPSDVAR\n1\n46342\n"),
    ("garbage.cbf", "VER\n3\nVAR\n1 1\nF 1\nOBJACOORD\n1\n0 2.0 junk\n"),
    ("huge.dat-s", "1\n1\n-2000000000\n1.0\n"),
])
def test_files_declaring_more_than_they_hold_are_refused_at_read(name, text, quiet_env, tmp_path):
    path = tmp_path / name
    path.write_text(text)
    with pytest.raises(QuorvexError) as caught:
        qp.read(str(path), quiet_env)
    assert caught.value.errno == QVX.Error.FORMAT_ERROR


def empty_semi_range(kind, tmp_path, env):
    """max x + y over x + y <= 4, y <= 1, with x semi-continuous or semi-integer over a range that holds nothing."""
    if kind == "file":
        path = tmp_path / "semi.lp"
        path.write_text("Maximize\n obj: x + y\nSubject To\n c: x + y <= 4\nBounds\n 2 <= x <= 1\n y <= 1\n"
                        "Semi-Continuous\n x\nEnd\n")
        return qp.read(str(path), env)
    m = qp.Model(env=env)
    lb, ub, vtype = {"S": (0, -0.5, "S"), "N": (2, 1, "N")}[kind]
    x = m.addVar(lb=lb, ub=ub, vtype=vtype, name="x")
    y = m.addVar(ub=1, name="y")
    m.addConstr(x + y <= 4)
    m.setObjective(x + y, QVX.MAXIMIZE)
    return m


@pytest.mark.parametrize("kind", ["S", "N", "file"])
def test_semicontinuous_variable_over_an_empty_range_is_zero(kind, quiet_env, tmp_path):
    m = empty_semi_range(kind, tmp_path, quiet_env)
    m.optimize()
    assert m.Status == QVX.Status.OPTIMAL
    assert m.getVarByName("x").X == 0 and m.ObjVal == 1


def test_parameter_files_move_settings_between_models(quiet_env, tmp_path):
    source = qp.read(str(TESTDATA / "netlib" / "afiro.mps.gz"), quiet_env)
    source.setParam("MIP/GapRel", 0.25)
    source.write(str(tmp_path / "settings.prm"))
    target = qp.read(str(TESTDATA / "netlib" / "afiro.mps.gz"), quiet_env)
    target.read(str(tmp_path / "settings.prm"))
    assert target.getParamInfo("MIP/GapRel")[2] == 0.25


@pytest.mark.parametrize("bad", ["Bounds\n x >= inf\n", "Bounds\n -inf <= y <= -inf\n"])
def test_lp_files_with_sides_no_point_meets_are_refused(bad, tmp_path):
    path = tmp_path / "bad.lp"
    path.write_text(f"Minimize\n obj: x + y\nSubject To\n c: x + y >= 1\n{bad}Binary\n x\nEnd\n")
    with pytest.raises(QuorvexError):
        qp.read(str(path))


def test_lp_file_rows_at_the_infinity_threshold(quiet_env, tmp_path):
    # A row side of 1e30 is an open side: below it is free, above it no point meets it.
    path = tmp_path / "rows.lp"
    free = "Maximize\n obj: x + y\nSubject To\n free: x + y <= 1e30\n cap: x + y <= 1\nBinary\n x y\nEnd\n"
    path.write_text(free)
    model = qp.read(str(path), quiet_env)
    model.optimize()
    assert model.Status == QVX.Status.OPTIMAL and model.ObjVal == 1.0
    path.write_text(free.replace("<= 1e30", ">= 1e30"))
    with pytest.raises(QuorvexError):
        qp.read(str(path))


def test_sdpa_entry_of_1e300_is_refused_at_read(tmp_path):
    # The interior point method never returned on it, MaxTime or not.
    path = tmp_path / "huge.dat-s"
    path.write_text("1\n1\n2\n1.0\n0 1 1 1 1.0\n1 1 1 1 1.0\n1 1 2 2 1e300\n")
    with pytest.raises(QuorvexError):
        qp.read(str(path))
    path.write_text("1\n1\n2\n1.0\n0 1 1 1 1.0\n1 1 1 1 1.0\n1 1 2 2 1.0\n")
    assert qp.read(str(path)).NumConstrs == 1


def test_barrier_qp_of_thousands_of_variables_reaches_a_kkt_optimum(quiet_env):
    # Seconds of barrier work: its progress events once crashed, and its "optimal when scaled" flag was reported
    # as a limit reached although the point meets the KKT conditions.
    import random
    import numpy as np
    rng = random.Random(1)
    m = qp.Model(env=quiet_env)
    cols = 1500
    x = [m.addVar(lb=0, ub=10) for _ in range(cols)]
    c = [rng.uniform(0, 4) for _ in range(cols)]
    for _ in range(1000):
        idx = rng.sample(range(cols), 30)
        m.addConstr(qp.quicksum(rng.uniform(0.1, 1) * x[j] for j in idx) <= rng.uniform(1, 5) * 30)
    m.setObjective(qp.quicksum(x[j] * x[j] - c[j] * x[j] for j in range(cols)))
    m.optimize()
    assert m.Status == QVX.Status.OPTIMAL
    xs = np.array(m.getAttr("X", x))
    y = np.array(m.getAttr("DualSoln", m.getConstrs()))
    a = m.getA().tocsr()
    # Reduced costs of min x'x - c'x from the duals alone: positive only at a lower bound, negative only at an
    # upper one; every row is a'x <= b, whose multiplier is <= 0 and zero off its side.
    d = 2 * xs - np.array(c) - a.T @ y
    assert np.max(np.maximum(d, 0) * xs) < 1e-5 and np.max(np.maximum(-d, 0) * (10 - xs)) < 1e-5
    slack = np.array([r.RHS for r in m.getConstrs()]) - a @ xs
    assert slack.min() > -1e-6 and y.max() < 1e-9 and np.max(-y * slack) < 1e-5
    m.dispose()


def test_iis_of_an_infeasible_model(quiet_env, tmp_path):
    path = tmp_path / "infeasible.lp"
    path.write_text(INFEASIBLE_LP)
    model = qp.read(str(path), quiet_env)
    model.optimize()
    assert model.Status in (QVX.Status.INFEASIBLE, QVX.Status.INF_OR_UBD)
    model.computeIIS()
    in_iis = {c.ConstrName: c.IISConstr for c in model.getConstrs()}
    assert in_iis == {"need": 1, "capx": 1, "capy": 1, "loose": 0}
    assert model.getAttr("IISConstr", model.getConstrs()) == [1, 1, 1, 0]


def test_iis_of_a_feasible_model_raises(quiet_env):
    model = qp.read(str(TESTDATA / "netlib" / "afiro.mps.gz"), quiet_env)
    with pytest.raises(QuorvexError) as info:
        model.computeIIS()
    assert info.value.errno == QVX.Error.IIS_FEASIBLE


def test_copy_solves_like_the_original(quiet_env):
    model = qp.read(str(TESTDATA / "netlib" / "adlittle.mps.gz"), quiet_env)
    copy = model.copy()
    copy.optimize()
    assert close_to_optimum(BY_FILE["netlib/adlittle.mps.gz"], copy.ObjVal)
    with pytest.raises(QuorvexError):
        model.ObjVal  # the original was not solved


@pytest.mark.parametrize("call", [
    lambda m, path: m.write(path + "\0.exe"),
    lambda m, path: m.read(path + "\0.mst"),
    lambda m, path: qp.read(path + "\0.lp"),
    lambda m, path: qp.Model(name="a\0b"),
    lambda m, path: m.getVarByName("x\0y"),
])
def test_texts_with_a_nul_character_never_reach_the_library_cut_short(quiet_env, tmp_path, call):
    m = qp.Model(env=quiet_env)
    m.addVar(name="x")
    with pytest.raises(ValueError, match="embedded null character"):
        call(m, str(tmp_path / "out.lp"))
    assert list(tmp_path.iterdir()) == []
    m.dispose()


BAD_LP = "Minimize\n obj: x +\nSubject To\n c1: x >= 1\nEnd\n"


def test_a_file_error_raises_its_detail_and_code_and_prints_nothing(tmp_path, capfd):
    path = tmp_path / "bad.lp"
    path.write_text(BAD_LP)
    with pytest.raises(QuorvexError) as error:
        qp.read(str(path))
    # The error says it, the console once more would not: the log file keeps it for a reader of the log.
    assert error.value.errno == QVX.Error.FORMAT_ERROR
    assert f"{path}:3: unexpected 'To'" in error.value.message
    assert "unexpected 'To'" not in capfd.readouterr().out
    m = qp.Model()
    with pytest.raises(QuorvexError) as error:
        m.read(str(path))
    assert error.value.errno == QVX.Error.FORMAT_ERROR
    assert "is a model file: only data files" in error.value.message
    with pytest.raises(QuorvexError) as error:
        m.read(str(tmp_path / "missing.sol"))
    assert error.value.errno == QVX.Error.FILE_READ_ERROR
    assert "missing.sol" in error.value.message
    assert "Error -" not in capfd.readouterr().out
    m.dispose()

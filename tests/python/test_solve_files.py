import csv
import math
import pathlib

import pytest

import quorvexpy as qp
from quorvexpy import QVX, Env, QuorvexError

TESTDATA = pathlib.Path(__file__).resolve().parents[1] / "data"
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


@pytest.fixture(scope="module")
def quiet_env():
    if not hasattr(qp, "read"):
        pytest.skip("the module function read is not bound yet")
    return Env(params={"OutputFlag": 0})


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


def test_parameter_files_move_settings_between_models(quiet_env, tmp_path):
    source = qp.read(str(TESTDATA / "netlib" / "afiro.mps.gz"), quiet_env)
    source.setParam("MIP/GapRel", 0.25)
    source.write(str(tmp_path / "settings.prm"))
    target = qp.read(str(TESTDATA / "netlib" / "afiro.mps.gz"), quiet_env)
    target.read(str(tmp_path / "settings.prm"))
    assert target.getParamInfo("MIP/GapRel")[2] == 0.25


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

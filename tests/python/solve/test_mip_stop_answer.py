"""A MIP solve cut short by MaxTime or Ctrl-C answers with the best incumbent and the best bound either engine of the
race held, and the log's closing lines agree with the attributes; counters describe the engine that answered."""
import pathlib
import re

import pytest

from stop_programs import solve_stopped
from quorvexpy import QVX, Model, quicksum

# Each test races a solve against a clock or a signal, which tests running beside it would slow.
pytestmark = pytest.mark.serial

# Covering a Steiner triple system of 3m points (Bose's construction): the least set of points that meets every
# triple. At 81 points (m = 27) neither engine proves an optimum in minutes; the two hold different incumbents and
# bounds for seconds, and either one's may be the better at a stop.
STEINER = """
import itertools
import quorvexpy as qp

def steiner(m=27):
    half = (m + 1) // 2
    triples = [(3 * x, 3 * x + 1, 3 * x + 2) for x in range(m)]
    for x, y in itertools.combinations(range(m), 2):
        for i in range(3):
            triples.append((3 * x + i, 3 * y + i, 3 * ((x + y) * half % m) + (i + 1) % 3))
    model = qp.Model()
    v = model.addVars(3 * m, vtype="B")
    model.setObjective(qp.quicksum(v.values()))
    for a, b, c in triples:
        model.addConstr(v[a] + v[b] + v[c] >= 1)
    return model, triples
"""

P0201 = pathlib.Path(__file__).resolve().parents[2] / "data" / "miplib3" / "p0201.mps.gz"

# A progress row with an incumbent: nodes, incumbent, bound, gap, time.
ROW = re.compile(r"^\s*\d+\s+([-+.e\d]+)\s+([-+.e\d]+)\s+\S+\s+\d+s$")


@pytest.mark.parametrize("stop", ["MaxTime", "SIGINT"])
@pytest.mark.parametrize("after", [2.0, 3.0])
def test_a_stopped_race_answers_with_the_best_incumbent_and_bound_the_log_showed(run_python, stop, after):
    done = run_python(STEINER + f"""
m, triples = steiner()
""" + solve_stopped(stop, after) + """x = [round(v.X) for v in m.getVars()] if m.SolCount else []
covered = all(x[a] + x[b] + x[c] >= 1 for a, b, c in triples) if x else False
print("RESULT", m.Status, m.SolCount, m.ObjVal, m.DualObjVal, m.getAttr("MIP/GapRel"), sum(x), covered)
""")
    assert done.returncode == 0, done.stderr
    lines = done.stdout.split("\n")
    word, status, count, obj, bound, gap, size, covered = lines[-2].split()
    assert word == "RESULT", done.stdout
    rows = [tuple(float(v) for v in ROW.match(line).groups()) for line in lines if ROW.match(line)]
    obj, bound, gap = float(obj), float(bound), float(gap)
    assert int(status) == QVX.Status.SUB_OPTIMAL and int(count) >= 1 and covered == "True"
    assert obj == float(size)
    # No stop makes the answer worse than what the log printed before it.
    assert obj <= min(incumbent for incumbent, _ in rows), done.stdout
    assert bound >= max((shown for _, shown in rows), default=bound) - 1e-9 * abs(bound) and bound < obj, done.stdout
    assert gap == pytest.approx((obj - bound) / obj)
    closing = [line for line in lines if line.startswith("Incumbent")]
    assert len(closing) == 1 and re.match(r"Incumbent (and bound )?from (HiGHS|Cbc)", closing[0]), done.stdout
    assert f"objective {obj:.10e}, bound {bound:.10e}" in lines[-3], done.stdout


def roster():
    """8 staff x 7 days x 3 shifts: two on every shift, at most one shift a day, four to six a week."""
    m = Model()
    m.Params.OutputFlag = 0
    x = m.addVars(8, 7, 3, vtype="B", obj=[1 + (s * 5 + d * 3 + t * 7) % 11 for s in range(8) for d in range(7)
                                           for t in range(3)])
    for d in range(7):
        for t in range(3):
            m.addConstr(quicksum(x[s, d, t] for s in range(8)) == 2)
        for s in range(8):
            m.addConstr(quicksum(x[s, d, t] for t in range(3)) <= 1)
    for s in range(8):
        week = quicksum(x[s, d, t] for d in range(7) for t in range(3))
        m.addConstr(week >= 4)
        m.addConstr(week <= 6)
    return m


@pytest.mark.parametrize("params", [{"NumThreads": 1}, {}], ids=["highs", "race"])
def test_iteration_counts_describe_the_engine_that_answered(tmp_path, params):
    """HiGHS closes the roster at its root, where its search never reports the LP iterations it made."""
    m = roster()
    m.Params.OutputFlag = 1
    m.setParam("LogFile", str(tmp_path / "roster.log"))
    for name, value in params.items():
        m.setParam(name, value)
    m.optimize()
    assert m.Status == QVX.Status.OPTIMAL
    iterations = m.getAttr("SPX/NumIters")
    m.dispose()
    log = (tmp_path / "roster.log").read_text()
    explored = re.search(r"Explored (\d+) nodes \((\d+) simplex iterations\)", log)
    assert explored and int(explored.group(2)) == iterations > 0, log


# Where MaxTime runs out inside Cbc's preprocessing depends on timing, so each program sweeps the limit of the solve
# that starts from a point: the race's Cbc, set up a tenth of a second in, and Cbc alone (an explicit Method) get
# from a few milliseconds to a few hundredths for their preprocessing. Mapping the start back through passes the
# time limit cut off once killed the process in most such solves. The start is the first point found, not the point
# of a short time limit, which a loaded machine may end before any.
START_UNDER_SHORT_LIMITS = """
import quorvexpy as qp

def model():
    m = qp.read(PATH)
    m.Params.OutputFlag = 0
    return m

def first_point(m):
    m.setParam("MIP/MaxSols", 1)
    m.optimize()
    m.setParam("MIP/MaxSols", -1)

first = model()
first_point(first)
first.write(MST)
for limit in LIMITS * ROUNDS:
    m = model()
    if START == "incumbent":
        first_point(m)
    else:
        m.read(MST)
    m.Params.MaxTime = limit
    m.Params.Method = METHOD
    m.optimize()
    assert m.SolCount >= 1 and m.ObjVal <= first.ObjVal + 1e-6, (limit, m.Status, m.SolCount)
    m.dispose()
print("kept")
"""


@pytest.mark.parametrize("start, method, limits, rounds", [
    ("incumbent", -1, [0.11, 0.12, 0.13, 0.14, 0.16, 0.18], 2),
    ("mst", -1, [0.11, 0.12, 0.13, 0.14, 0.16, 0.18], 2),
    ("mst", 1, [0.005, 0.01, 0.015, 0.02, 0.03], 3),
], ids=["race-from-last-incumbent", "race-from-mst", "cbc-from-mst"])
def test_a_start_survives_a_time_limit_that_cuts_cbcs_preprocessing_short(run_python, tmp_path, start, method,
                                                                          limits, rounds):
    source = START_UNDER_SHORT_LIMITS
    for name, value in [("PATH", str(P0201)), ("MST", str(tmp_path / "start.mst")), ("START", start),
                        ("METHOD", method), ("LIMITS", limits), ("ROUNDS", rounds)]:
        source = f"{name} = {value!r}\n" + source
    done = run_python(source)
    assert done.returncode == 0, (done.returncode, done.stderr[-2000:])
    assert done.stdout.endswith("kept\n"), done.stdout

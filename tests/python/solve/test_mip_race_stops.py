"""HiGHS and Cbc search a MIP side by side, and once HiGHS has won, Clp's LPs inside Cbc are stopped. Cbc's driver
opening (the root LP and its preprocessing) takes each LP on from the state the last one left: an LP stopped there
had the next one run off to an infinite objective, where an assertion of Clp's aborted the process. Whether Cbc is
still in its opening when HiGHS wins depends on timing (HiGHS ends this model in a few milliseconds, Cbc starts once
HiGHS is 100 ms in), so the model is solved many times, from several threads that share the cores. Once the race
has ended, no LP is stopped any more: a solution the callback completes where HiGHS's answer is shown is solved in
full."""
import json
import time

import quorvexpy as qp
from quorvexpy import QVX

# Two free integer columns, an equation and two ranges; HiGHS ends it at its root in 3 LP iterations.
RACED_MIP = """
import json, os, threading
import quorvexpy as qp
os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})  # one core: each search's threads wait their turns
INF = qp.QVX.INFINITY
env = qp.Env(params={"OutputFlag": 0})

def solve():
    m = qp.Model(env=env)
    lb, ub = [-5.0, 2.0, -INF, -3.0, -INF, -4.0], [0.0, 2.0, 3.0, INF, 5.0, INF]
    x = [m.addVar(lb=lo, ub=up, vtype=t) for lo, up, t in zip(lb, ub, "CCICIC")]
    m.addRange(qp.LinExpr([7.0, -0.797, 1.666], [x[0], x[2], x[5]]), 1e-05, 1e-05)
    m.addRange(qp.LinExpr([-8.0, -1.0, 1.634], [x[0], x[1], x[2]]), -48.268, -1.0)
    m.addRange(qp.LinExpr([1.0, 1.451, -1.0, -1.524], [x[0], x[1], x[4], x[5]]), 1.474, 3.1927465869079326)
    m.setObjective(qp.LinExpr([-0.508, 5.0], [x[2], x[5]]), qp.QVX.MINIMIZE)
    m.optimize()
    answer = (int(m.Status), m.ObjVal)
    m.dispose()
    return answer

answers = []
def solve_many():
    answers.extend(solve() for _ in range(SOLVES))
threads = [threading.Thread(target=solve_many) for _ in range(THREADS)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(json.dumps(sorted(set(answers))))
"""

OPTIMUM = -13.534190412013754


def test_a_race_that_highs_wins_during_cbcs_opening_ends_at_the_optimum_every_time(run_python):
    done = run_python(RACED_MIP.replace("SOLVES", "80").replace("THREADS", "4"), timeout=600)
    assert done.returncode == 0, done.stderr[-400:]
    answers = json.loads(done.stdout.strip().split("\n")[-1])
    assert len(answers) == 1, answers
    status, objective = answers[0]
    assert status == QVX.Status.OPTIMAL
    assert abs(objective - OPTIMUM) < 1e-9


def test_a_solution_the_callback_completes_after_highs_has_won_is_accepted():
    # Five rows over six continuous columns and eight general integers: Cbc branches, and the callback, which
    # waits at each of Cbc's nodes, lets HiGHS end first. Where HiGHS's answer is shown, the callback gives back
    # its integer values; the LP that completes the continuous ones takes more than one iteration.
    m = qp.Model()
    m.setParam("OutputFlag", 0)
    y = [m.addVar(vtype="I", ub=5) for _ in range(8)]
    z = [m.addVar(lb=0.0, ub=10.0) for _ in range(6)]
    rows = [([1.09, 1.86, 1.42, 2.01, 2.06, 0.66], [-4.9, 3.4, -2.4, -2.7, 5.0, -0.3, 3.4, -0.2]),
            ([2.1, 0.88, 2.09, 2.67, 1.81, 2.35], [1.7, -4.4, 2.6, 0.9, -2.0, -4.7, 3.7, -0.3]),
            ([2.3, 2.7, 2.29, 2.8, 1.49, 2.5], [-0.6, 4.4, 3.8, -4.0, -3.6, -2.8, 4.7, -0.6]),
            ([2.07, 1.25, 1.77, 1.46, 1.38, 1.96], [0.8, 4.0, 1.8, 4.3, 3.6, 4.9, 1.7, -3.4]),
            ([2.65, 2.91, 2.76, 1.92, 2.28, 1.03], [3.3, 0.7, -2.2, -4.4, 3.5, 4.9, -4.1, 3.0])]
    for i, (a, b) in enumerate(rows):
        m.addRange(qp.LinExpr(a + b, z + y), -QVX.INFINITY, 6.3 + i)
    m.setObjective(qp.LinExpr([1.82, 1.3, 1.59, 2.54, 2.75, 1.09] + [0.69, -2.73, 1.31, -1.01, 2.29, 2.88, 0.03, 2.99],
                              z + y), QVX.MAXIMIZE)
    submitted = []

    def callback(model, where):
        if where == QVX.Callback.MIPNODE:
            time.sleep(0.3)
        elif where == QVX.Callback.MIPSOL:
            model.cbSetSolution(y, model.cbGetSolution(y))
            submitted.append(model.cbUseSolution()[0])

    m.optimize(callback)
    assert m.Status == QVX.Status.OPTIMAL
    assert abs(m.ObjVal - 28.090939226519414) < 1e-6
    assert submitted and set(submitted) <= {0, 2}, submitted

"""HiGHS and Cbc search a MIP side by side, and once HiGHS has won, Clp's LPs inside Cbc are stopped. Cbc's driver
opening (the root LP and its preprocessing) takes each LP on from the state the last one left: an LP stopped there
had the next one run off to an infinite objective, where an assertion of Clp's aborted the process. Whether Cbc is
still in its opening when HiGHS wins depends on timing (HiGHS ends this model in a few milliseconds, Cbc starts once
HiGHS is 100 ms in), so the model is solved many times, from several threads that share the cores."""
import json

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
    done = run_python(RACED_MIP.replace("SOLVES", "40").replace("THREADS", "8"), timeout=600)
    assert done.returncode == 0, done.stderr[-400:]
    answers = json.loads(done.stdout.strip().split("\n")[-1])
    assert len(answers) == 1, answers
    status, objective = answers[0]
    assert status == QVX.Status.OPTIMAL
    assert abs(objective - OPTIMUM) < 1e-9

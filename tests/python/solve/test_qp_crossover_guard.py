"""Clp's crossover after a QP barrier (its nonlinear primal) can move free columns by steps of no bound until a value
reaches infinity, where one of its assertions aborts the process. The crossover is ended there and the barrier point
goes on to the optimality check: the solve ends at the optimum, whatever the sense and the sides around it. So do the
singular QPs below, each of which killed the process in another of Clp's paths."""
import json
import os

import pytest

from quorvexpy import QVX

HERE = os.path.dirname(os.path.abspath(__file__))

# Six columns, two of them free; the Hessian is positive semidefinite with a zero eigenvalue (column 4 has no
# quadratic term), and the one row only bounds column 4, so Clp's presolve leaves a copy without rows.
SINGULAR_QP = """
import json, sys
sys.path[:0] = [HERE, os.path.dirname(HERE)]
from test_qp_interior import kkt_violation
import quorvexpy as qp
INF = qp.QVX.INFINITY
lb = [-INF, -1.512, 0.0, 2.0, 0.0, -INF]
ub = [INF, INF, INF, 2.324, INF, INF]
c = [0.0, 1.0, 0.257817, 0.0, 5.0, 0.0]
H = {(0, 0): 0.5932677460267042, (1, 0): -0.1434275025184019, (1, 1): 0.16583258377810356,
     (2, 0): 0.009785472480318233, (2, 1): 0.06937056847855488, (2, 2): 0.2737833596858238,
     (3, 0): 0.7094250440167524, (3, 3): 2.8342192523081087, (5, 0): -0.4697025545938195,
     (5, 1): 0.0905797499042562, (5, 3): -0.5667974815453382, (5, 5): 2.5948124167989013}
m = qp.Model()
m.setParam("OutputFlag", 0)
x = [m.addVar(lb=lb[j], ub=ub[j]) for j in range(6)]
m.addRange(qp.LinExpr([-5.522], [x[4]]), ROW_LOWER, 1.1600079769846499)
# More columns without curvature, each bounded by a row of its own: more zero eigenvalues.
for k in range(LINEAR_COLUMNS):
    x.append(m.addVar(lb=0.0))
    c.append(1.5)
    m.addRange(qp.LinExpr([2.0], [x[-1]]), -INF, 3.0)
q = qp.QuadExpr(qp.LinExpr([SENSE * v for v in c], x))
q.addTerms([SENSE * (0.5 * v if i == j else v) for (i, j), v in H.items()], [x[i] for i, j in H],
           [x[j] for i, j in H])
m.setObjective(q, SENSE)
m.optimize()
print(json.dumps({"status": int(m.Status), "objective": m.ObjVal, "kkt": kkt_violation(m)}))
"""

OPTIMUM = 2.0909316492319228

CASES = {
    "min": (QVX.MINIMIZE, "-INF", 0),
    "max": (QVX.MAXIMIZE, "-INF", 0),
    "range row": (QVX.MINIMIZE, "-10.0", 0),
    "range row, max": (QVX.MAXIMIZE, "-10.0", 0),
    "three zero eigenvalues": (QVX.MINIMIZE, "-INF", 2),
    "three zero eigenvalues, max": (QVX.MAXIMIZE, "-INF", 2),
}


@pytest.mark.parametrize("sense, row_lower, linear_columns", CASES.values(), ids=CASES.keys())
def test_a_crossover_that_runs_off_to_infinity_ends_and_the_solve_finds_the_optimum(run_python, sense, row_lower,
                                                                                     linear_columns):
    source = (f"import os\nHERE = {HERE!r}\nSENSE = {sense}\nLINEAR_COLUMNS = {linear_columns}\n" +
              SINGULAR_QP.replace("ROW_LOWER", row_lower))
    done = run_python(source)
    assert done.returncode == 0, done.stderr[-400:]
    answer = json.loads(done.stdout.strip().split("\n")[-1])
    assert answer["status"] == QVX.Status.OPTIMAL
    assert answer["objective"] == pytest.approx(sense * OPTIMUM, rel=1e-7)
    assert answer["kkt"] < 1e-7


# A QP given as data: columns (lower, upper, cost), rows (columns, coefficients, lower, upper) and the upper triangle of
# Q as the terms of 1/2 x'Qx (i, j, coefficient), minimised.
DATA_QP = """
import json, sys
sys.path[:0] = [HERE, os.path.dirname(HERE)]
from test_qp_interior import kkt_violation
import quorvexpy as qp
m = qp.Model()
m.setParam("OutputFlag", 0)
x = [m.addVar(lb=lo, ub=up) for lo, up, _ in DATA["columns"]]
for idx, coef, lo, up in DATA["rows"]:
    m.addRange(qp.LinExpr(coef, [x[j] for j in idx]), lo, up)
q = qp.QuadExpr(qp.LinExpr([cost for _, _, cost in DATA["columns"]], x))
q.addTerms([v for _, _, v in DATA["terms"]], [x[i] for i, _, _ in DATA["terms"]], [x[j] for _, j, _ in DATA["terms"]])
m.setObjective(q, 1)
m.optimize()
print(json.dumps({"status": int(m.Status), "objective": m.ObjVal, "kkt": kkt_violation(m)}))
"""

INF = 1e20

# Clp's presolve leaves a copy whose crossover creeps off to 1e12 without an iteration, which postsolve takes to 6e32;
# the gradient there is beyond the costs Clp's simplex takes.
CREEPING = {
    "columns": [(-0.002643143737522193, 0.0, 409.739351146773), (-1.9982843731720479, 0.9991421865860239, 0.0),
                (-INF, INF, 0.0), (-0.023202670279958044, 0.0, 0.0),
                (-0.018581753376680415, 0.018581753376680415, 180.60728349842847), (-INF, INF, 0.0),
                (-INF, INF, 0.0), (18.367364055902595, INF, 0.07883548208620965)],
    "rows": [([3], [260.1380482476986], -INF, INF),
             ([0, 4, 6], [85971.67966643051, 12228.95935104618, 2.136244613909059], -227.23550671458983, INF),
             ([1, 5], [-2.1605775439459998, 0.0034658590440771447], -INF, 0.9800056200740903),
             ([0, 4, 5], [57.640286787983776, 0.293, -0.005366096517690339], 3.252296272524901, 3.252296272524901),
             ([1], [11.036079309491058], -INF, INF)],
    "terms": [(i, j, v) for (i, j), v in zip(
        [(0, 0), (0, 1), (0, 2), (0, 3), (0, 4), (0, 5), (0, 6), (0, 7), (1, 1), (1, 2), (1, 3), (1, 4), (1, 5), (1, 6),
         (1, 7), (2, 2), (2, 3), (2, 4), (2, 5), (2, 6), (2, 7), (3, 3), (3, 4), (3, 5), (3, 6), (3, 7), (4, 4), (4, 5),
         (4, 6), (4, 7), (5, 5), (5, 6), (5, 7), (6, 6), (6, 7), (7, 7)],
        [0.5, 0.75, -1.0, -1.373, 1.0, 1.0, -1.0, 1.0, 0.28125, -0.75, -1.02975, 0.75, 0.75, -0.75, 0.75, 0.5, 1.373,
         -1.0, -1.0, 1.0, -1.0, 0.9425645, -1.373, -1.373, 1.373, -1.373, 0.5, 1.0, -1.0, 1.0, 0.5, -1.0, 1.0, 0.5,
         -1.0, 0.5])],
}

# The barrier in Clp's presolved copy ends without a crossover, and Clp's cleanup after postsolve picks its dual
# simplex, which reads arrays a quadratic objective never set up.
DUAL_CLEANUP = {
    "columns": [(-INF, 0.9768230787433241, 18.468032126358366), (-0.9984650024289596, -0.9984650024289596, 0.0),
                (-54.27565962186839, INF, 0.0), (-356.33233236233866, INF, 0.0)],
    "rows": [([0], [-625.6987715147902], -INF, INF),
             ([0, 2, 3], [2478.7989643359087, 11.153010634958605, 2.1234987468333033], 411.4420000350131, INF),
             ([0, 1, 2, 3], [737.2350579923022, 1391.8425006767518, -87.08015333056305, 19.416773014078217], -INF,
              -252.41195079649606),
             ([0, 2, 3], [8260.133579805548, -316.4136631636735, -87.43713108159015], 29377.185509663253,
              29377.185509663253)],
    "terms": [(0, 0, 1.9681279999999999), (1, 1, 0.6879645000000001), (2, 2, 0.5), (2, 3, -1.0), (3, 3, 0.5)],
}

# The presolved copy ends optimal at a point that postsolve maps onto every row and bound, but with a sum of dual
# infeasibilities of -1e-7: Clp's cleanup takes the primal sum of 0 for more than 1000 times that and picks its dual
# simplex.
DUAL_CLEANUP_OF_A_FEASIBLE_POINT = {
    "columns": [(0.0, 0.0, -3.0), (-INF, 1.0, 0.0), (0.0, INF, -1.0)],
    "rows": [([0, 1], [4.0, -8.209], -INF, 16.418), ([0, 2], [-9.0, 1.0], -INF, 0.0),
             ([0, 1, 2], [1.0, 2.348, -1.0], -5.267946652129967, INF), ([2], [-2.356], 0.0, 0.0)],
    "terms": [(0, 0, 1.5), (0, 1, 1.0), (0, 2, -2.0), (1, 1, 1.25), (1, 2, -1.0), (2, 2, 1.25)],
}

# Every row is without entries and holds 0: the barrier's rescaled copy leaves them all out.
NO_ROWS_LEFT = {
    "columns": [(-10.0, 10.0, 1.0), (-10.0, 10.0, 0.0), (-10.0, 10.0, -2.0)],
    "rows": [([], [], -1.0, 1.0)],
    "terms": [(0, 0, 1.0), (0, 1, 2.0), (1, 1, 1.0), (2, 2, 0.5)],
}

DATA_CASES = {
    "crossover creeping off": (CREEPING, -2.991),
    "dual cleanup": (DUAL_CLEANUP, 4303.74859686533),
    "dual cleanup of a feasible point": (DUAL_CLEANUP_OF_A_FEASIBLE_POINT, 0.0),
    "no row left in the barrier's copy": (NO_ROWS_LEFT, -12.0),
}


@pytest.mark.parametrize("data, optimum", DATA_CASES.values(), ids=DATA_CASES.keys())
def test_a_singular_qp_that_once_killed_the_process_ends_at_the_optimum(run_python, data, optimum):
    source = f"import os\nHERE = {HERE!r}\nDATA = {data!r}\n" + DATA_QP
    done = run_python(source)
    assert done.returncode == 0, done.stderr[-400:]
    answer = json.loads(done.stdout.strip().split("\n")[-1])
    assert answer["status"] == QVX.Status.OPTIMAL
    assert answer["objective"] == pytest.approx(optimum, rel=1e-7)
    assert answer["kkt"] < 1e-7


# Clp's cleanup after postsolve, from a postsolved point that meets every row and bound, pivots between two bases at
# that point for ever: each pivot counts an iteration and lowers Clp's objective, but the point never moves. Four
# columns, two of them free, whose one row presolve turns into a bound; the Hessian is definite and the optimum at 0.
ROUND_AT_ZERO = {
    "columns": [(-1.0, 0.003443226675506036, 0.0), (-0.003545818325370958, INF, 0.0), (-INF, INF, 0.0),
                (-INF, INF, 0.0)],
    "rows": [([3], [-9.0], 0.0, 2.0)],
    "terms": [(0, 0, 1.041953), (0, 2, -1.61937), (0, 3, 1.433457), (1, 1, 0.75), (1, 3, -1.509), (2, 2, 2.23245),
              (2, 3, -2.16189), (3, 3, 2.336605)],
}

# Two fixed columns coupled to the rest through a singular Hessian, and rows of one and two columns, one with a
# coefficient of 2418.
ROUND_FIXED = {
    "columns": [(-554.4252372070123, INF, -0.020881084090472884), (-496.98982506710365, -496.98982506710365, 0.0),
                (-INF, 0.0, 0.0), (-284.6215829690819, 0.0, 0.0), (-3.0270864391383774, -3.0270864391383774, 0.0)],
    "rows": [([4], [-27.60553879741414], 25.147653481574352, INF),
             ([2, 3], [-2418.0036092923956, -0.010445930579475196], -INF, 8.919411891346106)],
    "terms": [(0, 0, 0.5), (0, 1, 1.0), (0, 4, -1.0), (1, 1, 1.0), (1, 3, -1.0), (1, 4, -1.0), (2, 2, 0.5),
              (2, 4, -1.024), (3, 3, 1.0649845), (4, 4, 1.024288)],
}

# The barrier ends at the optimum; the crossover from there creeps to a new point at every iteration, each after
# thousands of passes of its line search, and never ends.
CREEPING_ON = {
    "columns": [(-0.2533738701704189, INF, 0.0), (0.0, INF, 0.0006637837361324161), (-INF, 271.48012881339525, 0.0),
                (-0.011140902705818823, INF, 2027.6633407992501), (-5.416471569080313, 1.4721571896934376, 0.0)],
    "rows": [([3], [4.876079257461891], -1.0325943547559466, INF), ([1], [-0.5476382649758557], -INF, INF),
             ([1, 3, 4], [-5.208733616217828e-05, -35.553644711966655, -0.0050946411499704705], 0.2198470505240992,
              INF)],
    "terms": [(0, 0, 0.053464500000000005), (0, 4, 0.308361), (1, 1, 1.3961205), (1, 2, -2.118828), (1, 3, 1.671),
              (2, 2, 0.8039120000000001), (2, 3, -1.268), (3, 3, 0.5), (4, 4, 0.4446245)],
}

# The crossover goes round through more points than the guard keeps, hundreds of thousands of iterations a second.
ROUND_WIDE = {
    "columns": [(-1.0, 0.0, 0.0), (-3.0, 1.0, 0.0), (-4.0, 0.0, 0.0), (-3.0, 3.0, 0.0), (-3.0, 2.0, 0.0),
                (1.0, 1.0, 0.0)],
    "rows": [([1, 3], [8.652, 2.0], -INF, INF), ([1, 3, 4, 5], [-1.0, -1.0, -4.769, 3.0], 5.0, 5.0)],
    "terms": [(0, 0, 0.30732800000000005), (0, 1, -0.784), (0, 2, -0.784), (0, 3, -0.59192),
              (1, 1, 1.6506444999999998), (1, 2, 1.0), (1, 3, 0.755), (2, 2, 0.787282), (2, 3, 0.755), (2, 5, 0.758),
              (3, 3, 0.7850125), (3, 4, -1.0), (3, 5, -1.0), (4, 4, 0.5), (4, 5, 1.0), (5, 5, 1.0)],
}

# A definite QP whose crossover went on to a new point at every iteration, millions of them, its objective rising and
# falling between -1200 and 12 without end.
ROUND_WITHOUT_END = {
    "columns": [(-INF, -2.0, 0.0), (0.0, 4.0, 0.0), (-2.0, -2.0, 0.0), (-INF, INF, 0.0), (-1.0, 4.0, -2.0),
                (-6.0, -1.0, 0.0), (-1.0, 4.0, 0.0), (1.0, 3.0, -2.0)],
    "rows": [([5], [1.0], -3.242875885683656, INF), ([1, 3], [1.0, 6.0], -INF, -10.0)],
    "terms": [(0, 0, 0.820688), (0, 1, 1.0), (0, 2, 1.0), (0, 5, -0.256), (1, 1, 1.2620879999999999), (1, 2, 1.0),
              (1, 5, 0.12), (2, 2, 1.8304844999999998), (2, 5, 0.12), (3, 3, 0.8233445), (3, 4, 0.383), (4, 4, 1.0),
              (5, 5, 1.5072), (6, 6, 1.0), (6, 7, -1.0), (7, 7, 1.0)],
}

# Clp's cleanup after postsolve, a primal simplex on the model itself, is ended by Clp's own loop check with a status
# nothing after it handles, and initialSolve then aborted the process on its check of the final status.
CLEANUP_GIVES_UP = {
    "columns": [(-INF, INF, 0.0), (-440.8112112386326, 110.20280280965815, 0.0), (-INF, 904.4522259752019, 0.0),
                (-14.2164515846488, -14.2164515846488, 0.0), (-10.429795590858992, -10.429795590858992,
                                                             -0.0958791561434274),
                (-56.58509631080765, INF, -0.2650874696335018)],
    "rows": [([5], [0.009544258675749531], -INF, 0.0), ([5], [0.0007289036139793256], -INF, 0.00024052825659731813),
             ([0, 4, 5], [7.854632065936812e-06, 0.0003437678396728268, -0.0001670894818524045], -INF,
              0.007170856596997539)],
    "terms": [(0, 0, 0.052488), (0, 1, -0.324), (0, 2, 0.324), (0, 3, 0.324), (0, 5, 0.324), (1, 1, 1.0),
              (1, 2, -1.0), (1, 3, -1.0), (1, 4, -1.0), (1, 5, -1.0), (2, 2, 1.0), (2, 3, 1.0), (2, 5, 1.0),
              (3, 3, 1.0), (3, 4, -1.627), (3, 5, 1.0), (4, 4, 1.8235645), (5, 5, 0.5)],
}

# The crossover's choice of an entering column named one it had flagged after a failed pivot, and Clp's assertion that
# it never does aborted the process.
CHOSE_A_FLAGGED_COLUMN = {
    "columns": [(-INF, 0.0, 0.0), (-INF, INF, 0.0), (-0.4082227340944114, INF, 4.72291187867578), (-360.390601324975, 72.07812026499501, -0.06936917863031825), (-0.0037255724314526673, INF, 0.0), (-0.03304051384003483, -0.013216205536013931, -151.3293656450813), (0.0, 621.7129016182558, 0.0), (-INF, -9.619335879593452, -2.0)],
    "rows": [([2, 4, 7], [10.739844204677556, 1952.8973405973684, 0.22788727932259215], -13.56737799763928, INF), ([0], [698.7648288465718], -109.50236299529729, INF), ([1, 3, 4, 5], [16.489860537602624, 4.396345391621079, -184272.6744102151, 73572.34527748509], -INF, INF), ([1, 5], [-1.9559712481216565, 342.5714986690821], -6.7912430057863675, -6.7912430057863675), ([1, 6], [1000.0, 9.43154057513667e-06], 0.001465927614424633, INF), ([7], [0.2095373295821068], -INF, 2.990049509998493)],
    "terms": [(0, 0, 0.5), (0, 1, -1.0), (0, 2, 1.0), (0, 3, -1.0), (0, 4, 1.0), (0, 5, 1.0), (0, 6, -1.0), (0, 7, -1.0), (1, 1, 1.0), (1, 2, 0.3600000000000001), (1, 3, 1.0), (1, 4, -1.726), (1, 6, 1.0), (1, 7, -0.1200000000000001), (2, 2, 1.4248), (2, 3, -1.0), (2, 4, 0.012639999999999959), (2, 5, 2.3600000000000003), (2, 6, -1.0), (2, 7, -2.5232), (3, 3, 0.5), (3, 4, -1.0), (3, 5, -1.0), (3, 6, 1.0), (3, 7, 1.0), (4, 4, 0.7635379999999999), (4, 5, 0.274), (4, 6, -1.0), (4, 7, -0.18687999999999994), (5, 5, 1.0), (5, 6, -1.0), (5, 7, -2.12), (6, 6, 0.5), (6, 7, 1.0), (7, 7, 1.1272000000000002)],
}

ROUND_CASES = {"optimum at 0": (ROUND_AT_ZERO, 0.0), "fixed columns": (ROUND_FIXED, 65512.12121860757),
               "a cleanup that gives up": (CLEANUP_GIVES_UP, 4.7890250573),
               "creeping on from the optimum": (CREEPING_ON, -22.589999843141502),
               "round through many points": (ROUND_WIDE, 0.00432105890433887),
               "new points without end": (ROUND_WITHOUT_END, 12.319951442219766),
               "a flagged column chosen to enter": (CHOSE_A_FLAGGED_COLUMN, 17.6602394320)}


@pytest.mark.parametrize("data, optimum", ROUND_CASES.values(), ids=ROUND_CASES.keys())
def test_a_crossover_or_cleanup_that_goes_round_or_creeps_ends_at_the_optimum(run_python, data, optimum):
    source = f"import os\nHERE = {HERE!r}\nDATA = {data!r}\n" + DATA_QP
    done = run_python(source, timeout=60)
    assert done.returncode == 0, done.stderr[-400:]
    answer = json.loads(done.stdout.strip().split("\n")[-1])
    assert answer["status"] == QVX.Status.OPTIMAL
    assert answer["objective"] == pytest.approx(optimum, rel=1e-7, abs=1e-9)
    assert answer["kkt"] < 1e-7

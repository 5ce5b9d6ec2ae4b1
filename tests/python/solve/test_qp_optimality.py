"""A convex QP that has an optimum ends OPTIMAL, with a point and multipliers that meet the optimality conditions, with
no limit set: where the barrier ends with a duality gap on the edge of what the check allows, where the optimum is at
0 and every term there is rounding, where the barrier uses up its own iterations, and where HiGHS's active set takes
over from a barrier that failed on a Hessian far smaller than the costs or singular."""
import pytest

import quorvexpy as qp
from quorvexpy import QVX
from test_qp_interior import kkt_violation

# Each: parameters; column bounds and costs; rows (columns, coefficients) and their sides; the objective's constant
# and its terms (i, j, coefficient of x_i x_j); the sense; the optimum.
CASES = {
    'barrier gap on the edge': (
        {},
        [-1e+20, 0.0, -1.0],
        [0.0, 3.0, 2.0],
        [],
        [],
        [],
        [-5.0, 0.0, 2.0],
        0.0,
        [[0, 0, 0.9370805], [0, 2, -1.369], [1, 1, 0.5253125], [1, 2, 1.025], [2, 2, 1.0]],
        1,
        -1.5),
    'barrier gap on the edge, primal simplex asked': (
        {'Method': 1},
        [1.0, -3.0, -1e+20],
        [1.0, 1e+20, 0.0],
        [],
        [],
        [],
        [0.0, 0.0, -1.0],
        -2.0,
        [[0, 0, 1.5], [0, 1, 1.0], [1, 1, 2.0]],
        1,
        -0.625),
    'optimum at 0': (
        {},
        [-1e+20, -1.0],
        [1e+20, 1e+20],
        [([0, 1], [-1.0, -4.747]), ([0], [5.0])],
        [-5.747, -1e+20],
        [1e+20, 1e+20],
        [0.0, 0.0],
        3.0,
        [[0, 0, 1.5], [0, 1, 1.726], [1, 1, 1.989538]],
        1,
        3.0),
    'optimum at 0, concave max': (
        {},
        [-1e+20],
        [1e+20],
        [([0], [-0.68]), ([0], [-1.0])],
        [-1e+20, -5.0],
        [0.5584313102214629, 1e+20],
        [0.0],
        0.0,
        [[0, 0, -0.06230449999999999]],
        -1,
        0.0),
    'barrier uses up its iterations': (
        {},
        [-1517.0867384446537, -1.1335772036440106, -0.23126428063373555, -0.8476264533071717, -1e+20,
         -0.019021328502943365, -0.09733440233067973, 125.32030869880124],
        [505.69557948155125, -0.28339430091100265, 0.0, 1e+20, 0.012273928426822716, -0.019021328502943365, 1e+20,
         1e+20],
        [([2, 6], [8.724623814080974, -34.549172780462]), ([2, 6], [209.39549608519852, 138.1996772938634]),
         ([0, 4, 5, 6], [6.066620797900978e-06, 3.032388368467336, -0.4838563173042268, -0.15759398765642688]),
         ([2], [-0.598654818824016])],
        [-1e+20, -37.66443237673482, -1e+20, -1e+20],
        [0.0, 1e+20, 0.04642290775656589, 0.09229831734883691],
        [0.0, 0.0, 59.879545436295665, 0.0, 0.0, -596.172869746992, 84.55386587816864, 0.07180001464587894],
        0.0,
        [[0, 0, -0.5], [0, 4, 1.0], [0, 6, -1.806], [1, 1, -1.0], [1, 3, -1.0], [1, 4, -1.0], [1, 5, -1.0],
         [1, 6, 1.0], [1, 7, 1.0], [2, 2, -0.43804800000000005], [2, 3, -0.030888000000000002], [3, 3, -0.5005445],
         [3, 4, -1.0], [3, 6, 1.0], [3, 7, 1.0], [4, 4, -1.0], [4, 6, 2.806], [4, 7, 1.0], [5, 5, -0.5],
         [6, 6, -2.130818], [6, 7, -1.0], [7, 7, -0.5]],
        -1,
        71609.7056070233),
    'barrier uses up its iterations, no point before': (
        {'Method': 0},
        [-51.55246153362744, -1e+20, -0.0074092009641420365, -1e+20, -0.2638410923719846, 10.45927288820681, -1e+20,
         -1.0829737114435354, -1.0],
        [-51.55246153362744, -0.26878554583930914, -0.0074092009641420365, 1e+20, -0.15830465542319078,
         31.37781866462043, 1e+20, -1.0829737114435354, 1.0],
        [([1, 6, 8], [-4619.7691860422165, -116690.724693888, 5.0]),
         ([0, 6, 7], [-0.00024697516484335216, 4.040448361311575, 0.005878341067197752]),
         ([0, 6, 8], [2.199052667492872, 18786.557730787776, 1.0])],
        [297.80686128664695, 0.03296125427526041, -1e+20],
        [1e+20, 1e+20, 113.20326064022487],
        [0.0, 0.0, 0.0, 0.0, 0.0, -0.13452177938549065, 0.0, -0.8679804413230303, -4.0],
        0.0,
        [[0, 0, -0.06124999999999999], [0, 1, 0.35], [0, 2, -0.1141], [0, 3, 0.35], [0, 4, 0.35], [0, 5, 0.35],
         [0, 6, 0.35], [0, 7, -0.6118], [1, 1, -0.5], [1, 2, 0.326], [1, 3, -1.0], [1, 4, -1.0], [1, 5, -1.0],
         [1, 6, -1.0], [1, 7, 1.748], [2, 2, -0.053138000000000005], [2, 3, 0.326], [2, 4, 0.326], [2, 5, 0.326],
         [2, 6, 0.326], [2, 7, -0.569848], [3, 3, -0.5], [3, 4, -1.0], [3, 5, -1.0], [3, 6, -1.0], [3, 7, 1.748],
         [4, 4, -0.5], [4, 5, -1.0], [4, 6, -1.0], [4, 7, 1.748], [5, 5, -0.5], [5, 6, -1.0], [5, 7, 1.748],
         [6, 6, -0.5], [6, 7, 1.748], [7, 7, -1.527752]],
        -1,
        3.533),
    'active set, costs far above the Hessian': (
        {},
        [0.0, -1754.7271271782733, 1.0, -1e+20],
        [1e+20, -1754.7271271782733, 1e+20, 1e+20],
        [([0], [2155.1941709200755])],
        [20.420764838348713],
        [1e+20],
        [173.85587612822908, 0.0, -381.3936780261557, -105.84683281130633],
        0.0,
        [[0, 0, 1.0], [0, 1, 0.106], [1, 1, 0.505618], [2, 2, 1.731349], [2, 3, 1.843], [3, 3, 0.5]],
        1,
        1288400.53800963),
    'active set, singular Hessian': (
        {},
        [-1e+20, -0.007099360088887072, 330.64662744096427, -315.4995808334979],
        [1e+20, 1e+20, 330.64662744096427, -105.1665269444993],
        [([0, 2, 3], [61.1471215962983, 0.0005711513102544725, -0.014678185645986592]), ([], []),
         ([0, 2], [81087.84003487437, -2.310099737507566])],
        [3.1106239340478807, -1e+20, -1e+20],
        [1e+20, 106.83085730926709, 1e+20],
        [-297.3541560228685, 0.0, 0.0, 0.0],
        0.0,
        [[0, 0, 0.5], [0, 1, -1.0], [0, 2, -1.0], [0, 3, -1.0], [1, 1, 0.8767119999999999], [1, 2, 2.16312],
         [1, 3, 1.8679999999999999], [2, 2, 1.3978000000000002], [2, 3, 2.34], [3, 3, 1.0]],
        1,
        -63691.13505124155),
}

FIELDS = "params, lb, ub, rows, lhs, rhs, cost, constant, terms, sense, optimum"


@pytest.mark.parametrize(FIELDS, CASES.values(), ids=CASES.keys())
def test_a_qp_with_an_optimum_ends_optimal(quiet_env, params, lb, ub, rows, lhs, rhs, cost, constant, terms, sense,
                                           optimum):
    m = qp.Model(env=quiet_env)
    for name, value in params.items():
        m.setParam(name, value)
    x = [m.addVar(lb=lo, ub=up) for lo, up in zip(lb, ub)]
    for (cols, coefs), lo, up in zip(rows, lhs, rhs):
        m.addRange(qp.LinExpr(coefs, [x[j] for j in cols]), lo, up)
    objective = qp.QuadExpr(qp.LinExpr(cost, x) + constant)
    objective.addTerms([v for _, _, v in terms], [x[i] for i, _, _ in terms], [x[j] for _, j, _ in terms])
    m.setObjective(objective, sense)
    m.optimize()
    assert m.Status == QVX.OPTIMAL
    assert m.ObjVal == pytest.approx(optimum, rel=1e-6, abs=1e-9)
    assert kkt_violation(m) < 1e-6
    m.dispose()


def test_a_second_barrier_that_ends_worse_leaves_the_first_ones_point(quiet_env):
    """max x0 - (x0 - x1)^2 / 2 where a row holds x1 >= k x0: the optimum, 1 / (2 (k - 1)^2), is at x0 = 1 / (k - 1)^2.
    The barrier sought again at a tighter gap ended at an objective of -2.5, which replaced a point near the optimum."""
    m = qp.Model(env=quiet_env)
    m.setParam("Presolve", 1)
    x = [m.addVar(lb=-1.126084014268013, ub=0.04202049764184956), m.addVar(lb=-QVX.INFINITY)]
    a = [-0.037287451091251075, 0.0006862844221137653]
    m.addRange(qp.LinExpr(a, x), 0.0, QVX.INFINITY)
    m.addRange(qp.LinExpr([-2425.4451454063606, -15.225407855192223], x), -QVX.INFINITY, 1.0)
    m.addRange(qp.LinExpr([-4628.894948263003], [x[0]]), -QVX.INFINITY, 0.0)
    objective = qp.QuadExpr(qp.LinExpr([1.0, 0.0], x))
    objective.addTerms([-0.5, 1.0, -0.5], [x[0], x[0], x[1]], [x[0], x[1], x[1]])
    m.setObjective(objective, QVX.MAXIMIZE)
    m.optimize()
    k = -a[0] / a[1]
    assert m.SolCount == 1
    assert m.ObjVal == pytest.approx(1 / (2 * (k - 1) ** 2), rel=1e-3)
    m.dispose()

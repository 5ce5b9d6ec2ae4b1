"""The multipliers of a QP optimum meet complementary slackness entry by entry: a nonzero dual or reduced cost stands
only where its row or column is at the side its sign names. Degenerate optima (several rows or bounds meeting at one
vertex, two equations of one column) let an interior point end with large multipliers whose products with the
point's tiny misses cancel in the duality gap; a barrier can leave a small multiplier of the wrong sign on a row
well inside its sides."""
import pytest

import differential as dt

INF = dt.INF

# Each minimised (sense 1) or maximised (-1); quad holds the terms v x_i x_j of the objective.
CASES = {
    # Four rows and a bound meet at (-3, -1): the barrier ended with multipliers up to 1.6e3 and x0 2.6e-8 above
    # its bound.
    "rows and a bound at one vertex": (
        dt.Data(lb=[-3.0, -INF], ub=[INF, INF], obj=[-0.626, 3.0], vtype=["C"] * 2,
                rows=[{0: 7.004}, {0: -1.0, 1: -1.0}, {0: -1.0, 1: 5.0}, {0: -1.0, 1: 1.682}],
                lhs=[-21.012, 4.0, -2.0, -INF], rhs=[-21.012, 4.0, -2.0, 1.318], sense=-1, objcon=-6.0,
                quad={(0, 0): -1.0, (0, 1): -1.0, (1, 1): -0.5}),
        {"Presolve": 0}),
    # A fixed column holds the row at its side with x0 at its bound: the barrier left x1 1.7e-9 off its value.
    "a fixed column and a row at its side": (
        dt.Data(lb=[0.0, 0.3246343415983599], ub=[INF, 0.3246343415983599], obj=[0.0, 0.0], vtype=["C"] * 2,
                rows=[{0: 0.7001539791807089, 1: 71.78047618184462}], lhs=[-INF], rhs=[23.302407624909883],
                objcon=-1.0, quad={(0, 0): 1.5, (0, 1): 2.0, (1, 1): 1.25}),
        {}),
    # Two equations of one column, -3 x = 0 and 2 x = 0, took multipliers of 2.4e15 and 3.7e15 that cancel.
    "two equations of one column": (
        dt.Data(lb=[-3.0], ub=[INF], obj=[5.0], vtype=["C"],
                rows=[{0: -1.0}, {0: -3.0}, {0: 8.459}, {0: -1.0}, {0: 2.0}],
                lhs=[-INF, 0.0, -1.5611999836522068, -0.8154993065048988, 0.0], rhs=[0.0, 0.0, INF, INF, 0.0],
                objcon=2.0, quad={(0, 0): 0.5}),
        {}),
    # Row 2, of coefficients near 1e-2, is 1.8e-3 inside its only side; its multiplier was 2.9e-4, of the sign
    # that names its open side.
    "a row inside its side": (
        dt.Data(lb=[-1.1844488125091033, -INF, 41.44789806500782, -INF],
                ub=[-0.2961122031272758, -199.7049546673479, INF, INF],
                obj=[7.953066355011944, 0.0, 0.04661273768261559, 0.0], vtype=["C"] * 4,
                rows=[{3: -13.214138956100609}, {0: 80.06483057384239, 1: 0.23743199975908127, 3: -480.5508047324014},
                      {0: -0.005462391303452675, 2: -6.189442197080751e-05, 3: 0.010924129418881596}],
                lhs=[-4.130596984420243, -439.24132810440625, -0.009170683630119162],
                rhs=[-4.130596984420243, INF, INF], sense=-1, objcon=9.0,
                quad={(0, 0): -0.570312, (0, 1): -1.068, (0, 2): -1.068, (1, 1): -0.5043245, (1, 2): -1.0,
                      (1, 3): -0.10732199999999999, (2, 2): -0.5, (3, 3): -0.665858}),
        {}),
    # Two equations of one column hold it at its lower bound: the interior point ended with multipliers of -1.25e12
    # and 3.2e11 whose complementarity products vanish, and whose terms in the dual objective left it at 3.01949
    # against 3.01964.
    "two equations of one column at its bound": (
        dt.Data(lb=[-0.01944924481930779], ub=[0.0], obj=[-1.0], vtype=["C"],
                rows=[{0: 0.6210757412561414}, {0: -7212.281578136514}, {0: -88.31705280749799},
                      {0: -349.1686744359541}],
                lhs=[-0.012079454143023752, -124.66734358185236, 1.7176999817727627, 6.791067032338048],
                rhs=[INF, INF, 1.7176999817727627, 6.791067032338048], objcon=3.0, quad={(0, 0): 0.5}),
        {}),
    # -x = -1 and x = 1, maximised: multipliers of 3e20 on both, a dual objective of -1 against an optimum of -0.5.
    "two opposite equations of one column": (
        dt.Data(lb=[1.0], ub=[1.00001], obj=[0.0], vtype=["C"], rows=[{0: 1.0}, {0: -1.0}, {0: -8.551}, {0: 1.0}],
                lhs=[0.2445474648456808, -1.0, -INF, 1.0], rhs=[INF, -1.0, -8.551, 1.0], sense=-1,
                quad={(0, 0): -0.5}),
        {"Presolve": 0}),
    # Two equations of coefficients 2.7e-4 and 8.2e-2 at the column's upper bound: multipliers of -1e26 and 3.3e23,
    # a dual objective of -2.1e18 against an optimum of 6300.
    "two equations of one column of small coefficients": (
        dt.Data(lb=[50.3641032183947], ub=[51.481300052303006], obj=[0.0], vtype=["C"],
                rows=[{0: 0.0002702583122393509}, {0: -0.15019552414729567}, {0: -0.19652912257712626},
                      {0: 0.08214975814414648}],
                lhs=[0.013913249264023018, -7.73226084513985, -INF, 4.229176348242928],
                rhs=[0.013913249264023018, INF, -1.125497993478941, 4.229176348242928], objcon=-2.0,
                quad={(0, 0): 2.377922}),
        {"Method": 2}),
    # Two equations of one column, maximised, hold it at its upper bound, which a third row meets too: the interior
    # point ended with multipliers of 2.1e17 and -1e17, whose terms left the dual objective at -4 against an optimum
    # of 3.
    "two equations of one column at its bound, maximised": (
        dt.Data(lb=[-INF], ub=[-2.0], obj=[-2.0], vtype=["C"], rows=[{0: -2.908}, {0: -1.0}, {0: -4.721}, {0: -6.0}],
                lhs=[5.816, -0.7252555822821383, -INF, 12.0], rhs=[5.816, INF, 9.442, 12.0], sense=-1, objcon=3.0,
                quad={(0, 0): -1.0}),
        {}),
    # Row 4, -x0 <= 2, is 0.1 inside its side; its multiplier of 6.9e-6 named its open side, making up for 7.7e-7
    # missing from the multiplier of row 1, where x0's coefficient is -9.
    "a multiplier on an open side that makes up for another": (
        dt.Data(lb=[-2.0, -4.0, -2.0, -INF, -INF, -6.0], ub=[1.0, INF, -2.0, 1.0, 5.0, -3.0],
                obj=[4.0, 0.0, 1.0, 4.405, -4.0, 4.0], vtype=["C"] * 6,
                rows=[{2: 9.0}, {0: -9.0, 4: 1.0, 5: -1.0}, {2: -2.497, 3: -1.0, 4: 1.0, 5: -2.085},
                      {0: -1.0, 1: -1.0, 2: 1.0, 4: -9.0}, {0: -1.0}],
                lhs=[-19.34909513401459, 23.0, 14.248999999999999, -15.0, -INF], rhs=[INF, INF, INF, -15.0, 2.0],
                sense=-1, objcon=-7.0,
                quad={(0, 0): -0.534322, (0, 1): -1.0, (0, 3): -0.262, (0, 5): 1.0, (1, 1): -0.5, (1, 5): 1.0,
                      (2, 2): -0.5, (2, 4): -1.0, (2, 5): -0.196, (3, 3): -0.5, (4, 4): -0.5, (4, 5): -0.196,
                      (5, 5): -0.519208}),
        {}),
    # The objective is -(x0 - x1 + 0.526 x2)^2 / 2 plus a slope of 2.2e-4 along x0 = x1 + const, a face of no
    # curvature, whose optimum has x0 at its bound: the barrier stopped 1.7e-3 short of it, where a multiplier of
    # 0.22 on row 1, 0.15 inside its only side, stood in for the bound's and made up 4e-7 of x0's terms.
    "a slope along a face of no curvature": (
        dt.Data(lb=[-252.5165244662865, -959.3004123448379, -0.28499380737057156],
                ub=[INF, 2877.9012370345135, 1.1399752294822862],
                obj=[0.0, -0.00021786710118172154, -3.508848171917366], vtype=["C"] * 3,
                rows=[{2: 13.924789153072949}, {0: 0.0009734041475282987}, {1: 0.00048762146639858646}],
                lhs=[3.9684786775666963, -INF, -0.23498787541173935],
                rhs=[3.9684786775666963, -0.09832025289396576, INF], sense=-1,
                quad={(0, 0): -0.5, (0, 1): 1.0, (0, 2): -0.526, (1, 1): -0.5, (1, 2): 0.526,
                      (2, 2): -0.13833800000000002}),
        {}),
    # The equation, of coefficients 8.4e-4, 135 and 1000 with x2 fixed at -152, holds x0 near 1.8e8 and the optimum
    # near 4.9e16; x3 is in row 0 only, whose multiplier vanished, and was left at its bound 0 with a reduced cost of
    # -1.7e-3 that named its infinite upper side, excused as rounding next to terms of 6e14 in the equation.
    "a column in no row with the large terms": (
        dt.Data(lb=[-INF, 0.0011239330446693307, -151.7843257711532, 0.0],
                ub=[INF, 0.0022478660893386613, -151.7843257711532, INF], obj=[1.0, -2.0, 0.0, 0.0], vtype=["C"] * 4,
                rows=[{1: -22.051027431854852, 2: -0.0029391032896564856, 3: -1.7357095827959872},
                      {0: 0.0008424223161000051, 1: 135.41011607388097, 2: 1000.0}],
                lhs=[0.2974065407948587, 0.20299592229919225], rhs=[INF, 0.20299592229919225], objcon=-2.0,
                quad={(0, 0): 1.5, (1, 1): 1.5, (1, 3): -0.768, (2, 2): 1.6418445, (3, 3): 1.794912}),
        {}),
    # x4 is free and in the equation only, of multiplier 5.1e-6; x0 is fixed, with a reduced cost of 1e9 in another
    # equation. x4 was left with a reduced cost of -1.1e-6 against its terms of 0.04, excused as rounding of the 1e9.
    "a free column beside a fixed one of large terms": (
        dt.Data(lb=[-0.0030639690135559907, -INF, 1353.949331052241, -INF, -INF],
                ub=[-0.0030639690135559907, 0.0, 1353.949331052241, INF, INF],
                obj=[0.0, 0.0009537904112438969, -0.004431480456759054, 0.0, 0.0], vtype=["C"] * 5,
                rows=[{3: 0.08166551518776914, 4: -4044.152312724379},
                      {0: 229877.6265255904, 1: 0.49836109699098097, 2: 0.7803149369372849},
                      {0: -8311.13138675925, 4: 9164.26991627661}],
                lhs=[16.492805366837572, -352.16896229210283, -INF],
                rhs=[16.492805366837572, -352.16896229210283, 0.5493174863614385],
                quad={(0, 0): 1.8204805, (0, 1): -0.93513, (0, 3): -1.0, (1, 1): 0.76645, (2, 2): 1.8046325,
                      (3, 3): 1.0, (4, 4): 2.527752}),
        {}),
    # The optimum has x0 = x1 = 0 inside row 0; the solve left x1 at -4.9e-6, holding row 0 at its side with a
    # reduced cost of 1.3e-5 that names its open upper side, excused as rounding of x2's reduced cost of -3.7e5: x2
    # is at its bound, so its reduced cost fixes no row's multiplier.
    "a column held at a row by one at its bound": (
        dt.Data(lb=[-0.0046469006074330976, -0.030177466974751516, 20.18010046274777, 1109.7435836961138,
                    -0.027455142558665907],
                ub=[INF, INF, INF, 1664.6153755441705, INF], obj=[0.0, 0.0, 0.0, 0.0, 4.0], vtype=["C"] * 5,
                rows=[{0: 7.185253440265963, 1: 1000.0, 2: -0.00119217771765865}, {3: -3.6379291469311717e-06},
                      {2: 0.09382646318093883, 3: -0.00170618463658911, 4: 103.44660106989744}],
                lhs=[-0.028985643524396656, -INF, -3.7868549061113],
                rhs=[-0.024058266111800904, INF, -3.7868549061113], sense=-1, objcon=-3.0,
                quad={(0, 0): -2.11005, (1, 1): -1.287282, (2, 2): -1.789682, (3, 3): -2.0444405, (3, 4): -2.698,
                      (4, 4): -2.0929605}),
        {"Method": 1}),
}


@pytest.mark.parametrize("data, params", CASES.values(), ids=CASES.keys())
def test_a_degenerate_qp_optimum_has_multipliers_only_at_the_sides_they_name(quiet_env, data, params):
    s = dt.Session(data, params, env=quiet_env)
    answer = s.solve()
    s.ns["m"].dispose()
    assert answer.status == dt.OPTIMAL
    # HiGHS can stop short of an optimum that proves itself; that is no fault of the answer's.
    assert [f for f in dt.check(data, answer, dt.highs_solve(data)) if f[0] != "HiGHS wrong"] == []

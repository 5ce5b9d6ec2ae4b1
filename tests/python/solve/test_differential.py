"""Seeded differential runs (differential.py): random models changed step by step, every answer held against a fresh
model solved cold, against HiGHS and against its own optimality conditions; and the checker's own grip on each
kind of fault it names."""
import os
import subprocess
import sys

import numpy as np
import pytest

import differential as dt

# Seeds whose every answer agrees: a run of 30 is some 700 solves. The checks are all on.
SEEDS = [5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 19, 20, 21, 22, 23, 24, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36,
         37, 38, 41, 58, 314, 1000,
         # each met a fault that is mended now
         1, 3, 18, 95, 139, 142, 256, 278, 299, 308, 322, 338, 400, 831, 972, 1463, 3581, 7119, 7671, 8333, 8378,
         11579, 11789, 15470, 15898, 17148, 18790, 18947, 21835, 23495, 25239, 28931, 29463, 29496, 29590, 52505,
         91937,
         # an LP met only at the tolerance whose basis's own point missed a bound by 1e-5, handed back with pivots
         2011,
         # a QP whose row and equation on one column are met together only within the tolerance ended SUB_OPTIMAL
         62238,
         # a QP of a diagonal Hessian answered on sides moved out, its miss of a fixed bound priced past the tolerance
         149853,
         # an LP met only at the tolerance whose answer held the bounds its multipliers press, and whose basis, handed
         # back or solved again, answered with every side moved, its misses priced at 3.8e-6 of an objective of 3
         152947,
         # an LP met only at the tolerance whose answer priced a pressed row's miss least, no widening holding it, and
         # whose basis, handed back, knew only the point with every side moved, priced past the tolerance: 17 pivots
         276316,
         # a concave maximisation whose optimum near 1e-8 sits just off a bound, inside the tolerance, that a row
         # of 3262 x1 <= -1e-5 keeps it from: the barrier raised on numerical difficulties
         127275,
         # a concave maximisation whose rows hold a column with a coefficient of 3e5, whose barrier point failed the
         # check and was left SUB_OPTIMAL at 4.2e9 where the optimum is 2.0e7
         186934,
         # a MIP re-solve that kept its last incumbent completed with x1 4e-8 past its bound of -3, where an equation of
         # a coefficient of 1000 took x0 whole one step further, 7 better than the optimum
         233454,
         # QPs met only within the tolerance, on sides moved past the simplex's point: an equation 3.4e-6 short at a
         # bound, met only past another under a multiplier of 142, left SUB_OPTIMAL; a pair of rows on one column
         # crossing by 9.2e-9, where the barrier ended 1e-5 off one and the solve raised
         217712, 226003,
         # a MIP whose rows cross within the tolerance, searched with its sides moved out, where HiGHS's presolve
         # took a column boxed 1e-6 wide at its cheaper side and reported the point its postsolve repaired optimal,
         # 4.4e-4 off the presolved bound: SUB_OPTIMAL with no limit set
         265625,
         # the reference's faults: a binary column's bounds beyond [0, 1], HiGHS's optimum of an unbounded MIP, its
         # INFEASIBLE on an unbounded MIP
         13123, 19757, 25752,
         # a MIP searched by Cbc alone whose equation of integer columns, with a fixed continuous one beside them,
         # holds one to a class modulo 1000 that the search walked a node a value
         341191,
         # QPs whose multipliers took the rounding of a reduced cost that fixes none of them, a fixed column's of 1e9
         # or one at its bound: a free column's reduced cost of -1.8e-6 against terms of 0.04, and a column held at a
         # row by 1.3e-5 that the optimum, 0 inside it, does not press
         306134, 314317]

# Seeds drawn with QPs whose Hessian may be singular (--qp-singular), each met a fault that is mended now.
SINGULAR_SEEDS = [
    # QP multipliers at sides other than the ones they name, QPs with an optimum that ended SUB_OPTIMAL or UNKNOWN
    572, 738, 815, 1325, 1594, 2154, 2564, 2641, 2708, 2752, 4179, 4552, 4554, 5105, 6578, 9370, 9427, 11298, 12233,
    12315, 13443, 13517, 13907, 14880, 15013, 15483, 17284, 18610, 19535, 19598, 64524,
    # QPs the barrier left short of the optimality check, finished on their sides
    3935, 4678, 7827, 9451, 9652, 12702, 13416, 13991, 16677, 20272, 25065, 25492, 30423, 31338, 32170, 33024, 35056,
    36891, 38373, 39184, 39994,
    # a QP whose rows only admit points that miss an equation within the tolerance, which raised
    96203,
    # QPs whose solve never ended; dual objectives off the primal one by the rounding of multipliers that cancel; a QP
    # met only on a scaled copy of its rows that raised
    29897, 32930, 20004, 22832, 27631, 33693, 30969, 73598,
    # QPs called unbounded along a direction that kept Qd = 0 only to the tolerance, where a row closes the only one,
    # or one that missed its row on the model's own scale
    70870, 84535,
    # a feasible MIP reported infeasible, a MIP's continuous column left short of its optimum in a narrow range, an
    # equation of open integer columns without an integer point searched without end, a MIP whose preprocessing
    # misstated its objective's constant, an equation of integer columns that holds one to a residue class
    33131, 22070, 25926, 43368, 97404,
    # LP optima whose points missed a row by 1e-5 or more, an LP whose pass after postsolve raised on numerical
    # difficulties, an unbounded LP reported optimal with a free column's reduced cost beyond the tolerance
    30153, 47349, 30173, 48257,
    # an LP optimum that missed an equation with a side below 1 by 1.35e-6, a re-solve that kept a basis whose point
    # missed by 1e-5 the bound a row of small coefficients makes
    71237, 75152,
    # LPs met only to the tolerance, reported infeasible where a row of a small coefficient missed its side by 4.5e-9,
    # SUB_OPTIMAL with no limit set at a vertex where sides crossed, and optimal with a fixed column off its value
    # where its multiplier pressed it, and one whose point at the tolerance the settling of its multipliers undid
    93170, 84795, 90068,
    # an LP optimum held by a row 2e-5 wide over a coefficient of 1000, left at the middle of its range as if fixed; a
    # basis handed back whose point meets a side of 1740 to the tolerance relative to its size, not in absolute terms;
    # an LP optimum left short with a column of small terms at its bound under a reduced cost of the wrong sign; an LP
    # met only with a bound missed by 1.6e-11 that handed back the basis of its sides widened by 1e-9
    110773, 104008, 82949, 91286,
    # a MIP re-solve that kept a completed last incumbent 6e-6 off an equation over the search's answer
    184402,
    # a MIP searched by Cbc alone without preprocessing, whose node LPs Clp's crunch made a model that aborted
    200606,
    # the reference's fault: HiGHS's optimum of an LP unbounded along a ray of a column 3e7 times the objective's
    181343,
    # QPs whose sides were corrected by the simplex's multipliers at a point that failed the check, not the solve's:
    # SUB_OPTIMAL near rows of 1000 x >= -1e-5 or a bound of 1e-5, and a barrier without a feasible end that raised;
    # a QP of a Hessian of rank 2 whose sides, solved without an exact answer, went round the same bounds
    133699, 152995, 132286, 139586,
    # QPs whose crossover crept on from the barrier's optimum, or went round through many points, without end; a QP
    # whose bound and row cross within the tolerance, where the simplex's point of its rows missed one beyond it and
    # the barrier raised
    167717, 173871, 168517,
    # a MIP whose rows cross within the tolerance, reported infeasible by a fresh model, and at a point 1e-5 off a row
    # by a re-solve that Cbc checked; an LP met only past a bound its multiplier of 1.6e5 prices beyond the tolerance,
    # reported optimal by a re-solve where a fresh model's proof of infeasibility stands
    197475, 204465,
    # a QP whose bound and row miss each other by less than the tolerance reported infeasible; QPs, a concave
    # maximisation among them, left SUB_OPTIMAL where the barrier's multipliers named sides far from its point
    178058, 180229, 204640,
    # LPs met only at the tolerance whose basis's own point missed a side beyond it, handed back with 2 to 30 pivots;
    # one whose column free to go was left between its bounds, coded at one; one whose re-solve after a change of
    # sense pivoted away from a basis that stayed optimal, to a row coded at a side it stood 3e-5 inside
    95121, 128104, 122641, 155516, 192408, 196769, 197104, 205205, 207376, 209415,
    # an unbounded MIP reported infeasible: Cbc's search for a first point took 9.4e-7 beside 8.1e6 for whole
    269556,
    # a QP whose crossover's cleanup after postsolve gave up on its loop check and killed the process
    285148,
    # an LP answered at the tolerance whose dual objective on the model's own sides differs from ObjVal by what its
    # misses of them are priced at, which the checker had counted as a fault
    216068,
    # an LP met exactly with a column 4e-11 off the bound its code names, beside a coefficient of 2.3e5, handed back
    # with a pivot; LPs met only at the tolerance, as the bounds their rows imply show only with an equation and
    # another row combined, whose given basis was not taken for the answer it is
    241483, 241912, 243989,
    # a QP whose equation of 1e-5 its bound misses by 1e-10 ended SUB_OPTIMAL, the barrier run on sides that cross;
    # a QP whose barrier, on the model presolved through an equation of three curved columns, ran off to 1e15
    221100, 241786,
    # a QP whose barrier point missed an equation of side 0.2057 by 1.0026e-6, held to 1 + |side| instead of 1
    302907,
    # a QP whose crossover chose a column it had flagged to enter, where Clp's assertion killed the process
    314975,
    # LPs met only at the tolerance whose basis, handed back, pivoted: an equation moved out by 5.8e-11 that Clp took
    # for one side, and an equation whose answer stands past the side other than the one its multipliers name, and
    # one found since whose basis pivoted 15 times
    270136, 285560, 326666,
    # a MIP re-solve whose last incumbent was completed 2.2e-5 past the bound a row of 7.1e-5 x0 >= 0 sets, its row
    # met within the tolerance, at a point 14.3 better than the model's optimum
    306771,
    # QPs whose optimum lies where rows of small coefficients over bounded columns put others (1e9, 3e10), which the
    # barrier, sized by the objective alone, never reached or called infeasible, and raised on numerical difficulties
    280925, 302650,
    # an LP whose barrier's crossover left three basic columns for two rows, settled at a vertex of 1e9 whose rows its
    # rounded point missed by 4.4e-6
    338732,
    # a MIP re-solve whose point, its continuous columns settled at the tolerance with the integer one fixed, had that
    # column moved off its whole value with every other side, and missed an equation of side -1 by 1.04e-6
    369321,
    # a MIP searched by Cbc alone after preprocessing, whose node LPs Clp's crunch made a model that aborted
    360517,
    # an unbounded MIP reported infeasible: its relaxation, scaled, ended "optimal" at a point 1 off its row
    367591,
    # a MIP whose preprocessing made a continuous column integer through a row that is no equation, OPTIMAL at 6
    # where 3.942 is the optimum
    361625,
    # an LP answered at the tolerance whose misses its multipliers priced at 3.8e-6 of an objective of 4, held to 1
    # plus its terms instead of its terms
    374038,
    # a QP of one column whose row without entries has sides of -2.3e-13, met by every point, reported infeasible
    400722,
    # an unbounded MIP reported infeasible: its relaxation's dual simplex ended "optimal" with two free columns
    # nonbasic at 2.1e15, statuses that are no basis, from which the primal simplex found no ray
    379385,
    # a QP unbounded along a free column outside Q whose direction the simplex left 1e-12 off its vertex, Q's rows
    # missed by a quarter of their terms there, ended SUB_OPTIMAL after the barrier ran off to -5.7e19
    424879,
    # LPs met only at the tolerance whose answer kept the least widening's point where it was not its basis's: a row
    # coded at its side stood 1.3e-6 inside it, and a free column's row 11.5 from it
    357687, 392373,
    # an LP re-solve whose simplex left a row 1.8e-12 past its side of 0, which moved a basic column off its basis's
    # value by 2.65e-7 under a multiplier of 5.8e5: ObjVal 1.06e-6 off DualObjVal
    364335,
    # an LP whose answer, as 357687's, coded a row at its side of -19 where its point stood at -20.00002
    439977,
    # a QP whose row of -0.0628 x1 - x2 >= 1e-5 holds x1 off its bound beside x2's, where the barrier ended 2e-5 off
    # the row and its sides, solved round after round with both bounds let go and held again, raised
    431081,
    # a MIP whose free continuous column an equation pins to an integer one, leaving another equation of integer
    # columns met exactly only at 1712001 modulo 2045000: both searches walked 9e5 nodes before a point
    408818,
    # found since, and mended by the answer that takes its basis's point and by the classes read through a pinned
    # column: an LP whose basis, handed back, pivoted 20 times; a MIP whose search for a first point never ended
    467764, 454038,
    # unbounded LPs whose slow rays were taken for none: one reported optimal under every Method, a column of cost
    # 9.7e-4 growing by 1.2e-8 per unit of the column dragging it, left free at 0; one, gaining 9.6e-10 per unit of
    # its ray's largest entry, whose every solve pivoted in the passes that settle its multipliers
    440097, 330397,
    # an LP met only at the tolerance whose answer's fixed column, pressed at its upper side by a reduced cost of
    # -0.296, was coded at its lower one, and its basis handed back was priced there and pivoted 21 times
    461698]

# Seeds that meet a fault still open, each with the Options it is drawn with and the only kinds of disagreement it
# may show while the fault is there; once mended, the seed agrees everywhere and passes.
SINGULAR = dt.Options(singular_hessians=True)
OPEN = {26551: (SINGULAR, {"sub-optimal without limit", "raised"},
                "a QP whose optimum, about 1.135e16 at x near 1.3e13 along a nearly flat direction (HiGHS stops at "
                "1.5e13), ends short of it or raises"),
        178058: (dt.Options(), {"status"},
                 "a QP whose bound and row on x4 miss each other by 3.6e-8 where rows press x4 onto that bound under a "
                 "multiplier of 2e5: every point that meets the row to the tolerance is 3e-8 past the bound, a miss "
                 "priced at 6e-3 where the tolerance allows 1e-3, and INFEASIBLE stands where HiGHS is OPTIMAL"),
        319118: (SINGULAR, {"raised"},
                 "a QP whose equation over a column fixed at -0.0011 with a coefficient of 1.9e6 holds another at 0 to "
                 "the rounding of its terms: Clp's barrier ends without a point and HiGHS's active set ends 7.5e-5 off "
                 "a row; both fail, and the solve raises on numerical difficulties"),
        421730: (SINGULAR, {"warm objective", "mip objective"},
                 "a MIP re-solve whose search, started from the last incumbent, ends at x0 = -190 through x1 9.6e-7 "
                 "past its bound of -0.1692879 beside a coefficient of 1776, within the tolerance and 3 better than the "
                 "optimum at x0 = -189 that a fresh model and HiGHS find: a second search at a finer tolerance finds "
                 "that optimum, but has no end on models only the tolerance makes feasible"),
        247557: (SINGULAR, {"warm objective"},
                 "a MIP whose re-solve answers 1 at x0 = 5e-7, whole within the integer tolerance beside 4e6 x0 + x1 = 2 "
                 "with x1 <= 0, and a fresh model 7999997 at x0 = 1: the engines' searches take either, one with "
                 "preprocessing and one without")}


def disagreements(seed, env, opts=None):
    found, solves = dt.run_seed(seed, opts, env=env)
    assert solves > 10
    return [f for f in found if f.kind not in dt.OTHER_SIDE]


@pytest.mark.parametrize("seed", SEEDS)
def test_every_answer_of_a_seeded_chain_of_changes_agrees(quiet_env, seed):
    found = disagreements(seed, quiet_env)
    assert not found, "\n".join(f.line() for f in found)


@pytest.mark.parametrize("seed", SINGULAR_SEEDS)
def test_every_answer_of_a_seeded_chain_of_changes_on_singular_hessians_agrees(quiet_env, seed):
    found = disagreements(seed, quiet_env, dt.Options(singular_hessians=True))
    assert not found, "\n".join(f.line() for f in found)


@pytest.mark.parametrize("seed", OPEN, ids=[f"{s}: {r}" for s, (_, _, r) in OPEN.items()])
def test_a_seed_that_meets_an_open_fault_shows_that_fault_only(quiet_env, seed):
    opts, kinds, behaviour = OPEN[seed]
    found = disagreements(seed, quiet_env, opts)
    others = [f for f in found if f.kind not in kinds]
    assert not others, "\n".join(f.line() for f in others)
    if found:
        pytest.xfail(behaviour)


# A small LP whose optimum (1, 2, 1), of value 8, is unique and nondegenerate:
#   max 3 x0 + 2 x1 + x2  s.t.  x0 + x1 + x2 <= 4,  x0 + 3 x1 >= -3 (slack),  x0 <= 1,  x1 in [0, 2],  x2 in [0, 5]
LP = dt.Data(lb=[0.0, 0.0, 0.0], ub=[1.0, 2.0, 5.0], obj=[3.0, 2.0, 1.0], vtype=["C"] * 3,
             rows=[{0: 1.0, 1: 1.0, 2: 1.0}, {0: 1.0, 1: 3.0}], lhs=[-dt.INF, -3.0], rhs=[4.0, dt.INF], sense=-1)


def solved(env, d):
    s = dt.Session(d, env=env)
    answer = s.solve()
    s.ns["m"].dispose()
    return answer


def corrupt(field, k, value):
    def change(a):
        getattr(a, field)[k] = value

    return change


# Each corruption of a right answer, and the kind the checker must name for it.
CORRUPTIONS = {
    "a column past its bound": (corrupt("x", 0, 1.5), "point"),
    "a reduced cost off": (corrupt("rc", 2, 0.5), "reduced cost"),
    "a dual of the wrong sign": (corrupt("y", 0, -1.0), "multiplier side"),
    "a dual on a slack row": (corrupt("y", 1, 0.5), "multiplier side"),
    "ObjVal not the objective at X": (lambda a: setattr(a, "obj", a.obj + 1.0), "objective value"),
    "DualObjVal off": (lambda a: setattr(a, "dual_obj", a.dual_obj + 1.0), "dual objective"),
    "a basic column made nonbasic": (corrupt("col_basis", 2, 3), "basis count"),
    "a column at upper reported at lower": (corrupt("col_basis", 0, 3), "basis side"),
    "a slack row reported at its side": (corrupt("row_basis", 1, 2), "basis count"),
    "a free code for a bounded column": (corrupt("col_basis", 1, 0), "basis side"),
    "a basic row at its side": (corrupt("row_basis", 0, 1), "basic reduced cost"),
    "SUB_OPTIMAL with no limit": (lambda a: setattr(a, "status", dt.SUB_OPTIMAL), "sub-optimal without limit"),
}


@pytest.mark.parametrize("change, kind", CORRUPTIONS.values(), ids=CORRUPTIONS.keys())
def test_the_checker_names_each_fault_of_an_answer(quiet_env, change, kind):
    right = solved(quiet_env, LP)
    ref = dt.highs_solve(LP)
    assert dt.check(LP, right, ref) == []
    assert right.col_basis == [2, 2, 1] and right.row_basis == [3, 1]
    change(right)
    assert kind in {k for k, _ in dt.check(LP, right, ref)}


STATUSES = {  # (the answer's status, HiGHS's status settled, the kind named; None for an answer that fits)
    "unbounded as infeasible": (dt.INFEASIBLE, dt.UNBOUNDED, "unbounded as infeasible"),
    "optimal as infeasible": (dt.INFEASIBLE, dt.OPTIMAL, "status"),
    "infeasible as unbounded": (dt.UNBOUNDED, dt.INFEASIBLE, "status"),
    "INF_OR_UBD for infeasible": (dt.INF_OR_UBD, dt.INFEASIBLE, None),
    "INF_OR_UBD for unbounded": (dt.INF_OR_UBD, dt.UNBOUNDED, None),
    "INF_OR_UBD for an optimum": (dt.INF_OR_UBD, dt.OPTIMAL, "status"),
}


@pytest.mark.parametrize("status, truth, kind", STATUSES.values(), ids=STATUSES.keys())
def test_statuses_are_compared_with_the_equivalences_of_inf_or_ubd(status, truth, kind):
    found = dt.check(LP, dt.Answer(status=status), dt.Reference(truth, 0.0, [0.0] * 3))
    assert [k for k, _ in found] == ([kind] if kind else [])


def test_a_re_solve_is_held_against_the_fresh_model_and_a_proven_optimum_against_highs(quiet_env):
    right = solved(quiet_env, LP)
    assert dt.highs_solve(LP).obj == pytest.approx(right.obj) == 8.0
    # Where HiGHS gives no answer, the fresh model's is the reference.
    no_answer = dt.Reference(-int(7))
    assert dt.check(LP, right, no_answer, solved(quiet_env, LP)) == []
    found = dt.check(LP, dt.Answer(status=dt.INFEASIBLE), no_answer, right)
    assert [k for k, _ in found] == ["warm status"]
    # A fresh model that fails on its own is its fault, not the re-solve's.
    found = dt.check(LP, right, dt.highs_solve(LP), dt.Answer(status=dt.SUB_OPTIMAL))
    assert found == [("sub-optimal without limit", "a fresh model: Status SUB_OPTIMAL, HiGHS OPTIMAL at 8.0")]
    # HiGHS answering otherwise than a point and multipliers that prove their optimum: HiGHS is the wrong one.
    for wrong in (dt.Reference(dt.OPTIMAL, right.obj - 1.0, [0.0] * 3), dt.Reference(dt.INFEASIBLE)):
        assert [k for k, _ in dt.check(LP, right, wrong)] == ["HiGHS wrong"]


def test_a_mip_optimum_needs_its_gap_closed_and_highs_optimum(quiet_env):
    mip = LP.copy()
    mip.vtype = ["I", "I", "C"]
    right = solved(quiet_env, mip)
    ref = dt.highs_solve(mip)
    assert dt.check(mip, right, ref) == []
    open_gap = dt.Answer(**{**right.__dict__, "dual_obj": right.obj + 1.0})
    assert [k for k, _ in dt.check(mip, open_gap, ref)] == ["mip gap"]
    other = dt.Reference(dt.OPTIMAL, ref.obj + 1.0, ref.x)
    assert [k for k, _ in dt.check(mip, right, other)] == ["mip objective"]


def test_steps_change_the_data_as_they_change_the_model(quiet_env):
    """The data every check reads is the model's own, read back through its attributes after each step."""
    s = dt.Session.drawn(SEEDS[0], env=quiet_env)
    for _ in range(40):
        s.change(dt.draw_step(s.rng, s.data, {}))
        m, x, c = s.ns["m"], s.ns["x"], s.ns["c"]
        assert m.getAttr("LB", x) == s.data.lb and m.getAttr("UB", x) == s.data.ub
        assert m.getAttr("Obj", x) == s.data.obj and m.ModelSense == s.data.sense
        if c:
            assert m.getAttr("LHS", c) == s.data.lhs and m.getAttr("RHS", c) == s.data.rhs
            assert np.array_equal(m.getA().toarray(), s.data.matrix())
    s.ns["m"].dispose()


def test_the_long_run_counts_its_solves_and_disagreements_per_kind(tmp_path):
    script = os.path.join(os.path.dirname(dt.__file__), "differential.py")
    run = subprocess.run([sys.executable, script, "--rounds", "3", "--jobs", "1", "--first-seed", str(SEEDS[0]),
                          "--steps", "3"], capture_output=True, text=True, timeout=300, cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    head = run.stdout.splitlines()[0]
    assert head.startswith("3 seeds, ") and " solves compared, 0 disagreements" in head, run.stdout


def test_an_unbounded_convex_qp_is_told_by_its_direction_of_descent():
    """min 0.3 x0^2 - 2 x1 over x0 in [1, 2], x1 >= 7.18 falls without end along x1, which Q leaves alone; with an
    upper bound on x1, or with x1 in Q, it has an optimum."""
    qp = dt.Data([1.0, -2.0], [2.0, dt.INF], [0.0, -2.0], ["C", "C"], [{1: -1.0}], [-dt.INF], [-7.1775641159331975],
                 quad={(0, 0): 0.3021645})
    assert dt.descends(qp)
    bounded = qp.copy()
    bounded.ub[1] = 1e6
    curved = qp.copy()
    curved.quad[(1, 1)] = 0.5
    maximised = qp.copy()
    maximised.sense, maximised.quad = -1, {(0, 0): -0.3021645}
    assert not dt.descends(bounded) and not dt.descends(curved) and not dt.descends(maximised)


def test_a_mip_falls_without_end_along_a_lattice_of_its_integer_columns(quiet_env):
    """min -4 x0 with x0 = 1000 x1 + 3 and 5 x1 - 6.742 x2 = -23.484 over integers: the equation's points step by
    (3371, 2500) in (x1, x2), so x0 grows without end though no direction leaves the integer columns where they are.
    HiGHS can stop at one of its points and call it optimal; the model is unbounded, as the library answers."""
    mip = dt.Data([1.0, -2.0, -dt.INF], [dt.INF, dt.INF, dt.INF], [-4.0, 0.0, 0.0], ["I", "I", "I"],
                  [{0: -1.0, 1: 1000.0}, {1: 5.0, 2: -6.742}], [-3.0, -23.484], [-3.0, -23.484])
    assert dt.descends(mip)
    assert solved(quiet_env, mip).status == dt.UNBOUNDED
    capped = mip.copy()
    capped.ub[1] = 10000.0
    assert not dt.descends(capped)


# max 2 x0 with x2 = 862.86 - 187.76 x0 and -6.26e-6 x1 - x2 <= -0.0051: x0 grows without end as x1 grows 3e7 times as
# fast, a ray HiGHS's simplex missed (it stopped at 213.78).
UNBOUNDED_LP = dt.Data([-dt.INF, -163.03501233982166, -dt.INF], [dt.INF] * 3, [2.0, 0.0, 0.0], ["C"] * 3,
                       [{1: -6.262775157349744e-06, 2: -1.0}, {0: -187.75841634906226, 2: -1.0}],
                       [-dt.INF, -862.8578497281942], [-0.00510525812530022, -862.8578497281942], sense=-1, objcon=2.0)
# -x0 + 5.427 x2 - x3 + 3 x4 = 7.281 over integers has the point (3, ., 3, 3, -1), and 4 x1 grows without end above it;
# HiGHS's presolve has called it infeasible.
UNBOUNDED_MIP = dt.Data([1.0, -6.0, 1.0, 3.0, -2.0], [6.0, dt.INF, dt.INF, dt.INF, 0.0], [0.0, 4.0, 0.0, 0.0, 0.0],
                        ["I", "C", "I", "I", "I"], [{0: -1.0, 2: 5.427, 3: -1.0, 4: 3.0}], [7.281], [7.281], sense=-1)
LP_OPTIMUM = dt.Reference(dt.OPTIMAL, 213.78102752145986)
INFEASIBLE = dt.Reference(dt.INFEASIBLE)


@pytest.mark.parametrize("model, highs", [(UNBOUNDED_LP, LP_OPTIMUM), (UNBOUNDED_MIP, INFEASIBLE)],
                         ids=["LP called optimal", "MIP called infeasible"])
def test_highs_answer_of_a_model_we_call_unbounded_is_held_against_what_proves_it(quiet_env, model, highs):
    unbounded = solved(quiet_env, model)
    assert unbounded.status == dt.UNBOUNDED
    truth = dt.settled(model, highs, unbounded, quiet_env)
    assert truth.status == dt.UNBOUNDED and truth.wrong
    assert dt.check(model, unbounded, truth) == [("HiGHS wrong", truth.wrong)]


def test_highs_answer_stands_where_nothing_proves_it_wrong(quiet_env):
    """With x1 bounded the LP's optimum stands, and so does the MIP's INFEASIBLE where no integer point meets its
    equation; with x1 bounded the MIP has an optimum, which proves HiGHS's INFEASIBLE wrong."""
    unbounded = solved(quiet_env, UNBOUNDED_MIP)
    capped = UNBOUNDED_LP.copy()
    capped.ub[1] = 1e3
    assert dt.settled(capped, LP_OPTIMUM, solved(quiet_env, UNBOUNDED_LP), quiet_env) is LP_OPTIMUM
    odd = UNBOUNDED_MIP.copy()
    odd.rows, odd.lhs, odd.rhs = [{0: 2.0, 2: 2.0}], [7.0], [7.0]
    assert dt.settled(odd, INFEASIBLE, unbounded, quiet_env) is INFEASIBLE
    capped = UNBOUNDED_MIP.copy()
    capped.ub[1] = 10.0
    optimum = solved(quiet_env, capped)
    truth = dt.settled(capped, INFEASIBLE, optimum, quiet_env)
    assert truth.status == dt.OPTIMAL and [k for k, _ in dt.check(capped, optimum, truth)] == ["HiGHS wrong"]


def test_two_optima_apart_by_what_the_feasibility_tolerance_buys_agree():
    """max x0 + 3.101 x1 + 3 x2 over -x0 - 2 x1 + 5.802 x2 = 2, 5.507 x1 + 1000 x2 = 0, x1 in [-1, 1e-5], x2 >= 0: the
    optimum is -2 at x1 = x2 = 0, but x2 = -5.5e-8, within the tolerance, lets x1 reach 1e-5 and gains 1.05e-5, what
    the multiplier of x2's bound (191) prices the miss at. Neither answer is wrong; one off by more is."""
    d = dt.Data([-dt.INF, -1.0, 0.0], [dt.INF, 1e-5, dt.INF], [1.0, 3.101, 3.0], ["C"] * 3,
                [{0: -1.0, 1: -2.0, 2: 5.802}, {1: 5.507, 2: 1000.0}], [2.0, 0.0], [2.0, 0.0], sense=-1)
    ref = dt.highs_solve(d)
    assert ref.obj == pytest.approx(-2.0)
    x = np.array([-2.00002031951614, 1e-05, -5.507e-08])
    tolerant = dt.Answer(status=dt.OPTIMAL, obj=d.value(x), dual_obj=d.value(x), x=x, y=np.array([-1.0, 0.008802]),
                         rc=np.array([0.0, 1.052527386, 0.0]))
    assert dt.check(d, tolerant, ref) == []
    off = dt.Reference(dt.OPTIMAL, ref.obj - 1e-4, ref.x, y=ref.y, rc=ref.rc)
    assert [k for k, _ in dt.check(d, tolerant, off)] == ["HiGHS wrong"]

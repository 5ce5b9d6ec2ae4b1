"""A convex QP that has an optimum ends OPTIMAL, with a point and multipliers that meet the optimality conditions, with
no limit set: where the barrier ends with a duality gap on the edge of what the check allows, where the optimum is at
0 and every term there is rounding, where the barrier uses up its own iterations, where HiGHS's active set takes
over from a barrier that failed on a Hessian far smaller than the costs or singular, and where the barrier's point is
finished on the sides it stands at: a singular Hessian, a step that meets a row before the bound a multiplier names, an
optimum far out on a face of no curvature, rows whose terms cancel to a side far smaller; and where the rows and bounds
are met only within the tolerance."""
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
    # Rows and bounds met only within the tolerance: x = 1e-8 misses the equation -8 x = 0 (or the bound x <= 0) by
    # 1e-8 times its coefficient, and no point meets them all exactly.
    'met only within the tolerance: an equation fixes the column': (
        {},
        [-1.0],
        [1e+20],
        [([0], [-8.0]), ([0], [1000.0])],
        [0.0, 1e-05],
        [0.0, 1e+20],
        [0.0],
        -8.0,
        [[0, 0, 0.042340499999999996]],
        1,
        -8.0),
    'met only within the tolerance: a maximisation': (
        {},
        [-1.0, -5.0],
        [1e+20, 5.0],
        [([0], [-8.0]), ([0], [1000.0])],
        [0.0, 1e-05],
        [0.0, 1e+20],
        [0.0, 1.0],
        0.0,
        [[0, 0, -1.0], [1, 1, -1.0]],
        -1,
        0.25),
    'met only within the tolerance: a bound, a Hessian with cross terms': (
        {},
        [-1.0, -5.0],
        [0.0, 5.0],
        [([0], [1000.0])],
        [1e-05],
        [1e+20],
        [0.0, 1.0],
        0.0,
        [[0, 0, -1.0], [0, 1, -1.0], [1, 1, -1.0]],
        -1,
        0.25),
    'met only within the tolerance: beside a row of a free column': (
        {},
        [-1.0, -1e+20, -5.0],
        [1e+20, 1e+20, 5.0],
        [([0], [-8.0]), ([0], [1000.0]), ([1, 0, 2], [1.0, -1.0, -1.0])],
        [0.0, 1e-05, 0.0],
        [0.0, 1e+20, 1e+20],
        [0.0, 0.0, -1.0],
        -8.0,
        [[0, 0, 1.0], [1, 1, 1.0], [0, 2, 1.0], [2, 2, 1.0]],
        1,
        -8.125),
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
    'singular Hessian without rows, barrier short of the optimum': (
        {},
        [-1e+20, -34.08298017230676, 0.7219916482528914, -5424.360632477245],
        [1e+20, 1e+20, 1e+20, 1e+20],
        [],
        [],
        [],
        [0.0, 0.0, -2.55127604932461, 0.0],
        0.0,
        [[0, 0, -1.695058], [0, 1, 1.0], [0, 2, -1.546], [0, 3, -1.546], [1, 1, -1.0], [2, 2, -0.5], [2, 3, -1.0],
         [3, 3, -0.5]],
        -1,
        -1.842),
    'optimum near 0 among terms near 6': (
        {},
        [-1e+20, 0.0, 18.38688194604514, -0.4974435069593778, -1e+20, -0.18632313109738766],
        [1e+20, 1e+20, 27.58032291906771, -0.4974435069593778, 1e+20, 0.0],
        [([0, 2, 3], [0.0001741820272199093, 0.014780785237224503, -1.4417606430834162]),
         ([0, 1, 3, 5], [3.8121594556032964e-05, -6.966969825866375e-05, 0.8811696504364059, -1.0082302838030652]),
         ([1, 2, 4], [-5.927885096533103e-06, -0.0005155003503329342, 0.011875247121492486]),
         ([2], [82.58023475761598])],
        [-1e+20, -1e+20, -1e+20, 675.1746740454516],
        [1.6047881277835836, -0.40702268391502233, -0.012577369929310037, 1e+20],
        [0.0, -0.011125990186233958, 0.0, 0.0, 0.0, 0.0],
        0.0,
        [[0, 0, -0.5], [0, 1, -1.0], [0, 2, -0.027], [0, 3, 1.98], [0, 4, -1.0], [1, 1, -0.5], [1, 2, -0.027],
         [1, 3, 1.98], [1, 4, -1.0], [2, 2, -0.00036449999999999997], [2, 3, 0.05346], [2, 4, -0.027],
         [3, 3, -1.9602], [3, 4, 1.98], [4, 4, -1.0], [4, 5, 1.0], [5, 5, -0.5]],
        -1,
        0.0),
    'a row met before the bound a multiplier names, HiGHS calls it unbounded': (
        {},
        [9.450857017640429, -1e+20, 0.0, -1e+20, 0.0, -1e+20],
        [47.25428508820214, 25.695479798028504, 0.0032220384145742673, 1e+20, 0.0, 2258.7151944876964],
        [([2, 4], [243617.40933295008, 138.2064548766963]), ([2, 5], [108589.14150316108, 1.3429960573178603]),
         ([2, 3, 5], [280313.7008252403, 27267.95077779989, -5.398179657323261]), ([2], [705809.5646580862])],
        [-32.08676400576057, -1e+20, -10259.238796970783, -1e+20],
        [1e-05, 0.0, 1e+20, 810.1427578916451],
        [0.0, 0.7783470150082392, 2285.5096843943174, -92.32407035910774, -1.0564295557085552, 0.0],
        0.0,
        [[0, 0, 0.5], [0, 4, -1.0], [1, 1, 0.4656125], [1, 2, 0.965], [1, 5, 0.965], [2, 2, 0.5], [2, 5, 1.0],
         [3, 3, 1.0], [3, 4, 1.0], [4, 4, 1.0], [5, 5, 0.5]],
        1,
        -2086.599426138423),
    'optimum of 2.7e12 on a face of no curvature': (
        {},
        [0.0, -0.039496446296910404, -1e+20, -1e+20, 319.9970508272013],
        [1e+20, -0.039496446296910404, 1e+20, 1e+20, 1e+20],
        [([3], [739.9223152403187]),
         ([0, 1, 2, 4], [-8.686738319969239, 9209.096004689602, 1785.4980647429186, -0.07104099960688538])],
        [-1e+20, -553.4619764072833],
        [-26.462319282814008, 1e+20],
        [-1.9106084926288933, 0.0, 314.1697277311196, -223.69084352205283, 0.0],
        0.0,
        [[0, 0, -1.068722], [0, 2, 1.462], [0, 3, -1.112582], [1, 1, -0.5], [1, 2, -1.0], [1, 4, 1.0], [2, 2, -1.0],
         [2, 3, 0.761], [2, 4, 1.0], [3, 3, -0.2895605], [4, 4, -0.500722]],
        -1,
        2682573363393.9663),
    # The barrier's point stands 1e-8 off the optimum at 0, on the row, whose multiplier it needs of the wrong sign.
    'a row of 1000 x >= -1e-5 held by a multiplier of the wrong sign': (
        {},
        [-2.222257203518802],
        [2.222257203518802],
        [([0], [-1000.0])],
        [-1e-05],
        [1e+20],
        [0.0],
        -4.0,
        [[0, 0, 0.5]],
        1,
        -4.0),
    'a column at its bound of 1e-5 under a row the barrier leaves inside': (
        {'Method': -1},
        [1e-05, -1e+20],
        [1e+20, 0.0],
        [([0, 1], [4.0, -1.0])],
        [-1.0],
        [1.0],
        [0.0, 0.0],
        3.0,
        [[0, 0, 1.0], [0, 1, 1.0], [1, 1, 2.0]],
        1,
        3.0000000000875),
    'a barrier that ends without a feasible point, on a fixed column and a cost of -1270 over a curvature of 5e-5': (
        {},
        [-8.577848007912875, 5.55056693358916, -6.728173826989469, -0.00916424035804571],
        [1e+20, 5.55056693358916, 13.456347653978938, 1e+20],
        [([0, 3], [-0.013749401128277636, -8.378121347122311])],
        [-0.018929413829049696],
        [1e+20],
        [-1.1492392953228143, 0.6622746908527036, 0.0, -1269.8270173351948],
        5.0,
        [[0, 0, 1.0], [0, 1, 1.0], [0, 3, -0.01], [1, 1, 0.5], [1, 3, -0.01], [2, 2, 1.210568], [3, 3, 5e-05]],
        1,
        10.696572283241723),
    # The Hessian has rank 2: letting go of two bounds at once leaves the sides held with no exact answer.
    'a concave QP whose Hessian of rank 2 leaves the system on two bounds let go without an answer': (
        {},
        [-1e+20, -1.0, -1e+20, -3.0, -1e+20, -1.0],
        [1.0, 0.0, 1e+20, 1e-05, -1.5182216025682984, -1.0],
        [([2, 3, 5], [1.0, -2.799, -7.483]), ([2, 3], [-1.0, -1.0])],
        [4.598, -1e+20],
        [4.598, 5.0],
        [0.0, -1.0, 3.0, 2.759, -4.023, 0.0],
        0.0,
        [[0, 0, -0.484128], [0, 1, 0.984], [0, 2, -0.328656], [0, 3, -0.984], [0, 4, 0.984], [0, 5, 1.38252],
         [1, 1, -0.5], [1, 2, 0.334], [1, 3, 1.0], [1, 4, -1.0], [1, 5, -1.405], [2, 2, -0.555778], [2, 3, -0.848],
         [2, 4, 0.824], [2, 5, -1.34673], [3, 3, -0.632098], [3, 4, 1.25186], [3, 5, 0.471576], [4, 4, -0.62005],
         [4, 5, -0.51516], [5, 5, -2.6359405]],
        -1,
        73.57722420245335),
    # x0 <= 0 and -494 x0 <= -1e-5 cross by 2e-8: the simplex's point, x0 = 0, misses the row by 1e-5.
    'a bound and a row that cross within the tolerance, where the simplex misses the row beyond it': (
        {'Method': 2, 'Presolve': 2},
        [-2.3270818180122372, -3435.534212617483],
        [0.0, -1717.7671063087414],
        [([0, 1], [0.39797499015213533, 0.00017971399425167046]), ([0], [-493.9724845945494])],
        [-0.30870678786887773, -114.76476459942184],
        [-0.30870678786887773, -1e-05],
        [0.0, -5.0],
        -1.0,
        [[0, 0, -1.3086245], [1, 1, -0.75]],
        -1,
        -2204455.1533934237),
    # The barrier leaves a free column's reduced cost 7.7e-6 of its terms and row 1 a multiplier of 2e7 where the
    # optimum's is 319, which names column 1's bound 456 away: the sides the point stands at give the optimum.
    'a barrier point whose multipliers name a side far from it, on rows of 6e4': (
        {},
        [-0.022072543359559813, -937.7861520690271, 0.013536523017538183, -0.016236235826046098, -1e+20,
         0.0010558491084222735],
        [0.0, 1e+20, 1e+20, 1e+20, 1e+20, 0.004223396433689094],
        [([2], [-3882.127770479043]), ([0, 1], [-64627.393929111946, -2.376759468910544]),
         ([0, 3], [-1022.6672438756844, -3043.8598410551863])],
        [-52.550511922113756, 2570.6555746438744, -1e+20],
        [1e+20, 1e+20, 35.996846641825385],
        [-290.04360284684805, 0.0, -295.4968565278929, 0.0, 0.0, -3788.420114288007],
        0.0,
        [[0, 0, 1.0], [0, 1, 1.882], [0, 2, -1.0], [0, 4, -0.1180000000000001], [0, 5, 1.773],
         [1, 1, 1.7709619999999997], [1, 4, -2.104076], [1, 5, 3.3367859999999996], [2, 2, 0.5], [2, 4, -1.0],
         [3, 3, 0.5], [4, 4, 1.124962], [4, 5, -1.9822140000000001], [5, 5, 1.5731164999999998]],
        1,
        182418.0181403594),
    # Negative definite, maximised: x0 is held by an equation of 8.5e4, x3 and x4 are fixed, x5 stands at its lower
    # bound and row 0 (of 3e4) is open; the barrier's point failed the check with multipliers naming other sides.
    'a concave maximisation on rows of 3e4 whose barrier point is short of the check': (
        {'Method': -1},
        [-1e+20, -1e+20, -1e+20, 362.3545010261025, -0.03003426914199532, 6.034226852488616],
        [0.007785908526802408, 1e+20, 1e+20, 362.3545010261025, -0.03003426914199532, 1e+20],
        [([2, 4], [-30745.352059116292, -35089.14194607889]), ([0], [84563.98556363976])],
        [1672.4027461656922, 450.94583814738536],
        [1e+20, 450.94583814738536],
        [0.0, 0.0, 0.0, 0.004360370839953174, 0.0, 0.0],
        0.0,
        [[0, 0, -1.0], [0, 2, -1.0], [0, 3, 1.0], [1, 1, -0.5], [1, 3, 0.343], [1, 4, 0.576],
         [2, 2, -0.8511219999999999], [2, 5, -0.248048], [3, 3, -0.5588245000000001], [3, 4, -0.197568],
         [4, 4, -0.19516999999999998], [5, 5, -0.543808]],
        -1,
        -65666.01829618627),
    # x2 <= 0.00358326 and -561.7 x2 <= -2.0128, which needs x2 >= 0.00358329, miss each other by 3.6e-8, and x0 is
    # held at its bound by row 0: no point meets the sides exactly, and the least widening that one meets is within
    # the tolerance.
    'bounds and rows that no point meets exactly but one meets within the tolerance': (
        {},
        [0.0582107418658057, -52.93089145563127, -1e+20],
        [0.1164214837316114, 1e+20, 0.0035832581372847237],
        [([0], [-2.1593581156855817]), ([0, 1, 2], [6.980094278024216, 0.0102351438524992, 340.1790638435124]),
         ([2], [-561.7104125641831])],
        [-0.125697837868006, -1e+20, -1e+20],
        [1e+20, 1.354388220723517, -2.0127735341522346],
        [0.0, 1.0, 0.0],
        0.0,
        [[0, 0, 1.0], [1, 1, 0.01], [2, 2, 1.0]],
        1,
        -24.99659867795),
    # Row 3, -x0 - x1 + x5 = -2, holds three columns that the Hessian, of rank 4 with free columns, curves: the barrier
    # on the model presolved through it ran off to 1e15.
    'an equation of three curved columns under a Hessian of rank 4': (
        {},
        [-1e+20, 2.99997, -1.0, -1e+20, -1e+20, -1e+20, -1e+20, -1e+20],
        [1.0, 1e+20, 0.0, -1.0, 1e+20, 1e+20, 1.0, 4.0],
        [([1, 2, 5], [-1.0, -1.0, -3.454]), ([3, 5, 6], [-1.0, -1.0, -1.0]), ([3, 7], [-3.296, -1.666]),
         ([0, 1, 5], [-1.0, -1.0, 1.0])],
        [-1e+20, 3.0, 8.222, -2.0],
        [-3.0, 1e+20, 1e+20, -2.0],
        [1.0, 0.0, 1.912, 2.762, 0.0, 0.0, -3.0, 3.326],
        0.0,
        [[0, 0, 1.227218], [0, 2, 1.206], [0, 3, -1.0], [0, 4, 1.282], [0, 6, -1.837], [1, 1, 0.9753125],
         [1, 2, 0.595725], [1, 3, 0.975], [1, 5, -1.0], [1, 6, -1.0], [1, 7, 0.975], [2, 2, 0.6866605], [2, 3, 0.611],
         [2, 4, 1.0], [2, 7, 0.611], [3, 3, 1.0], [3, 4, -0.076], [3, 6, 1.837], [3, 7, 1.0], [4, 4, 0.502888],
         [4, 6, -0.139612], [5, 5, 0.5], [5, 6, 1.0], [6, 6, 2.1872845], [7, 7, 0.5]],
        1,
        -26.184766782451987),
    # The barrier's point missed row 1, of side 0.2057, by 1.0026e-6: within 1e-6 of 1 + |side|, not of the side's
    # size held at 1, as the tolerance is for a side below 1.
    'an equation of a side below 1 missed by the barrier by the tolerance': (
        {},
        [-1e+20, -0.00195638837434458, -1e+20, -0.04031463867626112, 12.702487424964273, -0.06628870587132808],
        [-0.0032761059503714457, 0.0, 0.181072011034377, 1e+20, 12.702487424964273, 0.0],
        [([2, 3, 5], [534.1366778552466, 3598.58871127952, -2918.0597555851173]),
         ([0, 1, 3], [-10.622231790011627, 1000.0, -6.357460814540615]), ([1, 2], [-295262.6420072144, 25967.88951962823]),
         ([0, 2, 3], [-38.17482675282474, -0.6906908271736393, -4.653326230341661]),
         ([0, 5], [1910.3705572988727, 47.20695831903606])],
        [-96.71720242647066, 0.20566538053127756, -2351.0289888188026, 0.3126619426983205, -1e+20],
        [45.99845295360407, 0.20566538053127756, 1e+20, 0.3126619426983205, -7.040898393953908],
        [-4.0, 511.145952978286, -44.181317445473, 0.0, 0.0, 0.0],
        0.0,
        [[0, 0, 0.5], [0, 1, 1.0], [0, 2, -1.703], [0, 3, -1.0], [0, 4, -1.0], [0, 5, 1.0], [1, 1, 0.5], [1, 2, -1.703],
         [1, 3, -1.0], [1, 4, -1.0], [1, 5, 1.0], [2, 2, 1.4501045], [2, 3, 1.703], [2, 4, 1.703], [2, 5, -1.703],
         [3, 3, 0.5], [3, 4, 1.0], [3, 5, -1.0], [4, 4, 0.5], [4, 5, -1.0], [5, 5, 0.5]],
        1,
        76.16875343099787),
    # 3262 x1 <= -1e-5 keeps x1 3.07e-9 below its bound of 0, inside the tolerance: a point and multipliers read the
    # bound as met, and the sides held, it and the row, cross. The optimum, near 1e-8, has the bound open.
    'a concave maximisation whose optimum stands inside the tolerance of a bound a row keeps it off': (
        {},
        [-3.99489100158931, -0.12640531142106692],
        [15.97956400635724, 0.0],
        [([0, 1], [0.012947340979353196, -0.40918546373919484]), ([1], [3262.3099175834])],
        [-1.4727027110850157, -1e+20],
        [0.0, -1e-05],
        [1.0, 4.0],
        0.0,
        [[0, 0, -1.0], [0, 1, 1.0], [1, 1, -1.25]],
        -1,
        -1.0913685743e-07),
    # x2 >= 1e-5 and -0.0628 x1 - x2 >= 1e-5 hold x1 <= -3.2e-4 beside its bound of 0, and the equation of 18791 x1
    # takes x0 with it: the optimum is the vertex where x2 and row 0 are held, multipliers 1.6e5. The barrier ended at
    # x1 = -2.6e-9, 2e-5 off row 0, and the sides its point stands at (x1, x2 and the row, which cross) were solved
    # round after round with both bounds let go and held again.
    'a row that holds a column off its bound through a bound beside it': (
        {'Presolve': 0},
        [-1e+20, -1e+20, 1e-05],
        [41.92826920050487, 0.0, 1e+20],
        [([1, 2], [-0.06278183438025685, -1.0]), ([0, 1, 2], [-113.87043236151908, 18791.133627568084, -1.0])],
        [1e-05, 7080.046912305079],
        [1e+20, 7080.046912305079],
        [0.0, -3.0, 3.0],
        8.0,
        [[0, 0, 0.5], [0, 1, -1.048], [1, 1, 1.738034]],
        1,
        1944.1989419758502),
    # Row 0 holds x0 at 1.1e9 through its coefficient of 1.9e-6 beside 1000 x4, x4 in [-3, -2]; the objective alone
    # sizes x0 near 1, and the barrier stopped at x0's bound of 203, 2000 off the equation.
    'a column an equation of a small coefficient holds at 1e9': (
        {},
        [203.366576702902, -1e+20, -10.545093792047789, -1.399132649226022, -3.0, -1e+20],
        [1e+20, 22.013413319191827, 1e+20, 1.399132649226022, -2.0, 1e+20],
        [([0, 3, 4], [1.8770170213634824e-06, -0.002526184944458878, 1000.0]),
         ([1, 2, 3, 4, 5], [0.22703124098534816, -0.23696956341670367, 28.57617565822185, -2.0, 2.0]),
         ([0, 1, 3, 4, 5], [-0.26047822463592113, -0.4812753395555793, -7.572200517107562, 4.0, 1.0])],
        [-0.0013855113908400516, 12.494331360448783, -52.97256484985679],
        [-0.0013855113908400516, 12.494331360448783, 1e+20],
        [0.049172288593956066, -0.3357044131614618, 0.0, 0.0, 4.0, -1.0],
        0.0,
        [[0, 0, -0.5], [0, 1, -1.0], [0, 2, -1.0], [1, 1, -1.3937845], [1, 2, 0.33699999999999997],
         [1, 3, 2.474787], [2, 2, -1.0], [2, 3, -1.851], [3, 3, -1.7131005]],
        -1,
        -3.7394784690104346e+17),
    # The same equation, and row 2 that needs x4 near its upper bound or x3 far above its lower one: the barrier
    # called the QP infeasible with both at their lower bounds, and the sides its point stands at cross at row 2.
    'a barrier that ends infeasible with two bounds held that a row needs let go': (
        {},
        [203.366576702902, -1e+20, -1e+20, -10.545093792047789, -1.399132649226022, -3.0, -1e+20],
        [1e+20, 1024.4041112138657, 22.013413319191827, 1e+20, 1.399132649226022, -2.0, 1e+20],
        [([0, 1, 4, 5], [1.8770170213634824e-06, 5.175400696490003e-06, -0.002526184944458878, 1000.0]),
         ([1, 2, 3, 4, 5, 6],
          [0.022444334533422993, 0.22703124098534816, -0.23696956341670367, 28.57617565822185, -2.0, 2.0]),
         ([3, 4], [-0.5946796304616212, -30.477794141798004]),
         ([0, 1, 2, 4, 5, 6],
          [-0.26047822463592113, 0.015513183987641475, -0.4812753395555793, -7.572200517107562, 4.0, 1.0])],
        [-0.0013855113908400516, 12.494331360448783, -1e+20, -52.97256484985679],
        [-0.0013855113908400516, 12.494331360448783, -33.86314338896582, 1e+20],
        [0.049172288593956066, 0.0, -0.3357044131614618, 0.0, 0.0, 4.0, -1.0],
        0.0,
        [[0, 0, -0.5], [0, 2, -1.0], [0, 3, -1.0], [1, 1, -0.346112], [1, 2, 1.1123839999999998], [1, 3, -0.832],
         [1, 4, -1.5400319999999998], [2, 2, -1.3937845], [2, 3, 0.33699999999999997], [2, 4, 2.474787],
         [3, 3, -1.0], [3, 4, -1.851], [4, 4, -1.7131005]],
        -1,
        -3.739465580132643e+17),
    # Rows 0 and 1 bound x6 above by -0.9 and below by 3.8e5 + 1.3e-5 x5, with x2 held by the equation of row 2:
    # only x5 near -2.9e10 meets them, and then row 4 puts x0 near -2.5e7. The barrier on sizes near 1 used up its
    # iterations short of them; the sides are met only within the tolerance.
    'columns that rows of small coefficients put at -2.5e7 and -2.9e10': (
        {},
        [-1e+20, -15.8729925923754, -1e+20, -78.6743610052308, -3.531898804424525, -1e+20, -3.0],
        [0.0, -15.8729925923754, 1e+20, -78.6743610052308, 0.0, 1e+20, 1e+20],
        [([3, 4, 6], [0.003989007112461786, -0.7108529502036772, -1.0]),
         ([1, 2, 3, 5, 6],
          [0.00014014602263365798, 1.1852117785139843e-06, -4858.0, 1.3372815608394734e-05, -1.0]),
         ([1, 2], [0.0003460914644042942, 1.7394494033840184e-05]),
         ([2, 3, 5], [3.880315804080436e-05, -0.0009257153817296734, 0.0010945459008044982]),
         ([0, 1, 3, 5], [24915.931126736887, 34.472680276987155, -150.7846992607303, -21.71223335834095])],
        [3.100146542199086, -1e+20, -0.021817464046447813, -1e+20, -1e+20],
        [1e+20, -0.010010415506017176, -0.021817464046447813, 1e+20, 21248.098970366802],
        [27.594077573343064, 0.0, 0.0002695919283324614, 0.10168496950954717, 0.0, 0.0, -1.0],
        0.0,
        [[0, 0, -0.734472], [0, 5, -1.212], [1, 1, -0.9361780000000001], [1, 2, 0.959], [2, 2, -1.2360985],
         [3, 3, -0.5], [3, 4, -1.85], [3, 5, -1.0], [4, 4, -2.21125], [4, 5, -1.85], [5, 5, -1.0]],
        -1,
        -8.17704731534244e+20),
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
    for row, lo, up in zip(m.getConstrs(), lhs, rhs):
        activity = m.getAttr("Activity", [row])[0]
        assert lo - 1e-6 * max(1.0, abs(lo)) <= activity <= up + 1e-6 * max(1.0, abs(up))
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


def test_an_optimum_whose_rows_cancel_terms_far_larger_than_their_sides_is_met_to_their_rounding(quiet_env):
    """The optimum, at x4 = 7.3e9 and x5 = -1.8e9, meets the equation of side -0.035 only to the rounding of its
    terms (1e-6): no check relative to the side alone passes any point there."""
    m = qp.Model(env=quiet_env)
    x = [m.addVar(lb=-QVX.INFINITY) for _ in range(6)]
    x[2].LB, x[5].UB = -1.5602706033614224, 0.0
    rows = [([0, 4, 5], [-0.008097238714367806, -1.0, -4.0], -0.03476705928501835, -0.03476705928501835),
            ([0, 1, 3], [-0.011105367881351998, -9.431468102131866, -1.0], -0.36355936296784525, QVX.INFINITY),
            ([1, 5], [20101.71405118844, 2.0], 774.8704948023874, 774.8704948023874)]
    for cols, coefs, lo, up in rows:
        m.addRange(qp.LinExpr(coefs, [x[j] for j in cols]), lo, up)
    objective = qp.QuadExpr(qp.LinExpr([0.0, 299.94175725985417, -9.165076858586136, 3.0, 4.0, -2.0], x))
    objective.addTerms([-0.2093045, 1.063668, 0.647, -1.851368, -2.994, -1.41125],
                       [x[0], x[0], x[0], x[1], x[1], x[2]], [x[0], x[1], x[2], x[1], x[2], x[2]])
    m.setObjective(objective, QVX.MAXIMIZE)
    m.optimize()
    assert m.Status == QVX.OPTIMAL
    assert m.ObjVal == pytest.approx(16414722296.392765, rel=1e-6)
    point = m.getAttr("X", x)
    for cols, coefs, lo, up in rows:
        terms = [a * point[j] for j, a in zip(cols, coefs)]
        rounding = 1e-14 * sum(abs(t) for t in terms)
        assert lo - rounding <= sum(terms) <= up + rounding
    m.dispose()



# Sides no point meets exactly, but one meets within the tolerance. Each: column bounds; rows (columns, coefficients)
# and their sides; costs; objective terms (i, j, coefficient of x_i x_j); sense; the status; for an optimum, the
# objective at a point that meets the sides within the tolerance, which the answer is no worse than.
WITHIN_TOLERANCE = {
    # 478.7 x0 <= -1e-5 needs x0 <= -2.09e-8, which 0.0894 x0 = 0 misses by 1.9e-9.
    'a row that needs x0 <= -2.09e-8 against an equation that needs x0 = 0': (
        [-1.4051540471958925, -3.4159244049980795], [0.0, 1e+20],
        [([0], [478.6857310896405]), ([0], [0.08939483384107981])], [-1e+20, 0.0], [-1e-05, 0.0],
        [0.0, 0.0], [[0, 0, 1.0], [0, 1, 1.0], [1, 1, 2.5353605]], QVX.MINIMIZE,
        QVX.OPTIMAL, 4.5e-16),
    # The same pair among rows of 2e4, where the barrier's presolve loses the room of 2e-8 the pair leaves x1.
    'the pair among other rows, presolved': (
        [-0.019219747856176, -1.4051540471958925, -3.4159244049980795, -194.92011274261245], [1e+20, 0.0, 1e+20, 1e+20],
        [([0, 1, 3], [-22396.395736936192, -102.11290351878864, -2.208356402499377]), ([1], [478.6857310896405]),
         ([0, 2], [-4.363110653646571, 0.01636606994951527]), ([1], [0.08939483384107981]),
         ([0, 1, 2, 3], [2360.690724954965, -10.763204359595852, -8.854973572924303, -0.23277167174615934])],
        [-1e+20, -1e+20, -1e+20, 0.0, -3.552713678800501e-15], [1e+20, -1e-05, 0.16226987172812418, 0.0, 35.52654592488469],
        [0.0, 0.0, 0.0, 0.0],
        [[0, 0, 0.8352845], [0, 2, 0.594307], [1, 1, 1.0], [1, 2, 1.0], [1, 3, -1.0], [2, 2, 2.5353605], [2, 3, -1.0],
         [3, 3, 1.0]], QVX.MINIMIZE,
        QVX.OPTIMAL, 4.5e-16),
    # 1.06e-5 x = 0 misses x <= -1e-5 by 1.06e-10 at the bound, where each column at its bound nearest to zero was
    # taken to meet the rows.
    'an equation of 1e-5 that the bound misses by 1e-10': (
        [-499.3295764326032], [-1e-05], [([0], [1.0648394584707573e-05])], [0.0], [0.0],
        [-0.002028720203672392], [[0, 0, -0.5]], QVX.MAXIMIZE,
        QVX.OPTIMAL, 2.0237e-08),
    # Here the multiplier the optimum of the widened sides needs, 4674, prices its miss of 1e-9 at 4.7e-6 of the
    # objective's terms: that answer does not stand, and no point meets the sides exactly.
    'an equation of 1e-5 whose multiplier prices the miss beyond the tolerance': (
        [-499.3295764326032, 0.04784067753132198], [-1e-05, 0.04784067753132198],
        [([0], [1.0648394584707573e-05])], [0.0], [0.0],
        [-0.002028720203672392, 0.0], [[0, 0, -0.5], [0, 1, -1.0], [1, 1, -0.5]], QVX.MAXIMIZE,
        QVX.INFEASIBLE, None),
    # A diagonal Hessian, whose interior point on the normal equations answered on the widened sides unchecked: x0,
    # fixed at -1e-5 against 0.053 x0 >= 0, came back 7.5e-7 off its bound under a multiplier of 2. At its bound it
    # misses the row by 5.3e-7, which no multiplier prices.
    'a fixed column a row misses, under a diagonal Hessian': (
        [-1e-05], [-1e-05], [([0], [0.05298156220219256])], [0.0], [0.005226332075250746],
        [2.0], [[0, 0, -1.235298]], QVX.MAXIMIZE,
        QVX.OPTIMAL, -2.00001235298e-05),
    # x2 <= 0.00358326 misses -561.7 x2 <= -2.0128 by 3.6e-8, and x0 is fixed where its bound and row 0 meet. Row 1
    # presses x0 onto its bound under a multiplier of 2.4e4: the sides moved out together take x0 7e-8 off it, a miss
    # priced at 2.5e-6 of the objective's terms, where with the sides pressed held only x2's bound is missed, under no
    # multiplier.
    'a bound pressed by a multiplier of 2.4e4 beside a bound and a row that miss each other by 3.6e-8': (
        [0.0582107418658057, -52.93089145563127, -1e+20], [0.1164214837316114, 1e+20, 0.0035832581372847237],
        [([0], [-2.1593581156855817]), ([0, 1, 2], [6.980094278024216, 0.0102351438524992, 340.1790638435124]),
         ([2], [-561.7104125641831])], [-0.125697837868006, -1e+20, -1e+20],
        [1e+20, 1.354388220723517, -2.0127735341522346],
        [-257.6843984325054, 0.17789233736773274, 0.0], [[0, 0, 0.5345845], [1, 1, 0.6664645], [2, 2, 1.5]],
        QVX.MINIMIZE,
        QVX.OPTIMAL, 447.14057573285584),
    # x0 <= 0.2455 leaves 0.3385 x0 - 135.5 x1 = 0.0831 short by 3.4e-6 at x1 >= 0: within the tolerance only x1 about
    # 2.5e-8 below its bound meets it, where the objective falls by 142 per unit of x1 along the row, a miss priced at
    # 3.6e-6. The optimum of the sides moved past the simplex's point had been left SUB_OPTIMAL.
    'an equation a bound holds 3.4e-6 short, met only past a bound priced at 142': (
        [-0.4910434245642091, 0.0], [0.24551171228210453, 1e+20],
        [([0, 1], [0.33853006524602, -135.52339681281535])], [0.08311648127817539], [0.08311648127817539],
        [0.0, 5.0], [[0, 0, -0.75], [1, 1, -1.5]], QVX.MAXIMIZE,
        QVX.INFEASIBLE, None),
    # -24.8 x1 = 1e-5 holds x1 at -4.03e-7, which 0.0228 x1 = 0 misses by 9.2e-9. On the sides moved past the
    # simplex's point, beside a row of -515 x3, the barrier and HiGHS's active set both ended 1e-5 off the equation,
    # and the solve raised on numerical difficulties.
    'an equation and a row of one column that miss each other by 9.2e-9, beside a row of 515': (
        [-0.5131657605244458, -0.3420522223443768, -13.87504452820096, 0.0015853589890215446, -1e+20],
        [1e+20, 0.0, -3.46876113205024, 1e+20, 1e+20],
        [([1], [0.02283564407979803]), ([1], [-24.818091004745078]),
         ([1, 3, 4], [-0.38833523621575594, -515.2840641234726, 1.1737732196018829])],
        [0.0, 1e-05, -1e+20], [0.0, 1e-05, 0.0],
        [0.0, 0.0, -0.06688266824036813, 0.0, 0.0],
        [[0, 0, -1.5], [0, 4, -1.0], [1, 1, -1.3411045], [2, 2, -1.5], [3, 3, -1.5], [4, 4, -1.1573605]],
        QVX.MAXIMIZE,
        QVX.INFEASIBLE, None),
}


@pytest.mark.parametrize("lb, ub, rows, lhs, rhs, cost, terms, sense, status, reference", WITHIN_TOLERANCE.values(),
                         ids=WITHIN_TOLERANCE.keys())
def test_a_qp_met_only_within_the_tolerance_is_answered_there(quiet_env, lb, ub, rows, lhs, rhs, cost, terms, sense,
                                                              status, reference):
    m = qp.Model(env=quiet_env)
    x = [m.addVar(lb=lo, ub=up) for lo, up in zip(lb, ub)]
    for (cols, coefs), lo, up in zip(rows, lhs, rhs):
        m.addRange(qp.LinExpr(coefs, [x[j] for j in cols]), lo, up)
    objective = qp.QuadExpr(qp.LinExpr(cost, x))
    objective.addTerms([v for _, _, v in terms], [x[i] for i, _, _ in terms], [x[j] for _, j, _ in terms])
    m.setObjective(objective, sense)
    m.optimize()
    assert m.Status == status
    if status == QVX.OPTIMAL:
        assert sense * (m.ObjVal - reference) <= 1e-12 * max(1.0, abs(reference))
        assert kkt_violation(m) < 1e-6
    m.dispose()

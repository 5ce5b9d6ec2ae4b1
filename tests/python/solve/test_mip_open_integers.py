"""A MIP with integer columns open on a side, whose tree need not end, is settled by the automatic route's search
within a few nodes: HiGHS's search there looks at its whole tree between short dives."""
from quorvexpy import QVX

INF = QVX.INFINITY


def equation_without_an_integer_point(m):
    """7 x0 + 1.684 x1 = -15.382 (x3 is fixed at -0.4 by its row) over integers that grow without bound: no integer
    point meets it, and a dive along x0 and x1 never ends."""
    x = [m.addVar(lb=lb, ub=ub, vtype=t) for lb, ub, t in zip([-2.0, -INF, -INF, -INF], [INF, INF, INF, 1e-5], "IIIC")]
    m.addRange(7.0 * x[0] + 1.684 * x[1] - x[3], -14.982, -14.982)
    m.addRange(1.0 * x[2], -1.8727112030192208, 1.0)
    m.addRange(-5.0 * x[3], 2.0, 2.0)


# One dive of a single HiGHS worker takes 10000 nodes.
def test_an_equation_of_open_integers_without_an_integer_point_is_infeasible_within_a_few_nodes(m):
    m.setParam("OutputFlag", 0)
    m.setParam("MIP/MaxNodes", 1000)
    equation_without_an_integer_point(m)
    m.optimize()
    assert m.Status == QVX.Status.INFEASIBLE

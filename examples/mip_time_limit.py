"""A MIP stopped by a time limit: the best plan found so far (the incumbent), the bound, and the gap between them.

A fund picks projects from 100 candidates; each takes a share of ten yearly budgets and none may be overspent.
The search would take minutes to prove the best choice, so MaxTime stops it after two seconds. The answer is then
the incumbent, with the bound saying how far from it the best choice can at most be.
"""
import random

import quorvexpy as qp
from quorvexpy import QVX

PROJECTS, YEARS = 100, 10


def portfolio(seed=3):
    rng = random.Random(seed)
    cost = [[rng.randint(10, 100) for _ in range(PROJECTS)] for _ in range(YEARS)]
    value = [sum(cost[y][p] for y in range(YEARS)) // YEARS + rng.randint(0, 20) for p in range(PROJECTS)]
    m = qp.Model("portfolio")
    take = m.addVars(PROJECTS, vtype=QVX.BINARY, name="take")
    for y in range(YEARS):
        m.addConstr(qp.quicksum(cost[y][p] * take[p] for p in range(PROJECTS)) <= sum(cost[y]) // 4,
                    name="budget[{}]".format(y))
    m.setObjective(qp.quicksum(value[p] * take[p] for p in range(PROJECTS)), QVX.MAXIMIZE)
    return m, take


def main():
    m, take = portfolio()
    m.setParam("MaxTime", 2)
    m.optimize()  # the solve log shows the search's progress and why it ended

    print()
    if m.Status == QVX.OPTIMAL:
        print("Status: optimal (proved within the time limit)")
    elif m.Status == QVX.SUB_OPTIMAL:
        print("Status: stopped by the time limit with a solution")
    else:
        raise SystemExit("no solution found (status {})".format(m.Status))
    print("Incumbent: {:g}".format(m.ObjVal))
    print("Bound: {:g}".format(m.DualObjVal))
    print("Gap: {:.2%}".format(m.getAttr(QVX.Attr.MIP_GapRel)))
    print("Solutions kept: {}".format(m.SolCount))
    chosen = [p for p in range(PROJECTS) if take[p].X > 0.5]
    print("Projects chosen: {} of {}".format(len(chosen), PROJECTS))
    m.dispose()


if __name__ == "__main__":
    main()

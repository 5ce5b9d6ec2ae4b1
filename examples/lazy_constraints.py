"""A callback with lazy constraints: a shortest round trip through nine towns.

Each town is entered and left once (two chosen roads at each). That alone allows several small loops instead of
one trip; forbidding every loop up front would take hundreds of constraints. Instead the callback looks at each
solution the search finds (MIPSOL), and when it holds a loop that misses some towns it adds the one constraint
that rules that loop out. With MIP/EnableLazyConstr set, such rows bind every later solution of the search.
"""
import itertools
import math
import random

import quorvexpy as qp
from quorvexpy import QVX

TOWNS = 9


def towns(seed=1):
    rng = random.Random(seed)
    return [(rng.uniform(0, 100), rng.uniform(0, 100)) for _ in range(TOWNS)]


def loops(chosen):
    """The loops that the chosen roads (pairs of towns) make, each as a list of towns."""
    next_to = {t: [] for t in range(TOWNS)}
    for i, j in chosen:
        next_to[i].append(j)
        next_to[j].append(i)
    left, found = set(range(TOWNS)), []
    while left:
        loop, town = [], min(left)
        while town in left:
            left.remove(town)
            loop.append(town)
            town = next((t for t in next_to[town] if t in left), loop[0])
        found.append(loop)
    return found


def main():
    place = towns()
    m = qp.Model("round trip")
    road = m.addVars(itertools.combinations(range(TOWNS), 2), vtype=QVX.BINARY, name="road")
    m.setObjective(qp.quicksum(math.dist(place[i], place[j]) * road[i, j] for i, j in road.keys()))
    m.addConstrs((road.sum(t, "*") + road.sum("*", t) == 2 for t in range(TOWNS)), name="visit")
    m.setParam("MIP/EnableLazyConstr", 1)
    added = []

    def forbid_short_loops(model, where):
        if where != QVX.Callback.MIPSOL:
            return
        pairs = list(road.keys())
        values = model.cbGetSolution([road[p] for p in pairs])
        for loop in loops([p for p, v in zip(pairs, values) if v > 0.5]):
            if len(loop) < TOWNS:
                inside = [p for p in pairs if p[0] in loop and p[1] in loop]
                model.cbCut(qp.quicksum(road[p] for p in inside), "<", len(loop) - 1)
                added.append(loop)

    m.optimize(forbid_short_loops)

    if m.Status != QVX.OPTIMAL:
        raise SystemExit("no optimal trip (status {})".format(m.Status))
    (trip,) = loops([p for p in road.keys() if road[p].X > 0.5])
    print()
    print("Loops ruled out by the callback: {}".format(len(added)))
    print("Trip: {}".format(" -> ".join(str(t) for t in trip + trip[:1])))
    print("Length: {:.2f}".format(m.ObjVal))
    m.dispose()


if __name__ == "__main__":
    main()

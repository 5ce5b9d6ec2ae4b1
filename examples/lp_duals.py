"""A linear program, its plan, and what its duals and reduced costs say about the plan.

A workshop makes tables, chairs and shelves from wood and labour. The optimal plan says what to make; the dual of
each resource says what one more unit of it would add to the profit, and the reduced cost of each product says how
much profit a unit of it loses against the plan (which is why a product with a negative one is not made).
"""
import quorvexpy as qp
from quorvexpy import QVX


def shown(value):
    """A solver's value to six digits: 7.499999999999999 reads 7.5, and -1e-17 reads 0."""
    return "{:g}".format(round(value, 6) + 0.0)


def main():
    m = qp.Model("workshop")
    tables = m.addVar(name="tables")
    chairs = m.addVar(name="chairs")
    shelves = m.addVar(name="shelves")
    m.addConstr(4 * tables + 2 * chairs + 3 * shelves <= 40, "wood")
    m.addConstr(2 * tables + 3 * chairs + 2 * shelves <= 30, "labour")
    m.addConstr(tables <= 9, "saws")
    m.setObjective(30 * tables + 22 * chairs + 25 * shelves, QVX.MAXIMIZE)
    m.optimize()  # the solve log goes to the console

    if m.Status != QVX.OPTIMAL:
        raise SystemExit("no optimal plan (status {})".format(m.Status))
    print()
    print("Profit:", shown(m.ObjVal))
    print("{:<8} {:>8} {:>13}".format("product", "make", "reduced cost"))
    for v in m.getVars():
        print("{:<8} {:>8} {:>13}".format(v.VarName, shown(v.X), shown(v.RC)))
    print("{:<8} {:>8} {:>13}".format("resource", "used", "dual"))
    for c in m.getConstrs():
        print("{:<8} {:>8} {:>13}".format(c.ConstrName, shown(c.Activity), shown(c.DualSoln)))
    m.dispose()


if __name__ == "__main__":
    main()

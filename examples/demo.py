"""A small production-planning MIP, end to end: write it as an LP file, read it, solve it, print the plan.

A workshop makes tables, chairs and shelves from wood and labour; chairs are made in whole batches. The model is
written in LP format by this program, read back by the solver and optimized; the plan is read through the
variables' solver attributes.
"""
import os
import tempfile

import quorvexpy as qp
from quorvexpy import QVX

MODEL = """\
\\ Production plan of a small workshop
Maximize
 profit: 30 tables + 22 chairs + 9 shelves
Subject To
 wood:    4 tables + 2 chairs + 1 shelves <= 40
 labour:  2 tables + 3 chairs + 1 shelves <= 30
 demand:  tables - shelves <= 5
Bounds
 chairs <= 8
General
 chairs
End
"""

def main():
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "workshop.lp")
        with open(path, "w") as out:
            out.write(MODEL)
        model = qp.read(path)
    model.optimize()  # the solve log goes to the console

    if model.Status != QVX.OPTIMAL:
        raise SystemExit("no optimal plan (status {})".format(model.Status))
    print()
    print("Objective: {:.2f}".format(model.ObjVal))
    for var in model.getVars():
        print("  {:<8} = {:g}".format(var.VarName, var.X))
    for constr in model.getConstrs():
        print("  {:<8} slack {:g}".format(constr.ConstrName, constr.RHS - constr.Activity))
    model.dispose()


if __name__ == "__main__":
    main()

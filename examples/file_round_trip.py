"""A model through a file and back: write it as an LP file to look at, read the file as a new model, solve both.

A transport plan ships goods from two plants to three cities at the least cost. The variables come from addVars
with a pair of names as their index, so they are called ship['Seattle','Chicago'] and so on; the LP format takes
no brackets or '-' in names, so the file writes ship('Seattle','Chicago') and ship('San_Diego','New_York'), and the
log of the write says how many names it changed.
"""
import os
import tempfile

import quorvexpy as qp
from quorvexpy import QVX

SUPPLY = {"Seattle": 350, "San-Diego": 600}
DEMAND = {"New-York": 325, "Chicago": 300, "Topeka": 275}
COST = {("Seattle", "New-York"): 2.5, ("Seattle", "Chicago"): 1.7, ("Seattle", "Topeka"): 1.8,
        ("San-Diego", "New-York"): 2.5, ("San-Diego", "Chicago"): 1.8, ("San-Diego", "Topeka"): 1.4}


def transport():
    m = qp.Model("transport")
    ship = m.addVars(COST.keys(), name="ship")
    m.addConstrs((ship.sum(p, "*") <= SUPPLY[p] for p in SUPPLY), name="supply")
    m.addConstrs((ship.sum("*", c) >= DEMAND[c] for c in DEMAND), name="demand")
    m.setObjective(ship.prod(COST), QVX.MINIMIZE)
    return m


def main():
    model = transport()
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "transport.lp")
        model.write(path)  # logs how many names the file writes otherwise
        with open(path) as text:
            print(text.read())
        copy = qp.read(path)

    for m in (model, copy):
        m.setParam("OutputFlag", 0)
        m.optimize()
        if m.Status != QVX.OPTIMAL:
            raise SystemExit("{}: no optimal plan (status {})".format(m.ModelName, m.Status))
    print("Cost of the model built here:  {:.2f}".format(model.ObjVal))
    print("Cost of the model read back:   {:.2f}".format(copy.ObjVal))
    print("Same numbers of variables, constraints and nonzeros:",
          (model.NumVars, model.NumConstrs, model.NumNZs) == (copy.NumVars, copy.NumConstrs, copy.NumNZs))
    for built, read in zip(model.getVars(), copy.getVars()):
        print("{:<30} {:<30} {:>6g}".format(built.VarName, read.VarName, read.X))
    model.dispose()
    copy.dispose()


if __name__ == "__main__":
    main()

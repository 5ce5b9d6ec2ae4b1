"""What makes the ColBasis/RowBasis an LP solve reports a basis of its answer, checked on the model's own data."""
from quorvexpy import QVX

INF = QVX.INFINITY


def _side_fault(code, value, sides):
    """Why a nonbasic entry does not stand where its code says: sides maps codes 2 and 3 to a side; code 0 names an
    entry free on both sides, at 0."""
    if code == 0:
        free = all(abs(s) >= INF for s in sides.values())
        return None if free and value == 0.0 else f"code 0 at {value} with sides {sorted(sides.values())}"
    if code not in sides:
        return f"unknown code {code}"
    side = sides[code]
    if abs(side) < INF and abs(value - side) <= 1e-9 * (1.0 + abs(side)):
        return None
    return f"code {code} names side {side}, stands at {value}"


def basis_faults(m):
    """The faults of m's reported basis: a count of basic entries other than the number of rows, a nonbasic entry
    away from the side its code names, and at an optimum a basic column or row with a nonzero reduced cost or
    multiplier. Empty for a basis of the answer."""
    cols, rows = m.getVars(), m.getConstrs()
    cb, rb = m.getAttr("ColBasis", cols), m.getAttr("RowBasis", rows)
    faults = []
    basics = sum(1 for k in list(cb) + list(rb) if k == 1)
    if basics != len(rows):
        faults.append(f"{basics} basic entries for {len(rows)} rows")
    optimal = m.Status == QVX.Status.OPTIMAL
    scale = 1.0 + max((abs(c) for c in m.getAttr("Obj", cols)), default=0.0)
    # Codes 2 and 3 are a column's upper and lower bound; for a row (slack convention) its activity at LHS and RHS.
    entries = [(f"column {j}", cb[j], v.X, {2: v.UB, 3: v.LB}, v.RC) for j, v in enumerate(cols)]
    entries += [(f"row {i}", rb[i], c.Activity, {2: c.LHS, 3: c.RHS}, c.DualSoln) for i, c in enumerate(rows)]
    for name, code, value, sides, multiplier in entries:
        if code != 1:
            fault = _side_fault(code, value, sides)
        elif optimal and abs(multiplier) > 1e-9 * scale:
            fault = f"basic with multiplier {multiplier}"
        else:
            fault = None
        if fault:
            faults.append(f"{name}: {fault}")
    return faults


def restart_from_basis(m):
    """A copy of m solved by the simplex from the basis m reports: (status, objective, simplex iterations)."""
    c = m.copy()
    if c.Params.Method == 2:  # the barrier takes no basis
        c.Params.Method = -1
    c.setAttr("ColBasis", c.getVars(), m.getAttr("ColBasis", m.getVars()))
    c.setAttr("RowBasis", c.getConstrs(), m.getAttr("RowBasis", m.getConstrs()))
    c.optimize()
    out = c.Status, c.ObjVal if c.Status == QVX.Status.OPTIMAL else None, c.getAttr("SPX/NumIters")
    c.dispose()
    return out

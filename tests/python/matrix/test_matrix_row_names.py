"""Names of rows added from matrix expressions: a NUL character is refused, as on every other naming path, and
nothing is added."""
import numpy as np
import pytest

import quorvexpy as qp


def test_a_nul_in_a_row_name_adds_nothing(quiet_env):
    m = qp.Model(env=quiet_env)
    X = m.addMVar((2, 2), name="X")
    x = m.addVar(name="x")
    for add in (lambda: m.addConstr(X <= 1, "c\0d"),
                lambda: m.addConstr(X.sum(0) == np.ones(2), "c\0d"),
                lambda: m.addMConstr(np.eye(2), qp.MVar.fromlist([x, x]), "<", np.ones(2), "c\0d"),
                lambda: m.addConstr(x <= 1, "c\0d")):
        with pytest.raises(ValueError, match="embedded null character"):
            add()
        assert m.NumConstrs == 0
    m.addConstr(X <= 1, "c")
    assert m.getAttr("ConstrName", m.getConstrs()) == ["c[0,0]", "c[0,1]", "c[1,0]", "c[1,1]"]
    m.dispose()

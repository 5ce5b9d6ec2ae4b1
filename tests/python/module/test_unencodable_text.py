"""Text that UTF-8 cannot encode (a lone surrogate) where the module quotes it back in a message."""
import numpy as np
import pytest

import quorvexpy as qp


def test_renamed_method_still_reports_wrong_calls(run_python):
    # Renaming a method changes a class that every later test shares: done in a process of its own.
    done = run_python("""
        import quorvexpy as qp
        qp.Model.addVar.__name__ = "\\udc80"
        m = qp.Model(env=qp.Env(params={"OutputFlag": 0}))
        try:
            m.addVar(*range(10))
        except TypeError as e:
            print(ascii(str(e)))
        try:
            m.addVar(nonsense=1)
        except TypeError as e:
            print(ascii(str(e)))
        m.addVar(lb=1)
        print(m.NumVars)
    """)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.split("\n")[-4:]
    assert "\\\\udc80() takes" in lines[0] and "given" in lines[0]
    assert "\\\\udc80() got an unexpected keyword argument 'nonsense'" in lines[1]
    assert lines[2] == "1"


@pytest.mark.parametrize("add", [
    lambda m, x: m.addLConstr(x, "\udc80", 1),
    lambda m, x: m.addMConstr(np.ones((1, 1)), [x], "\udc80", np.ones(1)),
], ids=["addLConstr", "addMConstr"])
def test_invalid_sense_is_quoted(m, add):
    x = m.addVar()
    with pytest.raises(qp.QuorvexError, match="Invalid sense `\udc80`"):
        add(m, x)
    assert m.NumConstrs == 0

"""The library routes Clp's barrier around one of Clp's assertions by replacing one of its methods. A process that
loads libClp into its global scope before the module binds Clp's calls to Clp's own code: the barrier must then be
refused with the reason, never abort the process."""
import pytest

from quorvexpy import QVX

# A row forces x2 far beyond its scale: the barrier's predicted gap comes out zero, on which Clp's own centring step
# asserts.
BADLY_SCALED_QP = """
import ctypes
if ORDER == "clp-first":
    ctypes.CDLL("libClp.so.1", mode=ctypes.RTLD_GLOBAL)
import quorvexpy as qp
INF = qp.QVX.INFINITY
m = qp.Model()
x0 = m.addVar(lb=-INF, ub=-69982898500863.523, obj=-52502.321946743541)
x1 = m.addVar(lb=8712580864553.9854, ub=28721844387941.633, obj=2764.4821010897854)
x2 = m.addVar(lb=-INF, ub=78146288629033.969, obj=-43404.602241514847)
m.addConstr(-1383043.3034537549 * x0 + 17983.57391001533 * x2 <= 142731282307165.59)
m.addConstr(5.7866588495288008e-05 * x1 <= 31052520967818.047)
m.setObjective(m.getObjective() + 3.7847659184268346e-12 * x2 * x2)
try:
    m.optimize()
    print("solved", m.Status, m.ObjVal)
except qp.QuorvexError as e:
    print("refused", e.errno)
# The model's LP part still solves with the simplex.
m.setObjective(x0 + x2)
m.ModelSense = qp.QVX.MAXIMIZE
m.optimize()
print("lp", m.Status)
"""


@pytest.mark.parametrize("order", ["module-first", "clp-first"])
def test_badly_scaled_qp_never_aborts_whatever_loads_clp_first(run_python, order):
    done = run_python(f"ORDER = {order!r}\n" + BADLY_SCALED_QP)
    assert done.returncode == 0, done.stderr
    first, lp = [line for line in done.stdout.split("\n") if line.split()[:1] in (["solved"], ["refused"], ["lp"])]
    if order == "module-first":
        word, status, objective = first.split()
        assert word == "solved" and int(status) == QVX.Status.OPTIMAL
        assert float(objective) == pytest.approx(3.4693884267006281347e20, rel=1e-7)
    else:
        assert first.split() == ["refused", str(QVX.Error.ABORT_SOLVER_NOT_AVAILABLE)]
        assert "libClp was loaded ahead of the library" in done.stdout
    assert lp.split() == ["lp", str(QVX.Status.OPTIMAL)]

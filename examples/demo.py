"""A first look at quorvexpy: the constants namespace and the solver's error explanations.

Models cannot be built yet; this program shows what the imported module already offers.
"""
import quorvexpy
from quorvexpy import QVX, QuorvexError

print("quorvexpy loaded from", quorvexpy.__file__)
print("Unbounded side of a bound: QVX.INFINITY =", QVX.INFINITY)
print("Variable types:", ", ".join("{}={!r}".format(name, getattr(QVX, name))
                                   for name in ("CONTINUOUS", "BINARY", "INTEGER", "SEMICONT", "SEMIINT")))
print("Objective senses: MINIMIZE =", QVX.MINIMIZE, " MAXIMIZE =", QVX.MAXIMIZE)
print("Attribute name for the objective value:", QVX.Attr.ObjVal)
print("Parameter name for the time limit:", QVX.Param.MaxTime)
print("Callback place of a new incumbent: QVX.Callback.MIPSOL =", QVX.Callback.MIPSOL)
print("Status after a proven optimum: QVX.Status.OPTIMAL =", QVX.Status.OPTIMAL)

for code in (QVX.Error.NOMEMORY, QVX.Error.FILE_READ_ERROR, QVX.Error.NO_SOLN):
    error = QuorvexError(code)
    print("Error {:>6}: {}".format(error.errno, error.message))

import pydoc
import struct

import pytest

import quorvexpy
from quorvexpy import QVX

PLAIN_CONSTANTS = [
    ("UNDEFINED", -1.23457e+88, float), ("INFINITY", 1e20, float), ("GENCONSTR_INDICATOR", 6, int),
    ("CONTINUOUS", "C", str), ("BINARY", "B", str), ("INTEGER", "I", str), ("SEMICONT", "S", str),
    ("SEMIINT", "N", str), ("EQUAL", "=", str), ("LESS_EQUAL", "<", str), ("GREATER_EQUAL", ">", str),
    ("MINIMIZE", 1, int), ("MAXIMIZE", -1, int), ("SOS_TYPE1", 1, int), ("SOS_TYPE2", 2, int),
    ("MAXINT", 2000000000, int), ("MAX_NAMELEN", 255, int), ("MAX_STRLEN", 512, int),
]

ERROR_CODES = {
    "OKAY": 0, "ERROR": -1, "NOMEMORY": -2, "INVALID_ARGUMENT": -3, "HOME_ENV_NOT_FOUND": -11, "DLL_ERROR": -12,
    "IO_ERROR": -1000, "FILE_READ_ERROR": -1001, "FILE_WRITE_ERROR": -1002, "DIRECTORY_ERROR": -1003,
    "FORMAT_ERROR": -1100, "VERSION_ERROR": -1101, "REMOTE_INVALID_TOKEN": -1200, "REMOTE_CONNECTION_ERROR": -1201,
    "MODEL_INPUT_ERROR": -2000, "MODEL_EMPTY": -2001, "MODEL_INVALID_ROW_IDX": -2002, "MODEL_INVALID_COL_IDX": -2003,
    "MODEL_INVALID_ROW_NAME": -2004, "MODEL_INVALID_COL_NAME": -2005, "MODEL_INVALID_SYM_MAT_IDX": -2006,
    "MODEL_INVALID_SYM_MAT_ROW_IDX": -2007, "MODEL_INVALID_SYM_MAT_COL_IDX": -2008, "MODEL_INVALID_STR_ATTR": -2010,
    "MODEL_INVALID_INT_ATTR": -2011, "MODEL_INVALID_REAL_ATTR": -2012, "MODEL_INVALID_REAL_ATTR_SYM_MAT": -2013,
    "MODEL_INVALID_CHAR_ATTR": -2014, "MODEL_INVALID_MAT_ATTR": -2015, "MODEL_INVALID_ATTR_NAME": -2019,
    "MODEL_INVALID_SOS_TYPE": -2020, "MODEL_INVALID_SOS_IDX": -2021, "MODEL_INVALID_INDICATOR_COL_IDX": -2022,
    "MODEL_INVALID_INDICATOR_ROW_IDX": -2023, "MODEL_INVALID_INT_RELAX": -2024, "DATA_NOT_AVAILABLE": -2025,
    "NO_SOLN": -3000, "NO_RAY": -3001, "NO_STATISTICS": -3002, "INVALID_BASIS_STATUS": -3003, "IIS_NO_SOLN": -3004,
    "IIS_FEASIBLE": -3005, "INVALID_SOL_IDX": -3006, "PARAM_SET_ERROR": -4000, "PARAM_GET_ERROR": -4001,
    "CB_INVALID_WHERE": -5000, "CB_INVALID_WHAT": -5001, "CB_INVALID_SUBMISSION": -5002,
    "ABORT_ITERATION_LIMIT": -9000, "ABORT_TIME_LIMIT": -9001, "ABORT_INTERRUPTED": -9002, "ABORT_NODE_LIMIT": -9003,
    "ABORT_STALLING_NODE_LIMIT": -9004, "ABORT_SOLUTION_LIMIT": -9005, "ABORT_INVALID_METHOD": -9011,
    "ABORT_SOLVER_NOT_AVAILABLE": -9012, "SIMPLEX_NUMERIC": -10000, "INTERIOR_NUMERIC": -20000,
    "IIS_NUMERIC": -30000, "CE_VALIDATE_FAILED": -40000,
}

STATUS_CODES = {"UNKNOWN": 0, "OPTIMAL": 1, "INFEASIBLE": 2, "UNBOUNDED": 3, "INF_OR_UBD": 4, "SUB_OPTIMAL": 5}

ATTRIBUTES = {
    "int": "MinSense ModelSense HasSolution HasPrimalRay HasDualRay NumVars NumConss NumConstrs NumQConstrs NumSOS "
           "NumGenConstrs NumEnts NumNZs SPX/NumIters IPM/NumIters IsInteger IISVar IISConstr IISCol IISRow "
           "ColBasis RowBasis GenConstrType Status Dim NumPsdVars NumPsdConstrs SolCount",
    "double": "ObjConst ObjCon PrimalObjVal ObjVal DualObjVal PresolverTime SolverTime SolutionTime MIP/GapAbs "
              "MIP/GapRel LB UB Obj LHS RHS QCLHS QCRHS PrimalSoln X Xn Start DualSoln Activity ReducedCost RC "
              "PsdCLHS PsdCRHS",
    "string": "ProbName ModelName RowName ConstrName QCName ColName VarName PsdVarName PsdCName GenConstrName",
    "char": "VType",
    "matrix": "PsdX PsdObj",
}

PARAMETERS = {
    int: "Method PostScaling Presolve Dualization OutputFlag LogToConsole NumThreads EnableNetworkFlow "
         "EnableStochasticLP NumericFocus SPX/ColumnGeneration SPX/CrashStart SPX/MaxIterations SPX/PrimalPricing "
         "SPX/DualPricing IPM/MaxIterations MIP/LevelCuts MIP/LevelHeurs MIP/LevelProbing MIP/LevelStrong "
         "MIP/LevelSubmip MIP/MaxNodes MIP/RootParallelism MIP/AutoConfiguration MIP/MaxSols MIP/AllowDualPresolve "
         "MIP/EnableLazyConstr MIP/DetectDisconnectedComponents MIP/SolutionPoolSize MIP/MaxStallingNodes "
         "MIP/SolutionNumber SolutionTarget",
    float: "MaxTime SPX/PrimalTolerance SPX/DualTolerance IPM/PrimalTolerance IPM/DualTolerance IPM/GapTolerance "
           "MIP/IntegerTolerance MIP/ObjectiveTolerance MIP/GapAbs MIP/GapRel MIP/LinearizationBigM MIP/Cutoff",
    str: "LogFile",
}

QUOTED_DESCRIPTIONS = [
    (quorvexpy.AttrConstClass, "ModelSense", "The objective function sense, 1 for min and -1 for max"),
    (quorvexpy.AttrConstClass, "NumNZs", "Alias for NumEnts. The total number of constraint matrix non-zeros"),
    (quorvexpy.AttrConstClass, "IISRow", "Alias for IISConstr, to test if the left-hand-side value and (or) "
                                         "right-hand-side value of this constraint belong to IIS"),
    (quorvexpy.AttrConstClass, "VarName", "Alias for ColName, The variable name"),
    (quorvexpy.AttrConstClass, "MIP_GapRel", "The relative gap for a mip solution. If user want to set max "
                                             "tolerable gap before optimization, see parameter `MIP/GapRel`"),
    (quorvexpy.AttrConstClass, "Xn", "The suboptimal solution specified by parameter `MIP/SolutionNumber`."),
    (quorvexpy.ParamConstClass, "LogFile", "Determines the name of the Quorvex log file. Modifying this parameter "
                                           "closes the current log file and opens the specified file. Use an empty "
                                           "string for no log file. Use OutputFlag to shut off all logging."),
    (quorvexpy.ParamConstClass, "MIP_Cutoff",
     "Set the objective cutoff to avoid finding solutions worse than this value in MIP"),
]

WHERE_CODES = {"MIPSTART": 3, "MIPSOL": 4, "MIPNODE": 5}
EXPOSED_WHAT_CODES = {
    "PRE_NUMVARS": 200, "PRE_NUMCONSTRS": 201, "PRE_NUMNZS": 202, "MIP_OBJBST": 300, "MIP_OBJBND": 301,
    "MIP_RELVAL": 302, "MIP_NODCNT": 306, "MIP_SOLCNT": 307, "MIP_CUTCNT": 308, "MIP_NODLFT": 309,
    "MIP_NODEID": 310, "MIP_DEPTH": 311, "MIP_PHASE": 312, "MIP_SOL": 316, "MIP_REL": 317,
}


def properties(cls):
    return [name for name, value in vars(cls).items() if isinstance(value, property)]


@pytest.mark.parametrize("name, value, kind", PLAIN_CONSTANTS)
def test_plain_constants(name, value, kind):
    for owner in (QVX, type(QVX)):
        assert type(getattr(owner, name)) is kind
        assert getattr(owner, name) == value


def test_undefined_bit_pattern():
    assert struct.pack(">d", QVX.UNDEFINED).hex().upper() == "D238D3052A12A126"


def test_plain_constants_in_order_then_codes():
    names = [name for name in vars(type(QVX)) if not name.startswith("__")]
    expected = ["Attr", "attr", "Param", "param", "Callback", "callback"] + [c[0] for c in PLAIN_CONSTANTS]
    expected += list(ERROR_CODES) + ["Error", "error"] + list(STATUS_CODES) + ["Status", "status"]
    assert names == expected


@pytest.mark.parametrize("namespace, codes", [("Error", ERROR_CODES), ("Status", STATUS_CODES)])
def test_code_namespaces(namespace, codes):
    ns = getattr(QVX, namespace)
    assert ns is getattr(QVX, namespace.lower())
    assert vars(ns) == {}
    assert {k: v for k, v in vars(type(ns)).items() if not k.startswith("__")} == codes
    for name, code in codes.items():
        assert type(getattr(QVX, name)) is int and getattr(QVX, name) == code == getattr(ns, name)


def test_namespace_identities():
    assert QVX.Attr is QVX.attr is quorvexpy.attr
    assert QVX.Param is QVX.param is quorvexpy.param
    assert QVX.callback() is QVX.Callback is quorvexpy.callback
    assert callable(QVX.callback) and not hasattr(QVX.callback, "MIPSOL")
    assert type(QVX).__name__ == type(QVX).__qualname__ == "QVX"
    assert type(QVX).__module__ == "quorvexpy" and type(QVX).__doc__ is None
    for cls in (quorvexpy.AttrConstClass, quorvexpy.ParamConstClass, quorvexpy.ErrorConstClass,
                quorvexpy.StatusConstClass, quorvexpy.CallbackClass):
        assert cls.__bases__ == (object,) and cls.__doc__ is None and cls.__module__ == "quorvexpy"
    assert isinstance(QVX.Attr, quorvexpy.AttrConstClass)


def test_namespace_docs():
    assert type(QVX).Attr.__doc__ == pydoc.render_doc(quorvexpy.AttrConstClass)
    assert type(QVX).Param.__doc__ == pydoc.render_doc(quorvexpy.ParamConstClass)
    assert type(QVX).Callback.__doc__ == pydoc.render_doc(quorvexpy.CallbackClass)
    assert "Desc: The absolute gap for a mip solution" in type(QVX).Attr.__doc__
    assert type(QVX).attr.__doc__ is None and type(QVX).param.__doc__ is None
    assert type(QVX).Attr.fget.__qualname__ == "documented_constant.<locals>.constant.<locals>.fget"
    assert type(QVX).attr.fset.__qualname__ == "constant.<locals>.fset"


@pytest.mark.parametrize("name", ["Attr", "attr", "Param", "param", "Callback"])
def test_namespaces_are_read_only(name):
    before = getattr(QVX, name)
    with pytest.raises(TypeError, match="^Value is readonly$"):
        setattr(QVX, name, 1)
    assert getattr(QVX, name) is before


@pytest.mark.parametrize("namespace, member", [("Attr", "X"), ("Param", "MaxTime"), ("Callback", "MIPSOL")])
def test_namespace_members_are_read_only(namespace, member):
    with pytest.raises(AttributeError):
        setattr(getattr(QVX, namespace), member, 1)


@pytest.mark.parametrize("cls, table, typename", [
    (quorvexpy.AttrConstClass, ATTRIBUTES, str),
    (quorvexpy.ParamConstClass, PARAMETERS, lambda kind: str(kind)),
])
def test_name_tables(cls, table, typename):
    rows = [(name, kind) for kind, names in table.items() for name in names.split()]
    assert properties(cls) == [name.replace("/", "_") for name, _ in rows]
    keys = [name.replace("/", "_").lower() for name, _ in rows]
    assert len(set(keys)) == len(keys)  # lookups ignore case and "/" versus "_" without ambiguity
    instance = cls()
    for name, kind in rows:
        member = name.replace("/", "_")
        assert getattr(instance, member) == name
        prop = vars(cls)[member]
        assert prop.fset is None and prop.fdel is None
        assert prop.fget.__qualname__ == "<lambda>" and prop.fget.__defaults__ == (name,)
        doc_type, desc = prop.__doc__.split("\n")
        assert doc_type == "Type: {}".format(typename(kind))
        assert desc.startswith("Desc: ") and len(desc) > len("Desc: ") + 10


def test_table_sizes():
    assert len(properties(quorvexpy.AttrConstClass)) == 68
    assert len(properties(quorvexpy.ParamConstClass)) == 45
    assert len(properties(quorvexpy.CallbackClass)) == 18


@pytest.mark.parametrize("cls, member, description", QUOTED_DESCRIPTIONS)
def test_quoted_descriptions(cls, member, description):
    assert vars(cls)[member].__doc__.split("\n", 1)[1] == "Desc: " + description


def test_attribute_and_parameter_namespaces_are_separate():
    assert QVX.Attr.MIP_GapAbs == QVX.Param.MIP_GapAbs == "MIP/GapAbs"
    assert vars(quorvexpy.AttrConstClass)["MIP_GapAbs"] is not vars(quorvexpy.ParamConstClass)["MIP_GapAbs"]
    assert QVX.Attr.SPX_NumIters == "SPX/NumIters" and QVX.Param.LogFile == "LogFile"
    with pytest.raises(AttributeError):
        QVX.MIP_GapAbs
    with pytest.raises(AttributeError):
        QVX.Attr.Num_Vars


def test_callback_namespace():
    cb = QVX.Callback
    assert properties(quorvexpy.CallbackClass) == list(WHERE_CODES) + list(EXPOSED_WHAT_CODES)
    for name, code in {**WHERE_CODES, **EXPOSED_WHAT_CODES}.items():
        assert type(getattr(cb, name)) is int and getattr(cb, name) == code
    for hidden in ("PRE_LB", "PRE_OBJCONST", "MIP_SOLPRE", "MIP_RELRDCPRE", "MIP_LB", "MIP_UB"):
        assert not hasattr(cb, hidden)
    docs = {name: prop.__doc__ for name, prop in vars(quorvexpy.CallbackClass).items()
            if isinstance(prop, property)}
    assert docs["MIPSOL"] == "Code = 4\nDesc: MIP Optimizer just found a new incumbent solution."
    assert docs["MIP_NODCNT"] == "Code = 306\nDesc: Total number of nodes explored so far. "
    assert docs["MIP_REL"].startswith("Code = 317\nDesc: Array to hold the relaxation solution")


def test_shadowing_a_constant_on_the_instance():
    try:
        QVX.INFINITY = 5.0
        assert QVX.INFINITY == 5.0 and type(QVX).INFINITY == 1e20
    finally:
        del QVX.INFINITY
    assert QVX.INFINITY == 1e20

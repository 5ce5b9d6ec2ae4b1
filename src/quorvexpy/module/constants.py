# The constants namespace QVX and the name tables behind it. Runs at start-up in the module's own namespace, after
# the module functions are bound. Start-up lends it `constant`, `documented_constant` and the four callback readers,
# and afterwards takes the six tables out of the namespace into the module's internal state.

class AttrConstClass:
    pass


class ParamConstClass:
    pass


class ErrorConstClass:
    pass


class StatusConstClass:
    pass


class CallbackClass:
    pass


_attr_table = {name.replace("/", "_").lower(): [name, kind, desc] for name, kind, desc in (
    ("MinSense", "int", "The objective function sense as stored by the solver, 1 for min and -1 for max"),
    ("ModelSense", "int", "The objective function sense, 1 for min and -1 for max"),
    ("HasSolution", "int", "Whether the model has a solution available, 1 if it has and 0 otherwise"),
    ("HasPrimalRay", "int", "Whether a primal ray proving dual infeasibility is available, 1 if it is"),
    ("HasDualRay", "int", "Whether a dual ray proving primal infeasibility is available, 1 if it is"),
    ("NumVars", "int", "The total number of variables"),
    ("NumConss", "int", "The total number of constraints"),
    ("NumConstrs", "int", "Alias for NumConss. The total number of constraints"),
    ("NumQConstrs", "int", "The total number of quadratic constraints"),
    ("NumSOS", "int", "The total number of SOS constraints"),
    ("NumGenConstrs", "int", "The total number of general constraints"),
    ("NumEnts", "int", "The total number of constraint matrix non-zeros"),
    ("NumNZs", "int", "Alias for NumEnts. The total number of constraint matrix non-zeros"),
    ("SPX/NumIters", "int", "The number of simplex iterations performed by the last solve"),
    ("IPM/NumIters", "int", "The number of interior point iterations performed by the last solve"),
    ("IsInteger", "int", "Whether the model has integer variables, 1 if it has and 0 otherwise"),
    ("IISVar", "int", "To test if the upper and (or) lower bound(s) of this variable belong to IIS"),
    ("IISConstr", "int",
     "To test if the left-hand-side value and (or) right-hand-side value of this constraint belong to IIS"),
    ("IISCol", "int",
     "Alias for IISVar, to test if the upper and (or) lower bound(s) of this variable belong to IIS"),
    ("IISRow", "int",
     "Alias for IISConstr, to test if the left-hand-side value and (or) right-hand-side value of this constraint "
     "belong to IIS"),
    ("ColBasis", "int", "The basis status of the variable"),
    ("RowBasis", "int", "The basis status of the constraint"),
    ("GenConstrType", "int", "The type of the general constraint"),
    ("Status", "int", "The status of the last solve, one of the codes of QVX.Status"),
    ("Dim", "int", "The dimension of the positive semidefinite variable"),
    ("NumPsdVars", "int", "The total number of positive semidefinite variables"),
    ("NumPsdConstrs", "int", "The total number of positive semidefinite constraints"),
    ("SolCount", "int", "Total number of suboptimal solutions found."),
    ("ObjConst", "double", "The constant component of objective function"),
    ("ObjCon", "double", "Alias for ObjConst. The constant component of objective function"),
    ("PrimalObjVal", "double", "The objective value of primal solution"),
    ("ObjVal", "double", "Alias for PrimalObjVal. The objective value of primal solution"),
    ("DualObjVal", "double", "The objective value of dual solution"),
    ("PresolverTime", "double", "Presolver execution time in seconds"),
    ("SolverTime", "double", "Solver execution time in seconds"),
    ("SolutionTime", "double", "Total execution time in seconds"),
    ("MIP/GapAbs", "double",
     "The absolute gap for a mip solution. If user want to set max tolerable gap before optimization, see "
     "parameter `MIP/GapAbs`"),
    ("MIP/GapRel", "double",
     "The relative gap for a mip solution. If user want to set max tolerable gap before optimization, see "
     "parameter `MIP/GapRel`"),
    ("LB", "double", "The lower bound of the variable"),
    ("UB", "double", "The upper bound of the variable"),
    ("Obj", "double", "The objective coefficient of the variable"),
    ("LHS", "double", "The left-hand-side value of the constraint"),
    ("RHS", "double", "The right-hand-side value of the constraint"),
    ("QCLHS", "double", "The left-hand-side value of the quadratic constraint"),
    ("QCRHS", "double", "The right-hand-side value of the quadratic constraint"),
    ("PrimalSoln", "double", "The solution of primal problem"),
    ("X", "double", "Alias for PrimalSoln. The solution of primal problem"),
    ("Xn", "double", "The suboptimal solution specified by parameter `MIP/SolutionNumber`."),
    ("Start", "double", "The start value of the variable for the next MIP solve"),
    ("DualSoln", "double", "The solution of dual problem"),
    ("Activity", "double", "The activity of the constraint at the primal solution"),
    ("ReducedCost", "double", "The reduced cost of the variable"),
    ("RC", "double", "Alias for ReducedCost. The reduced cost"),
    ("PsdCLHS", "double", "The left-hand-side value of the positive semidefinite constraint"),
    ("PsdCRHS", "double", "The right-hand-side value of the positive semidefinite constraint"),
    ("ProbName", "string", "The problem name"),
    ("ModelName", "string", "Alias for ProbName. The problem name"),
    ("RowName", "string", "The constraint name"),
    ("ConstrName", "string", "Alias for RowName. The constraint name"),
    ("QCName", "string", "The quadratic constraint name"),
    ("ColName", "string", "The variable name"),
    ("VarName", "string", "Alias for ColName, The variable name"),
    ("PsdVarName", "string", "The positive semidefinite variable name"),
    ("PsdCName", "string", "The positive semidefinite constraint name"),
    ("GenConstrName", "string", "The general constraint name"),
    ("VType", "char", "The type of the variable"),
    ("PsdX", "matrix", "The primal solution of the positive semidefinite variable"),
    ("PsdObj", "matrix", "The objective coefficient matrix of the positive semidefinite variable"),
)}

for key, attr in _attr_table.items():
    p = property(lambda self, ctx=attr[0]: ctx, None, None, "Type: {}\nDesc: {}".format(attr[1], attr[2]))
    setattr(AttrConstClass, attr[0].replace("/", "_"), p)
attr = AttrConstClass()

_param_table = {name.replace("/", "_").lower(): [name, kind, desc] for name, kind, desc in (
    ("Method", int, "Selects the algorithm of continuous models: automatic, primal simplex, dual simplex or barrier"),
    ("PostScaling", int, "Whether the solution is checked and polished against the unscaled model"),
    ("Presolve", int, "Controls the presolve level"),
    ("Dualization", int, "Whether the dual model is solved in place of the primal model"),
    ("OutputFlag", int,
     "Enables or disables solver output. Use LogFile and LogToConsole for finer-grain control."),
    ("LogToConsole", int, "Enables or disables console logging. Use OutputFlag to shut off all logging."),
    ("NumThreads", int, "The number of threads the solver may use"),
    ("EnableNetworkFlow", int, "Whether network structure is detected and exploited"),
    ("EnableStochasticLP", int, "Whether stochastic LP structure is detected and exploited"),
    ("NumericFocus", int, "How much care the solver takes over numerical difficulties"),
    ("SPX/ColumnGeneration", int, "Whether the simplex method generates columns on demand"),
    ("SPX/CrashStart", int, "Whether the simplex method starts from a crash basis"),
    ("SPX/MaxIterations", int, "Limit on the number of simplex iterations"),
    ("SPX/PrimalPricing", int, "The pricing strategy of the primal simplex method"),
    ("SPX/DualPricing", int, "The pricing strategy of the dual simplex method"),
    ("IPM/MaxIterations", int, "Limit on the number of interior point iterations"),
    ("MIP/LevelCuts", int, "How aggressively cutting planes are generated"),
    ("MIP/LevelHeurs", int, "How much effort primal heuristics receive"),
    ("MIP/LevelProbing", int, "How much effort probing receives"),
    ("MIP/LevelStrong", int, "How much effort strong branching receives"),
    ("MIP/LevelSubmip", int, "How much effort sub-MIP heuristics receive"),
    ("MIP/MaxNodes", int, "Limit on the number of branch-and-bound nodes explored"),
    ("MIP/RootParallelism", int, "The number of parallel solves at the root node"),
    ("MIP/AutoConfiguration", int, "Whether MIP settings are tuned automatically to the model"),
    ("MIP/MaxSols", int, "Limit on the number of feasible solutions found"),
    ("MIP/AllowDualPresolve", int, "Whether presolve may use reductions based on dual arguments"),
    ("MIP/EnableLazyConstr", int, "Whether cuts added in a MIPSOL callback act as lazy constraints"),
    ("MIP/DetectDisconnectedComponents", int, "Whether independent parts of the model are solved separately"),
    ("MIP/SolutionPoolSize", int, "The number of solutions kept in the solution pool"),
    ("MIP/MaxStallingNodes", int, "Limit on the number of nodes explored without improving the incumbent"),
    ("MIP/SolutionNumber", int,
     "Set the index of suboptimal solution to get. After parameter set, access attribute Xn to retrieve "
     "corresponding suboptimal solution."),
    ("SolutionTarget", int, "Which solution the solver aims for when the model has several optimal ones"),
    ("MaxTime", float, "Limit on the solving time in seconds"),
    ("SPX/PrimalTolerance", float, "The primal feasibility tolerance of the simplex method"),
    ("SPX/DualTolerance", float, "The dual feasibility tolerance of the simplex method"),
    ("IPM/PrimalTolerance", float, "The primal feasibility tolerance of the interior point method"),
    ("IPM/DualTolerance", float, "The dual feasibility tolerance of the interior point method"),
    ("IPM/GapTolerance", float, "The relative duality gap tolerance of the interior point method"),
    ("MIP/IntegerTolerance", float, "How far from an integer value an integer variable may be"),
    ("MIP/ObjectiveTolerance", float, "The tolerance on the objective value when comparing MIP solutions"),
    ("MIP/GapAbs", float, "The absolute gap at which a MIP solve stops"),
    ("MIP/GapRel", float, "The relative gap at which a MIP solve stops"),
    ("MIP/LinearizationBigM", float, "The big-M value used when indicator constraints are linearised"),
    ("MIP/Cutoff", float, "Set the objective cutoff to avoid finding solutions worse than this value in MIP"),
    ("LogFile", str,
     "Determines the name of the Quorvex log file. Modifying this parameter closes the current log file and opens "
     "the specified file. Use an empty string for no log file. Use OutputFlag to shut off all logging."),
)}

for key, param in _param_table.items():
    p = property(lambda self, ctx=param[0]: ctx, None, None, "Type: {}\nDesc: {}".format(param[1], param[2]))
    setattr(ParamConstClass, param[0].replace("/", "_"), p)
param = ParamConstClass()

_where_table = {
    "MIPSTART": [3, "MIP Optimizer is in initial optimization phase."],
    "MIPSOL": [4, "MIP Optimizer just found a new incumbent solution."],
    "MIPNODE": [5, "MIP Optimizer is currently exploring a node."],
}


def _reader(read):
    return lambda model, what, *index: read(model, what, *index)


_what_table = {code: [name, _reader(read), kind, exposed, desc] for code, name, read, kind, exposed, desc in (
    (200, "PRE_NUMVARS", cbint, "md", True, "Number columns of the presolved model."),
    (201, "PRE_NUMCONSTRS", cbint, "md", True, "Number rows of the presolved model."),
    (202, "PRE_NUMNZS", cbint, "md", True, "Number nonzero elements of the presolved model."),
    (203, "PRE_LB", cbdblat, "vd", False, "Lower bounds of the presolved model's columns."),
    (204, "PRE_UB", cbdblat, "vd", False, "Upper bounds of the presolved model's columns."),
    (205, "PRE_LHS", cbdblat, "cd", False, "Lower bounds of the presolved model's rows."),
    (206, "PRE_RHS", cbdblat, "cd", False, "Upper bounds of the presolved model's rows."),
    (207, "PRE_OBJ", cbdblat, "vd", False, "Objective coefficients of the presolved model."),
    (208, "PRE_ISINT", cbintat, "vd", False, "Integer type of the presolved model's columns."),
    (209, "PRE_ELEMENTS", cbdblat, "cd", False, "Nonzero values of the presolved constraint matrix, by column."),
    (210, "PRE_INDICES", cbintat, "cd", False, "Row indices of the presolved constraint matrix's nonzeros."),
    (211, "PRE_STARTS", cbintat, "vd", False, "Start position of each presolved column's nonzeros."),
    (212, "PRE_OBJCONST", cbdbl, "md", False, "Objective constant of the presolved model."),
    (300, "MIP_OBJBST", cbdbl, "md", True, "Current best objective (global primal bound). "),
    (301, "MIP_OBJBND", cbdbl, "md", True, "Current best objective bound (global dual bound)."),
    (302, "MIP_RELVAL", cbdbl, "md", True, "Current relaxation objective (local dual bound)."),
    (303, "MIP_SOLPRE", cbdblat, "vd", False, "Best solution found so far, in the presolved model's columns."),
    (304, "MIP_RELPRE", cbdblat, "vd", False, "Relaxation solution of the node, in the presolved model's columns."),
    (305, "MIP_RELRDCPRE", cbdblat, "vd", False, "Reduced costs of the node relaxation, per presolved column."),
    (306, "MIP_NODCNT", cbint, "md", True, "Total number of nodes explored so far. "),
    (307, "MIP_SOLCNT", cbint, "md", True, "Total number of feasible solutions found so far. "),
    (308, "MIP_CUTCNT", cbint, "md", True, "Total number of cutting planes applied so far. "),
    (309, "MIP_NODLFT", cbint, "md", True, "Total number of nodes unexplored nodes. "),
    (310, "MIP_NODEID", cbint, "md", True, "The unique ID of the current node. "),
    (311, "MIP_DEPTH", cbint, "md", True, "The depth of the current node. "),
    (312, "MIP_PHASE", cbint, "md", True,
     "Current phase in the MIP optimizer. (0: no solution; 1: far away from optimum; 2: close to the optimum) "),
    (313, "MIP_LB", cbdblat, "vd", False, "Lower bounds of the variables at the current node."),
    (314, "MIP_UB", cbdblat, "vd", False, "Upper bounds of the variables at the current node."),
    (316, "MIP_SOL", cbdblat, "vd", True, "Array to hold the best solution(in original domain) found so far."),
    (317, "MIP_REL", cbdblat, "vd", True, "Array to hold the relaxation solution(in original domain) found so far"),
)}

for key, code in _where_table.items():
    setattr(CallbackClass, key,
            property(lambda self, ctx=code[0]: ctx, None, None, "Code = {}\nDesc: {}".format(code[0], code[-1])))
for key, code in _what_table.items():
    if code[3]:
        setattr(CallbackClass, code[0],
                property(lambda self, ctx=key: ctx, None, None, "Code = {}\nDesc: {}".format(key, code[-1])))
callback = CallbackClass()


class QVX:
    @documented_constant(pydoc.render_doc(AttrConstClass))
    def Attr(self):
        return attr

    @constant
    def attr(self):
        return attr

    @documented_constant(pydoc.render_doc(ParamConstClass))
    def Param(self):
        return param

    @constant
    def param(self):
        return param

    @documented_constant(pydoc.render_doc(CallbackClass))
    def Callback(self):
        return callback

    def callback(self):
        return callback


QVX.UNDEFINED = -1.23457e+88
QVX.INFINITY = 1e+20
QVX.GENCONSTR_INDICATOR = 6
QVX.CONTINUOUS = "C"
QVX.BINARY = "B"
QVX.INTEGER = "I"
QVX.SEMICONT = "S"
QVX.SEMIINT = "N"
QVX.EQUAL = "="
QVX.LESS_EQUAL = "<"
QVX.GREATER_EQUAL = ">"
QVX.MINIMIZE = 1
QVX.MAXIMIZE = -1
QVX.SOS_TYPE1 = 1
QVX.SOS_TYPE2 = 2
QVX.MAXINT = 2000000000
QVX.MAX_NAMELEN = 255
QVX.MAX_STRLEN = 512

_error_table = {
    "OKAY": [0], "ERROR": [-1], "NOMEMORY": [-2], "INVALID_ARGUMENT": [-3], "HOME_ENV_NOT_FOUND": [-11],
    "DLL_ERROR": [-12],
    "IO_ERROR": [-1000], "FILE_READ_ERROR": [-1001], "FILE_WRITE_ERROR": [-1002], "DIRECTORY_ERROR": [-1003],
    "FORMAT_ERROR": [-1100], "VERSION_ERROR": [-1101], "REMOTE_INVALID_TOKEN": [-1200],
    "REMOTE_CONNECTION_ERROR": [-1201],
    "MODEL_INPUT_ERROR": [-2000], "MODEL_EMPTY": [-2001], "MODEL_INVALID_ROW_IDX": [-2002],
    "MODEL_INVALID_COL_IDX": [-2003], "MODEL_INVALID_ROW_NAME": [-2004], "MODEL_INVALID_COL_NAME": [-2005],
    "MODEL_INVALID_SYM_MAT_IDX": [-2006], "MODEL_INVALID_SYM_MAT_ROW_IDX": [-2007],
    "MODEL_INVALID_SYM_MAT_COL_IDX": [-2008], "MODEL_INVALID_STR_ATTR": [-2010], "MODEL_INVALID_INT_ATTR": [-2011],
    "MODEL_INVALID_REAL_ATTR": [-2012], "MODEL_INVALID_REAL_ATTR_SYM_MAT": [-2013],
    "MODEL_INVALID_CHAR_ATTR": [-2014], "MODEL_INVALID_MAT_ATTR": [-2015], "MODEL_INVALID_ATTR_NAME": [-2019],
    "MODEL_INVALID_SOS_TYPE": [-2020], "MODEL_INVALID_SOS_IDX": [-2021],
    "MODEL_INVALID_INDICATOR_COL_IDX": [-2022], "MODEL_INVALID_INDICATOR_ROW_IDX": [-2023],
    "MODEL_INVALID_INT_RELAX": [-2024], "DATA_NOT_AVAILABLE": [-2025],
    "NO_SOLN": [-3000], "NO_RAY": [-3001], "NO_STATISTICS": [-3002], "INVALID_BASIS_STATUS": [-3003],
    "IIS_NO_SOLN": [-3004], "IIS_FEASIBLE": [-3005], "INVALID_SOL_IDX": [-3006],
    "PARAM_SET_ERROR": [-4000], "PARAM_GET_ERROR": [-4001], "CB_INVALID_WHERE": [-5000],
    "CB_INVALID_WHAT": [-5001], "CB_INVALID_SUBMISSION": [-5002],
    "ABORT_ITERATION_LIMIT": [-9000], "ABORT_TIME_LIMIT": [-9001], "ABORT_INTERRUPTED": [-9002],
    "ABORT_NODE_LIMIT": [-9003], "ABORT_STALLING_NODE_LIMIT": [-9004], "ABORT_SOLUTION_LIMIT": [-9005],
    "ABORT_INVALID_METHOD": [-9011], "ABORT_SOLVER_NOT_AVAILABLE": [-9012],
    "SIMPLEX_NUMERIC": [-10000], "INTERIOR_NUMERIC": [-20000], "IIS_NUMERIC": [-30000],
    "CE_VALIDATE_FAILED": [-40000],
}

for key, code in _error_table.items():
    setattr(ErrorConstClass, key.replace("/", "_"), code[0])
    setattr(QVX, key.replace("/", "_"), code[0])
QVX.Error = ErrorConstClass()
QVX.error = QVX.Error

_status_table = {
    "UNKNOWN": [0], "OPTIMAL": [1], "INFEASIBLE": [2], "UNBOUNDED": [3], "INF_OR_UBD": [4], "SUB_OPTIMAL": [5],
}

for key, code in _status_table.items():
    setattr(StatusConstClass, key.replace("/", "_"), code[0])
    setattr(QVX, key.replace("/", "_"), code[0])
QVX.Status = StatusConstClass()
QVX.status = QVX.Status

QVX = QVX()

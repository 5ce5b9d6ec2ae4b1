// The building members of Model in member order, with their defaults (computed from QVX once, at start-up) and
// documentation texts.
#include "modelbuild/methods.hpp"

#include "classes/doc_text.hpp"
#include "model/model_members.hpp"
#include "base/state.hpp"

namespace qvx {

namespace {

// Looks QVX up in the module's own dictionary at each call, so QVX must already be defined in the
// module when the binding functions run. PyDict_GetItemString gives a borrowed reference, which is
// why qvx is never released. The attribute itself comes back as a new reference.
py::Ref qvx_constant(const char* name) {
    PyObject* qvx = PyDict_GetItemString(PyModule_GetDict(module_object()), "QVX");
    if (!qvx) py::raise(PyExc_NameError, "name 'QVX' is not defined");
    return py::check(PyObject_GetAttrString(qvx, name));
}

// QVX.CONTINUOUS as the default of addVar: it must be text.
py::Ref continuous_text() {
    py::Ref value = qvx_constant("CONTINUOUS");
    // Checked here so that a non-text CONTINUOUS fails while the members are bound, not at the
    // first addVar call.
    py::check_text(value.get());
    return value;
}

py::Ref infinity_float() { return py::check(PyNumber_Float(qvx_constant("INFINITY").get())); }

// Shared by the addMVar and addVars documentation, because both broadcast per-variable arguments.
constexpr const char* kBoundsNote =
    "lb, ub, obj and vtype can be a single value or a list or numpy array with matching shape.";

}  // namespace

// Each b.method call pairs a name, a parameter list and a function from methods.hpp with a tuple
// of defaults for the trailing parameters. set_doc attaches the texts. Every default object is
// built once, here, so later changes to QVX do not reach the bound defaults.
void bind_building(ClassBinder& b) {
    using namespace build;
    {
        // These Refs can end with the block because Py_BuildValue's "O" makes the tuple take its
        // own reference.
        py::Ref ub = infinity_float();
        py::Ref vtype = continuous_text();
        // Six defaults for six parameters, so every addVar argument is optional. In order they
        // are: lb 0.0, ub infinity, obj 0.0, vtype CONTINUOUS, name '' and column None.
        py::Ref defaults = py::check(Py_BuildValue("(dOdOsO)", 0.0, ub.get(), 0.0, vtype.get(), "", Py_None));
        set_doc(b.method({"addVar", "self, lb, ub, obj, vtype, name, column", add_var_method}, defaults.get()),
                {"addVar(lb=0.0, ub=float('inf'), obj=0.0, vtype=QVX.CONTINUOUS, name='', column=None)",
                 "Add a variable to the model.",
                 "lb: lower bound\nub: upper bound\nobj: objective coefficient\n"
                 "vtype: variable type, one of QVX.CONTINUOUS, QVX.BINARY, QVX.INTEGER, QVX.SEMICONT, QVX.SEMIINT\n"
                 "name: variable name\ncolumn: a Column with the coefficients in existing constraints",
                 "x = m.addVar(lb=0, ub=10, vtype=QVX.INTEGER, name='x')"});
    }
    // The raw constants are used here, without the float conversion or text check that addVar's
    // defaults get. Both addMVar and addVars reuse them.
    py::Ref ub = qvx_constant("INFINITY");
    py::Ref vtype = qvx_constant("CONTINUOUS");
    {
        // Five defaults for six parameters leave shape as the one required argument.
        py::Ref defaults = py::check(Py_BuildValue("(dOdOs)", 0.0, ub.get(), 0.0, vtype.get(), ""));
        set_doc(b.method({"addMVar", "self, shape, lb, ub, obj, vtype, name", add_mvar_method}, defaults.get()),
                {"addMVar(shape, lb=0.0, ub=float('inf'), obj=0.0, vtype=QVX.CONTINUOUS, name='')",
                 "Add an MVar to the model.",
                 "shape: the shape of the array of variables\nlb, ub, obj, vtype: as in addVar\n"
                 "name: the name; each variable gets its subscript appended",
                 "x = m.addMVar((2, 3), name='x')", kBoundsNote});
    }
    {
        // The leading *indices rule out positional defaults, so the positional tuple is null. lb
        // through name get their defaults as keyword-only entries in this dict.
        py::Ref kwdefaults = py::check(
            Py_BuildValue("{s:d,s:O,s:d,s:O,s:s}", "lb", 0.0, "ub", ub.get(), "obj", 0.0, "vtype", vtype.get(), "name", ""));
        set_doc(b.method({"addVars", "self, *indices, lb, ub, obj, vtype, name", add_vars_method}, nullptr,
                         kwdefaults.get()),
                {"addVars(*indices, lb=0.0, ub=float('inf'), obj=0.0, vtype=QVX.CONTINUOUS, name='')",
                 "Add a set of variables to the model, returned as a tupledict with the index as key and the "
                 "variable as value.",
                 "indices: index sets; an int n stands for range(n)\nlb, ub, obj, vtype: as in addVar\n"
                 "name: the name; each variable gets its subscript appended",
                 "x = m.addVars(2, 3, name='x')", kBoundsNote});
    }
    {
        // Both dim and obj default, to 0 and None. As the note below says, the caller must still
        // supply one of them.
        py::Ref defaults = py::check(Py_BuildValue("(iOs)", 0, Py_None, ""));
        set_doc(b.method({"addPsdVar", "self, dim, obj, name", add_psd_var_method}, defaults.get()),
                {"addPsdVar(dim=0, obj=None, name='')", "Add a PsdVar to the model.",
                 "dim: the dimension of the matrix variable\n"
                 "obj: the objective coefficient, a symmetric square matrix (numpy array or scipy sparse matrix)\n"
                 "name: the name",
                 "X = m.addPsdVar(dim=3, name='X')", "One of dim and obj is to be given."});
    }
    // This one-element tuple gives a default only to the last parameter, name. addQConstr,
    // addConstr, addConstrs, addMConstr and addRange all reuse it, so their other parameters stay
    // required.
    py::Ref empty_name = py::check(Py_BuildValue("(s)", ""));
    set_doc(b.method({"addQConstr", "self, lhs, sense, rhs, name", add_qconstr_method}, empty_name.get()),
            {"addQConstr(lhs, sense, rhs, name='')", "Add a quadratic constraint to the model.",
             "lhs: left-hand side (a QuadExpr, or a TempConstr with sense and rhs None)\n"
             "sense: QVX.LESS_EQUAL, QVX.GREATER_EQUAL or QVX.EQUAL\nrhs: right-hand side\nname: the name",
             "m.addQConstr(x * x + y * y, QVX.LESS_EQUAL, 1)",
             "An expression without quadratic terms is refused."});
    set_doc(b.method({"addConstr", "self, tconstr, name", add_constr_method}, empty_name.get()),
            {"addConstr(tconstr, name='')", "Add the constraint that a comparison result describes.",
             "tconstr: the result of a comparison (<=, >=, ==) or of an indicator (>>)\nname: the name",
             "m.addConstr(x + 2 * y <= 4, name='c')",
             "The kind of the constraint follows the kind of the comparison; for an array result every element's "
             "name gets its subscript appended."});
    set_doc(b.method({"addConstrs", "self, generator, name", add_constrs_method}, empty_name.get()),
            {"addConstrs(generator, name='')", "Add a set of constraints from a generator.",
             "generator: a generator of comparison results\n"
             "name: the name; each constraint gets its index appended",
             "c = m.addConstrs((x[i] <= i for i in range(3)), name='c')",
             "The keys of the returned tupledict are the indices that the generator runs over."});
    {
        // sense and rhs default to None so that lhs alone can be a TempConstr that carries both.
        py::Ref defaults = py::check(Py_BuildValue("(OOs)", Py_None, Py_None, ""));
        set_doc(b.method({"addLConstr", "self, lhs, sense, rhs, name", add_lconstr_method}, defaults.get()),
                {"addLConstr(lhs, sense=None, rhs=None, name='')", "Add a linear constraint to the model.",
                 "lhs: left-hand side (a number, Var, LinExpr or TempConstr)\n"
                 "sense: QVX.LESS_EQUAL, QVX.GREATER_EQUAL or QVX.EQUAL\nrhs: right-hand side\nname: the name",
                 "m.addLConstr(x + y, QVX.LESS_EQUAL, 4)"});
    }
    set_doc(b.method({"addMConstr", "self, A, x, sense, b, name", add_mconstr_method}, empty_name.get()),
            {"addMConstr(A, x, sense, b, name='')", "Add the constraints A x sense b and return an MConstr.",
             "A: a matrix (numpy array or scipy sparse matrix)\nx: an MVar, a list of Var, or None for all variables\n"
             "sense: one sense or one per row\nb: the right-hand sides\nname: the name",
             "c = m.addMConstr(A, x, '<', b)",
             "A subscript is appended to the name of each row when the name is not None."});
    {
        // Only wts is optional; None stands for the default weights 1, 2, ... described below.
        py::Ref defaults = py::check(Py_BuildValue("(O)", Py_None));
        set_doc(b.method({"addSOS", "self, type, vars, wts", add_sos_method}, defaults.get()),
                {"addSOS(type, vars, wts=None)", "Add an SOS constraint to the model.",
                 "type: QVX.SOS_TYPE1 or QVX.SOS_TYPE2\nvars: a list of the member variables\n"
                 "wts: a list of weights, 1, 2, ... by default",
                 "x = m.addVars(3)\nm.addSOS(QVX.SOS_TYPE1, list(x.values()))"});
    }
    {
        // Three defaults for the last three of six parameters, as in addLConstr. binvar, binval
        // and lhs stay required.
        py::Ref defaults = py::check(Py_BuildValue("(OOs)", Py_None, Py_None, ""));
        set_doc(b.method({"addGenConstrIndicator", "self, binvar, binval, lhs, sense, rhs, name",
                          add_indicator_method},
                         defaults.get()),
                {"addGenConstrIndicator(binvar, binval, lhs, sense=None, rhs=None, name='')",
                 "Add an indicator constraint to the model.",
                 "binvar: the binary variable\nbinval: the value (True or False) that activates the constraint\n"
                 "lhs: left-hand side (a number, Var, LinExpr or TempConstr)\n"
                 "sense: QVX.LESS_EQUAL, QVX.GREATER_EQUAL or QVX.EQUAL\nrhs: right-hand side\nname: the name",
                 "m.addGenConstrIndicator(b, True, x + y <= 2)",
                 "sense and rhs must be None when lhs is a TempConstr."});
    }
    // With empty_name only name has a default. An open side of the range needs an explicit None
    // for lower or upper.
    set_doc(b.method({"addRange", "self, expr, lower, upper, name", add_range_method}, empty_name.get()),
            {"addRange(expr, lower, upper, name='')", "Add a range constraint to the model.",
             "expr: a Var, LinExpr or PsdExpr\nlower: lower bound (None: open)\nupper: upper bound (None: open)\n"
             "name: the name",
             "m.addRange(x + y, 1, 5)"});
}

// The sense default is QVX.MAXINT as an int. set_objective_method compares the passed sense
// against QVX.MAXINT, which it re-reads at each call, and leaves ModelSense untouched on a match.
// So an omitted sense keeps the current one, provided the constant has not changed since binding.
void bind_objective(ClassBinder& b) {
    py::Ref sense = py::check(PyNumber_Long(qvx_constant("MAXINT").get()));
    py::Ref defaults = py::check(PyTuple_Pack(1, sense.get()));
    set_doc(b.method({"setObjective", "self, expr, sense", build::set_objective_method}, defaults.get()),
            {"setObjective(expr, sense=QVX.MAXINT)", "Set the objective function of the model.",
             "expr: a LinExpr, QuadExpr or PsdExpr\n"
             "sense: QVX.MINIMIZE or QVX.MAXIMIZE; left out, the current sense stays",
             "m.setObjective(x + 2 * y, QVX.MINIMIZE)"});
}

}  // namespace qvx

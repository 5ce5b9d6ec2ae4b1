// Model.setParam, Model.resetParams and Model.getParamInfo: the parameters of the model's own environment.
#include "model/model_members.hpp"

#include "env/params.hpp"
#include "classes/doc_text.hpp"
#include "base/strings.hpp"
#include "py/function.hpp"
#include "solver/call.hpp"

namespace qvx {

namespace {

py::Ref set_param(const py::Call& call) {
    // The name and value go unchanged to _setParam, which works on this model's own environment.
    _setParam(model_env(call[0]), call[1], call[2]);
    return none();
}

py::Ref reset_params(const py::Call& call) {
    // Only the model's own environment is reset.
    QVXresetparams(model_env(call[0]));
    return none();
}

py::Ref param_info(const py::Call& call) {
    // _matchParam resolves the requested name. When nothing matches, None is returned without
    // touching the model.
    ParamMatch match = _matchParam(call[1]);
    if (!match.name) return none();
    QVXenv* env = model_env(call[0]);
    py::Ref utf8 = str2chars(match.name.get());
    const char* name = PyBytes_AS_STRING(utf8.get());
    PyObject* type = match.type;
    // The parameter's type is compared by identity with int and float. Any other type is handled
    // as a string parameter.
    if (type == reinterpret_cast<PyObject*>(&PyLong_Type)) {
        int current, minimum, maximum, initial;
        solver::call(QVXgetintparaminfo(env, name, &current, &minimum, &maximum, &initial));
        // The result is (name, type, current, minimum, maximum, default) for an int parameter.
        return py::check(Py_BuildValue("(OOiiii)", match.name.get(), type, current, minimum, maximum, initial));
    }
    if (type == reinterpret_cast<PyObject*>(&PyFloat_Type)) {
        double current, minimum, maximum, initial;
        solver::call(QVXgetdblparaminfo(env, name, &current, &minimum, &maximum, &initial));
        return py::check(Py_BuildValue("(OOdddd)", match.name.get(), type, current, minimum, maximum, initial));
    }
    // The buffers start empty so they hold a terminated string even before the library writes to
    // them.
    char current[512] = "";
    char initial[512] = "";
    solver::call(QVXgetstrparaminfo(env, name, current, initial));
    // String parameters have no range, so minimum and maximum are empty strings. "N" takes over
    // the references released from chars2str, while "O" adds one to name and type.
    return py::check(Py_BuildValue("(OONssN)", match.name.get(), type, chars2str(current).release(), "", "",
                                   chars2str(initial).release()));
}

}  // namespace

void bind_parameters(ClassBinder& b) {
    set_doc(b.method({"setParam", "self, name, value", set_param}),
            {"setParam(paramname, paramvalue)", "Set the value of a parameter",
             "paramname: the name of the parameter.\nparamvalue: the new value.", "m.setParam(\"MaxTime\", 60)",
             "The name may hold the wildcards \"*\" and \"?\"; when it matches several parameters the value\n"
             "stays unchanged. The value \"default\" resets the parameter to its default."});
    set_doc(b.method({"resetParams", "self", reset_params}),
            {"resetParams()", "Reset all parameters to their default values", nullptr, "m.resetParams()"});
    // getParamInfo returns None when the name matches no parameter.
    set_doc(b.method({"getParamInfo", "self, name", param_info}),
            {"getParamInfo(paramname)",
             "You can call this method to obtain information about parameter.\n"
             "It returns the name, the type, the current value, the minimum, the maximum and the default.",
             "paramname: the name of the parameter; the wildcards \"*\" and \"?\" may be used.",
             "print(m.getParamInfo(\"MaxTime\"))"});
}

}  // namespace qvx

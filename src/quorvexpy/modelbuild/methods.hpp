// The building members of Model as the function objects call them; bound in member order by members.cpp.
#pragma once

#include "py/function.hpp"

namespace qvx::build {

py::Ref add_var_method(const py::Call& call);
py::Ref add_mvar_method(const py::Call& call);
py::Ref add_vars_method(const py::Call& call);
py::Ref add_psd_var_method(const py::Call& call);
py::Ref add_qconstr_method(const py::Call& call);
py::Ref add_constr_method(const py::Call& call);
py::Ref add_constrs_method(const py::Call& call);
py::Ref add_lconstr_method(const py::Call& call);
py::Ref add_mconstr_method(const py::Call& call);
py::Ref add_sos_method(const py::Call& call);
py::Ref add_indicator_method(const py::Call& call);
py::Ref add_range_method(const py::Call& call);
py::Ref set_objective_method(const py::Call& call);

}  // namespace qvx::build

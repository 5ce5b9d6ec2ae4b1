// The 25 classes of the module, each defined in its subsystem's folder, in the order start-up readies them. Declared
// with hidden visibility: a class whose file is missing from the build fails the link.
#pragma once

#include "classes/class_def.hpp"

#include <array>

namespace qvx {

#pragma GCC visibility push(hidden)
extern ClassDef quorvex_error_class;
extern ClassDef operand_class;
extern ClassDef tuplelist_class;
extern ClassDef tupledict_class;
extern ClassDef var_class;
extern ClassDef mvar_class;
extern ClassDef psdvar_class;
extern ClassDef constr_class;
extern ClassDef qconstr_class;
extern ClassDef mconstr_class;
extern ClassDef mqconstr_class;
extern ClassDef sos_class;
extern ClassDef genconstr_class;
extern ClassDef psdconstr_class;
extern ClassDef list_class;
extern ClassDef linexpr_class;
extern ClassDef quadexpr_class;
extern ClassDef mlinexpr_class;
extern ClassDef mquadexpr_class;
extern ClassDef psdexpr_class;
extern ClassDef tempconstr_class;
extern ClassDef column_class;
extern ClassDef env_class;
extern ClassDef paramclass_class;
extern ClassDef model_class;
#pragma GCC visibility pop

using ClassList = std::array<ClassDef*, 25>;
// In readiness order; also the order of binding members and module attributes.
const ClassList& all_classes();

}  // namespace qvx

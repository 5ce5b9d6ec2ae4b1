/*
 * Lists every module class definition once, in start-up's fixed order.
 */
#include "classes/classes.hpp"

#include "classes/error.hpp"

namespace qvx {

const ClassList& all_classes() {
    // Built on first call as a static of the function; the entries are addresses of the global
    // definitions, so the list never changes after that.
    static const ClassList classes = {
        &quorvex_error_class,
        &operand_class,
        &tuplelist_class,
        &tupledict_class,
        &var_class,
        &mvar_class,
        &psdvar_class,
        &constr_class,
        &qconstr_class,
        &mconstr_class,
        &mqconstr_class,
        &sos_class,
        &genconstr_class,
        &psdconstr_class,
        &list_class,
        &linexpr_class,
        &quadexpr_class,
        &mlinexpr_class,
        &mquadexpr_class,
        &psdexpr_class,
        &tempconstr_class,
        &column_class,
        &env_class,
        &paramclass_class,
        &model_class,
    };
    return classes;
}

}  // namespace qvx

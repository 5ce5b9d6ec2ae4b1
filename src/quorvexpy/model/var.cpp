/*
 * Defines the documented class record for quorvexpy.Var, passing operand_class's type as its third
 * argument.
 */
#include "module/classes.hpp"

namespace qvx {

ClassDef var_class{"quorvexpy.Var", Listing::documented, &operand_class.type};

}  // namespace qvx

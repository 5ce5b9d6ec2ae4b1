/*
 * Defines the documented class record for quorvexpy.MLinExpr, passing Operand's type.
 */
#include "module/classes.hpp"

namespace qvx {

ClassDef mlinexpr_class{"quorvexpy.MLinExpr", Listing::documented, &operand_class.type};

}  // namespace qvx

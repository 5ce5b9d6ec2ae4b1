/*
 * Defines the documented class record for quorvexpy.MQuadExpr, passing Operand's type.
 */
#include "module/classes.hpp"

namespace qvx {

ClassDef mquadexpr_class{"quorvexpy.MQuadExpr", Listing::documented, &operand_class.type};

}  // namespace qvx

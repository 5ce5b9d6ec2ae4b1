#include "module/classes.hpp"

namespace qvx {

ClassDef quadexpr_class{"quorvexpy.QuadExpr", Listing::documented, &operand_class.type};

}  // namespace qvx

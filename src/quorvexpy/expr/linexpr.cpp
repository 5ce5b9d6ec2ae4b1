#include "module/classes.hpp"

namespace qvx {

ClassDef linexpr_class{"quorvexpy.LinExpr", Listing::documented, &operand_class.type};

}  // namespace qvx

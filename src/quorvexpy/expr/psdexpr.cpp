#include "module/classes.hpp"

namespace qvx {

ClassDef psdexpr_class{"quorvexpy.PsdExpr", Listing::documented, nullptr};

}  // namespace qvx

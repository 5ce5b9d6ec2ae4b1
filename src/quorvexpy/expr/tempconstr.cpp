#include "module/classes.hpp"

namespace qvx {

ClassDef tempconstr_class{"quorvexpy.TempConstr", Listing::documented, nullptr};

}  // namespace qvx

/*
 * Defines the class record for quorvexpy.QConstr, listed as documented.
 */
#include "module/classes.hpp"

namespace qvx {

ClassDef qconstr_class{"quorvexpy.QConstr", Listing::documented, nullptr};

}  // namespace qvx

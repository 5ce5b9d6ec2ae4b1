/*
 * Defines the documented quorvexpy.GenConstr class from its name, listing and null base.
 */
#include "module/classes.hpp"

namespace qvx {

ClassDef genconstr_class{"quorvexpy.GenConstr", Listing::documented, nullptr};

}  // namespace qvx

/*
 * Defines the documented quorvexpy.Constr class from its name, listing and null base.
 */
#include "module/classes.hpp"

namespace qvx {

ClassDef constr_class{"quorvexpy.Constr", Listing::documented, nullptr};

}  // namespace qvx

/*
 * Defines the documented class record for quorvexpy.MConstr, with a null type argument.
 */
#include "module/classes.hpp"

namespace qvx {

ClassDef mconstr_class{"quorvexpy.MConstr", Listing::documented, nullptr};

}  // namespace qvx

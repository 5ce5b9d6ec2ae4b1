/*
 * Defines the class record for quorvexpy.PsdConstr, listed as documented.
 */
#include "module/classes.hpp"

namespace qvx {

ClassDef psdconstr_class{"quorvexpy.PsdConstr", Listing::documented, nullptr};

}  // namespace qvx

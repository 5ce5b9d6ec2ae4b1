/*
 * Defines the class record for quorvexpy.SOS, listed as documented.
 */
#include "module/classes.hpp"

namespace qvx {

ClassDef sos_class{"quorvexpy.SOS", Listing::documented, nullptr};

}  // namespace qvx

/*
 * Defines the documented class record for quorvexpy.MQConstr, with a null type argument.
 */
#include "module/classes.hpp"

namespace qvx {

ClassDef mqconstr_class{"quorvexpy.MQConstr", Listing::documented, nullptr};

}  // namespace qvx

#include "module/classes.hpp"

namespace qvx {

ClassDef mvar_class{"quorvexpy.MVar", Listing::documented, &operand_class.type};

}  // namespace qvx

#include "module/classes.hpp"

namespace qvx {

ClassDef operand_class{"quorvexpy.Operand", Listing::plain, nullptr};

}  // namespace qvx

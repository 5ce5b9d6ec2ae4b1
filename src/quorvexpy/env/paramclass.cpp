#include "module/classes.hpp"

namespace qvx {

ClassDef paramclass_class{"quorvexpy.ParamClass", Listing::plain, nullptr};

}  // namespace qvx

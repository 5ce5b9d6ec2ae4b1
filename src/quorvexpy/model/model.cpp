#include "module/classes.hpp"

namespace qvx {

ClassDef model_class{"quorvexpy.Model", Listing::documented, nullptr};

}  // namespace qvx

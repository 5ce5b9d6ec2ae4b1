#include "module/classes.hpp"

namespace qvx {

ClassDef psdvar_class{"quorvexpy.PsdVar", Listing::documented, nullptr};

}  // namespace qvx

#include "module/classes.hpp"

namespace qvx {

ClassDef column_class{"quorvexpy.Column", Listing::documented, nullptr};

}  // namespace qvx

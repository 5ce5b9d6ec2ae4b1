#include "module/classes.hpp"

namespace qvx {

ClassDef tuplelist_class{"quorvexpy.tuplelist", Listing::documented, &PyList_Type};

}  // namespace qvx

#include "module/classes.hpp"

namespace qvx {

ClassDef tupledict_class{"quorvexpy.tupledict", Listing::documented, &PyDict_Type};

}  // namespace qvx

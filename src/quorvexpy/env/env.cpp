#include "module/classes.hpp"

namespace qvx {

ClassDef env_class{"quorvexpy.Env", Listing::documented, nullptr};

}  // namespace qvx

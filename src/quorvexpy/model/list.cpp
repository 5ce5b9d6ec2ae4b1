/*
 * Defines quorvexpy.List, listed as plain, with a null base and nothing else given.
 */
#include "module/classes.hpp"

namespace qvx {

ClassDef list_class{"quorvexpy.List", Listing::plain, nullptr};

}  // namespace qvx

// Names as files write them. Model files and data files about a model (.sol, .mst, .bas) rename a name
// their format cannot hold by one rule, so a data file names each column as the model file does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvx {

// Names a writer can put into a file: a name the format cannot hold (empty, too long, with characters it
// would misread, a repeat) is replaced by prefix + index, made unique.
std::vector<std::string> writableNames(const std::vector<std::string>& names, std::size_t count, const char* prefix,
                                       bool (*holds)(std::string_view));

// A name an MPS file holds as one field: no blanks or control characters, nothing a reader takes for a
// marker or a comment.
bool mpsHolds(std::string_view name);

// A name a data file holds as the first word of a line: the MPS rule, and no "#", which starts a comment
// there.
bool dataFileHolds(std::string_view name);

}  // namespace qvx

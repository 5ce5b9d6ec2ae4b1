// The library's version: QVXversion reports it and every solve log starts with it.
#pragma once

namespace qvx {

constexpr int kVersionMajor = 7;
constexpr int kVersionMinor = 2;
constexpr int kVersionTechnical = 0;

}  // namespace qvx

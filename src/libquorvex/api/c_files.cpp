// Files: models through the file formats, data files of a model through the data layer.
#include "api/entry.hpp"
#include "data/data_files.hpp"

using namespace qvx;
using namespace qvx::api;

namespace {

[[noreturn]] void unsupported(const char* path) {
  throw Error(QVX_FORMAT_ERROR, std::string("Unsupported file type: '") + path + "'");
}

}  // namespace

extern "C" {

int QVXread(QVXmodel* model, const char* filename) {
  return withModel(model, Access::Write, [&](QVXmodel& m) {
    requireOut(filename);
    switch (data::kindOf(filename)) {
      case data::FileKind::Solution:
      case data::FileKind::Start: data::readStart(m.store, filename); break;
      case data::FileKind::Basis: data::readBasis(m.store, filename); break;
      case data::FileKind::Params: m.env.env.readParams(filename); break;
      case data::FileKind::Other: unsupported(filename);
    }
  });
}

int QVXwrite(QVXmodel* model, const char* filename) {
  return withModel(model, Access::Read, [&](QVXmodel& m) {
    requireOut(filename);
    switch (data::kindOf(filename)) {
      case data::FileKind::Solution: data::writeSolution(m.store, filename); break;
      case data::FileKind::Start: data::writeStart(m.store, filename); break;
      case data::FileKind::Basis: data::writeBasis(m.store, filename); break;
      case data::FileKind::Params: m.env.env.params().write(filename); break;
      case data::FileKind::Other: unsupported(filename);
    }
  });
}

}  // extern "C"

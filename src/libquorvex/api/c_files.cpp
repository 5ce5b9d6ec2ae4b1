// Files: models through the file formats, data files of a model through the data layer.
#include "api/entry.hpp"
#include "api/new_model.hpp"
#include "data/data_files.hpp"
#include "data/param_file.hpp"
#include "io/model_files.hpp"
#include "io/system_calls.hpp"

using namespace qvx;
using namespace qvx::api;

namespace {

[[noreturn]] void unsupported(const char* path) {
  // Reading into a model never changes its structure: a model file is read as a new model, not into one.
  if (io::isModelFile(path))
    throw Error(QVX_FORMAT_ERROR, std::string("'") + path +
                                      "' is a model file: only data files (.sol, .mst, .bas, .prm) are read into a "
                                      "model; a model file is read as a new model");
  throw Error(QVX_FORMAT_ERROR, std::string("Unsupported file type: '") + path + "'");
}

// The model of a model file; a failure goes to env's log.
Model readModel(QVXenv* env, const char* filename) {
  try {
    return Model::fromProblem(io::readModelFile(filename));
  } catch (const Error& e) {
    logError(*EnvLease(env, Access::Read), e);
    throw;
  }
}

std::string counted(std::size_t n, const char* noun) { return std::to_string(n) + " " + noun + (n == 1 ? "" : "s"); }

// A file written for another model applies nothing, and says so rather than pass in silence.
void logStartRead(Env& env, const char* filename, const data::StartRead& read) {
  env.line(std::string(filename) + ": " + counted(read.applied, "start value") + " applied, " +
           counted(read.unknown, "name") + " not found");
}

}  // namespace

extern "C" {

// The file is read without the environment's lease, which would hold other threads' calls to the environment for as
// long as the file takes: for ever, on a pipe whose writer waits for one of them.
int QVXreadmodel(QVXenv* env, const char* filename, QVXmodel** modelP) {
  return guarded([&] {
    requireOut(modelP);
    *modelP = nullptr;
    requireOut(filename);
    {
      EnvLease before(env, Access::Read);
      logFailure(*before, [&] { startedEnv(before); });
    }
    Model content = readModel(env, filename);
    EnvLease lease(env, Access::Read);
    publishModel(startedEnv(lease), std::move(content), modelP);
  });
}

int QVXread(QVXmodel* model, const char* filename) {
  return withModelLogged(model, Access::Write, [&](QVXmodel& m) {
    requireOut(filename);
    switch (data::kindOf(filename)) {
      case data::FileKind::Solution:
      case data::FileKind::Start: logStartRead(m.env.env, filename, data::readStart(m.store, filename)); break;
      case data::FileKind::Basis: data::readBasis(m.store, filename); break;
      case data::FileKind::Params: m.env.env.setParams(data::readParams(m.env.env.params(), filename)); break;
      case data::FileKind::Other: unsupported(filename);
    }
  });
}

int QVXwrite(QVXmodel* model, const char* filename) {
  return withModelLogged(model, Access::Read, [&](QVXmodel& m) {
    requireOut(filename);
    switch (data::kindOf(filename)) {
      case data::FileKind::Solution: data::writeSolution(m.store, filename); break;
      case data::FileKind::Start: data::writeStart(m.store, filename); break;
      case data::FileKind::Basis: data::writeBasis(m.store, filename); break;
      case data::FileKind::Params: data::writeParams(m.env.env.params(), filename); break;
      case data::FileKind::Other:
        if (!io::isModelFile(filename)) unsupported(filename);
        if (const std::string note = io::writeModelFile(m.store.toProblem(), filename); !note.empty())
          m.env.env.line(std::string(filename) + ": " + note);
        break;
    }
  });
}

int QVXsetsignalcheck(int (*check)(void*), void* usrdata) {
  return guarded([&] { io::setSignalCheck(check, usrdata); });
}

}  // extern "C"

// Environments and parameters.
#include <algorithm>
#include <cstring>
#include <memory>

#include "api/entry.hpp"
#include "data/param_file.hpp"
#include "engine/shared/highs_release.hpp"

using namespace qvx;
using namespace qvx::api;

namespace {

int makeEnv(QVXenv** envP, const char* logfile, bool start) {
  // The out pointer is cleared first, so every failure path leaves *envP null.
  return guarded([&] {
    requireOut(envP);
    *envP = nullptr;
    // A release problem is reported as QVX_DLL_ERROR before anything is allocated.
    if (const char* problem = engine::highsReleaseProblem()) throw Error(QVX_DLL_ERROR, problem);
    auto env = std::make_unique<QVXenv>();
    // LogFile is set before start, so a started environment already has it.
    if (logfile) env->env.setStr("LogFile", logfile);
    if (start) env->env.start();
    // Registration comes before release. If addEnv throws, the unique_ptr still frees the
    // environment, and the caller never receives a pointer that was not registered.
    addEnv(env.get());
    *envP = env.release();
  });
}

void copyText(char* out, const std::string& text) {
  requireOut(out);
  // At most QVX_MAX_STRLEN - 1 characters are kept, so with the terminator the output never needs
  // more than QVX_MAX_STRLEN bytes. A longer text is cut short.
  std::size_t n = std::min<std::size_t>(text.size(), QVX_MAX_STRLEN - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// For optional outputs: a null pointer means the caller does not want that value.
template <class T>
void setIf(T* out, T value) {
  if (out) *out = value;
}

}  // namespace

extern "C" {

// An empty environment is registered but not started; QVXloadenv also starts it.
int QVXemptyenv(QVXenv** envP) { return makeEnv(envP, nullptr, false); }

int QVXloadenv(QVXenv** envP, const char* logfilename) { return makeEnv(envP, logfilename, true); }

int QVXstartenv(QVXenv* env) {
  return withEnv(env, Access::Write, [&](Env& e) { e.start(); });
}

int QVXfreeenv(QVXenv* env) {
  return guarded([&] {
    // Only a registered environment is deleted. An unknown or already freed pointer returns
    // QVX_INVALID_ARGUMENT and nothing is deleted.
    if (!removeEnv(env)) throw Error(QVX_INVALID_ARGUMENT, "Not a standalone environment that is live");
    delete env;
  });
}

int QVXmsg(QVXenv* env, const char* message) {
  // A null message is logged as an empty line.
  return withEnv(env, Access::Read, [&](Env& e) { e.line(message ? message : ""); });
}

int QVXsetintparam(QVXenv* env, const char* name, int value) {
  return withEnv(env, Access::Write, [&](Env& e) { e.params().setInt(name, value); });
}

int QVXsetdblparam(QVXenv* env, const char* name, double value) {
  return withEnv(env, Access::Write, [&](Env& e) { e.params().setDbl(name, value); });
}

int QVXsetstrparam(QVXenv* env, const char* name, const char* value) {
  // String parameters go through Env::setStr, not params(), the same route makeEnv uses for
  // LogFile.
  return withEnv(env, Access::Write, [&](Env& e) { e.setStr(name, value); });
}

int QVXgetintparam(QVXenv* env, const char* name, int* value) {
  return withEnv(env, Access::Read, [&](Env& e) {
    requireOut(value);
    *value = e.params().getInt(name);
  });
}

int QVXgetdblparam(QVXenv* env, const char* name, double* value) {
  return withEnv(env, Access::Read, [&](Env& e) {
    requireOut(value);
    *value = e.params().getDbl(name);
  });
}

int QVXgetstrparam(QVXenv* env, const char* name, char* value) {
  return withEnv(env, Access::Read, [&](Env& e) { copyText(value, e.params().getStr(name)); });
}

int QVXgetintparaminfo(QVXenv* env, const char* name, int* cur, int* min, int* max, int* def) {
  return withEnv(env, Access::Read, [&](Env& e) {
    // The name must be an int parameter. Otherwise the lookup fails with QVX_PARAM_GET_ERROR.
    const ParamDef& p = e.params().lookup(name, ParamType::Int, QVX_PARAM_GET_ERROR);
    setIf(cur, e.params().intValue(p));
    // The limits and default are kept as doubles and cast to int here.
    setIf(min, static_cast<int>(p.min));
    setIf(max, static_cast<int>(p.max));
    setIf(def, static_cast<int>(p.def));
  });
}

int QVXgetdblparaminfo(QVXenv* env, const char* name, double* cur, double* min, double* max, double* def) {
  return withEnv(env, Access::Read, [&](Env& e) {
    const ParamDef& p = e.params().lookup(name, ParamType::Dbl, QVX_PARAM_GET_ERROR);
    setIf(cur, e.params().dblValue(p));
    setIf(min, p.min);
    setIf(max, p.max);
    setIf(def, p.def);
  });
}

int QVXgetstrparaminfo(QVXenv* env, const char* name, char* cur, char* def) {
  return withEnv(env, Access::Read, [&](Env& e) {
    std::string value = e.params().getStr(name);
    if (cur) copyText(cur, value);
    // The default of a string parameter is always reported as the empty string.
    if (def) copyText(def, "");
  });
}

int QVXreadparams(QVXenv* env, const char* filename) {
  return withEnv(env, Access::Write, [&](Env& e) {
    // A null filename returns QVX_INVALID_ARGUMENT before any file is touched.
    requireOut(filename);
    // The file's values are read into a new set and installed only once the read has returned. A
    // read that throws leaves the parameters unchanged.
    e.setParams(data::readParams(e.params(), filename));
  });
}

int QVXwriteparams(QVXenv* env, const char* filename) {
  return withEnv(env, Access::Read, [&](Env& e) {
    requireOut(filename);
    data::writeParams(e.params(), filename);
  });
}

int QVXresetparams(QVXenv* env) {
  return withEnv(env, Access::Write, [&](Env& e) { e.resetParams(); });
}

}  // extern "C"

// A callback that does nothing must leave the search as strong as Cbc makes it: cut generators, heuristics and
// reliability branching stay on, so the tree stays of the size a callback-free Cbc needs.
#include <string>

#include "engine_fixture.hpp"
#include "io/model_files.hpp"

namespace qvx::testing {
namespace {

int noOp(QVXmodel*, void*, int, void*) { return 0; }

long long explored(const Solved& r) {
  const std::string log = r.log.all();
  const auto at = log.find("Explored ");
  return at == std::string::npos ? -1 : std::stoll(log.substr(at + 9));
}

// Without Cbc's strategy (reliability branching above all) a no-op callback took bell5 through 107,001 nodes.
TEST(CallbackSearch, NoOpCallbackKeepsCbcsStrategy) {
  engine::UserCallback callback;
  callback.fn = noOp;
  const Problem p = io::readModelFile(std::string(QVX_TESTDATA_DIR) + "/miplib3/bell5.mps.gz");
  Solved r;
  r.code = engine::optimize(p, {}, Params(), r.log, r.sol, callback);
  ASSERT_EQ(r.sol.status, QVX_OPTIMAL) << r.log.all();
  EXPECT_NEAR(r.sol.objVal, 8966406.49152, 1e-2);
  EXPECT_GE(explored(r), 0) << r.log.all();
  EXPECT_LT(explored(r), 50000) << r.log.all();
}

}  // namespace
}  // namespace qvx::testing

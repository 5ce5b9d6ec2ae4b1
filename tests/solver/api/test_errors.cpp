// Every return code has its own explanation; anything else gets a generic one, never NULL.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <set>
#include <string>
#include <thread>

#include "quorvex.h"

namespace {

// Sixty return codes, checked below to have sixty distinct explanations, so listing a code twice
// or two codes sharing a value makes the set smaller than this table.
const int kAllCodes[] = {
    QVX_OKAY, QVX_ERROR, QVX_NOMEMORY, QVX_INVALID_ARGUMENT, QVX_HOME_ENV_NOT_FOUND, QVX_DLL_ERROR,
    QVX_IO_ERROR, QVX_FILE_READ_ERROR, QVX_FILE_WRITE_ERROR, QVX_DIRECTORY_ERROR, QVX_FORMAT_ERROR,
    QVX_VERSION_ERROR, QVX_REMOTE_INVALID_TOKEN, QVX_REMOTE_CONNECTION_ERROR, QVX_MODEL_INPUT_ERROR,
    QVX_MODEL_EMPTY, QVX_MODEL_INVALID_ROW_IDX, QVX_MODEL_INVALID_COL_IDX, QVX_MODEL_INVALID_ROW_NAME,
    QVX_MODEL_INVALID_COL_NAME, QVX_MODEL_INVALID_SYM_MAT_IDX, QVX_MODEL_INVALID_SYM_MAT_ROW_IDX,
    QVX_MODEL_INVALID_SYM_MAT_COL_IDX, QVX_MODEL_INVALID_STR_ATTR, QVX_MODEL_INVALID_INT_ATTR,
    QVX_MODEL_INVALID_REAL_ATTR, QVX_MODEL_INVALID_REAL_ATTR_SYM_MAT, QVX_MODEL_INVALID_CHAR_ATTR,
    QVX_MODEL_INVALID_MAT_ATTR, QVX_MODEL_INVALID_ATTR_NAME, QVX_MODEL_INVALID_SOS_TYPE,
    QVX_MODEL_INVALID_SOS_IDX, QVX_MODEL_INVALID_INDICATOR_COL_IDX, QVX_MODEL_INVALID_INDICATOR_ROW_IDX,
    QVX_MODEL_INVALID_INT_RELAX, QVX_DATA_NOT_AVAILABLE, QVX_NO_SOLN, QVX_NO_RAY, QVX_NO_STATISTICS,
    QVX_INVALID_BASIS_STATUS, QVX_IIS_NO_SOLN, QVX_IIS_FEASIBLE, QVX_INVALID_SOL_IDX, QVX_PARAM_SET_ERROR,
    QVX_PARAM_GET_ERROR, QVX_CB_INVALID_WHERE, QVX_CB_INVALID_WHAT, QVX_CB_INVALID_SUBMISSION,
    QVX_ABORT_ITERATION_LIMIT, QVX_ABORT_TIME_LIMIT, QVX_ABORT_INTERRUPTED, QVX_ABORT_NODE_LIMIT,
    QVX_ABORT_STALLING_NODE_LIMIT, QVX_ABORT_SOLUTION_LIMIT, QVX_ABORT_INVALID_METHOD,
    QVX_ABORT_SOLVER_NOT_AVAILABLE, QVX_SIMPLEX_NUMERIC, QVX_INTERIOR_NUMERIC, QVX_IIS_NUMERIC,
    QVX_CE_VALIDATE_FAILED,
};

TEST(Errors, EveryCodeHasItsOwnExplanation) {
  // 12345 serves as a code outside the table; its text is the generic one that no listed code may
  // share.
  const std::string generic = QVXexplainerror(12345);
  std::set<std::string> seen;
  for (int code : kAllCodes) {
    const char* text = QVXexplainerror(code);
    ASSERT_NE(text, nullptr) << code;
    EXPECT_NE(std::string(text), generic) << code;
    EXPECT_FALSE(std::string(text).empty()) << code;
    // std::set::insert reports false in .second when the same text was already seen, so two codes
    // sharing an explanation fail here.
    EXPECT_TRUE(seen.insert(text).second) << "shared explanation for " << code << ": " << text;
  }
  // Sixty is the length of kAllCodes, so any repeated text also fails this count.
  EXPECT_EQ(seen.size(), 60u);
}

TEST(Errors, AnyOtherCodeGetsTheGenericTextAndTheTextIsStable) {
  // Values expected to lie outside the table, including both ends of int; each must get the
  // generic text rather than NULL.
  for (int code : {1, -4, -2026, -9999, INT_MIN, INT_MAX}) {
    const char* text = QVXexplainerror(code);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, QVXexplainerror(12345));
  }
  // EXPECT_EQ on two const char* compares addresses, so asking twice for the same code must return
  // the same pointer.
  EXPECT_EQ(QVXexplainerror(QVX_NO_SOLN), QVXexplainerror(QVX_NO_SOLN));
}

// A failed call's detail follows the code's explanation on its own thread until that thread's next call, whatever
// other threads do meanwhile, and a call that succeeds leaves none behind.
TEST(Errors, TheDetailOfAFailureBelongsToItsThreadUntilItsNextCall) {
  QVXenv* env = nullptr;
  QVXmodel* m = nullptr;
  ASSERT_EQ(QVXloadenv(&env, ""), 0);
  ASSERT_EQ(QVXsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(QVXnewmodel(env, &m, "details", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(QVXaddvar(m, 0, nullptr, nullptr, 0.0, 0.0, 1.0, 'C', "x"), 0);
  // Taken before any failure, so it is the bare explanation without a detail.
  const std::string plain = QVXexplainerror(QVX_MODEL_INPUT_ERROR);
  const int first = 0;
  auto fail = [&] {
    const double infinite = INFINITY;
    // An infinite lower bound on the only variable, index 0, is refused with QVX_MODEL_INPUT_ERROR
    // and leaves a detail on the calling thread.
    EXPECT_EQ(QVXsetdblattrlist(m, "LB", 1, &first, &infinite), QVX_MODEL_INPUT_ERROR);
  };
  auto succeed = [&] {
    int count = 0;
    // A call that succeeds clears the calling thread's detail.
    EXPECT_EQ(QVXgetintattr(m, "NumVars", &count), 0);
  };
  auto detailed = [&] {
    const std::string text = QVXexplainerror(QVX_MODEL_INPUT_ERROR);
    // True only when the text differs from the plain explanation and carries the wording of the
    // refusal.
    return text != plain && text.find("Lower bound inf is refused") != std::string::npos;
  };

  fail();
  EXPECT_TRUE(detailed());
  std::thread([&] {
    // A new thread starts with no detail even though the main thread holds one.
    EXPECT_FALSE(detailed());
    fail();
    EXPECT_TRUE(detailed());
    succeed();
    EXPECT_FALSE(detailed());
  }).join();
  // The other thread's failure and success left the main thread's own detail from its first fail()
  // in place.
  EXPECT_TRUE(detailed());
  succeed();
  EXPECT_FALSE(detailed());

  // A thread that ends keeping its detail changes nothing for the others.
  std::thread(fail).join();
  // The main thread cleared its detail with succeed(), and the ended thread's detail does not
  // reach it.
  EXPECT_FALSE(detailed());
  fail();
  succeed();
  EXPECT_FALSE(detailed());

  QVXfreemodel(m);
  QVXfreeenv(env);
}

TEST(Errors, Version) {
  int major = 0, minor = 0, technical = -1;
  // technical starts at -1 so that the 0 checked below must have been written by the call.
  EXPECT_EQ(QVXversion(&major, &minor, &technical), 0);
  EXPECT_EQ(major, 7);
  EXPECT_EQ(minor, 2);
  EXPECT_EQ(technical, 0);
  // A null output pointer is refused with QVX_INVALID_ARGUMENT.
  EXPECT_EQ(QVXversion(nullptr, &minor, &technical), QVX_INVALID_ARGUMENT);
}

}  // namespace

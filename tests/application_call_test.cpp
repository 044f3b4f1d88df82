// The guard every backend puts around a call into an application: asked
// before the call, charged after it on the backend's clock, whatever path
// leaves the call. A step clock stands in for the backend's.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "access/application_call.h"
#include "access/unanswering.h"

namespace hitname {
namespace {

std::int64_t now = 0;
std::int64_t stepClock() { return now; }

// A guard into `pid` (nothing: an unknown application) that lives
// `microseconds`, around a call failing with `failure` unless that is
// kSuccess; whether the call was made.
bool call(std::optional<Pid> pid, std::int64_t microseconds, Code failure = kSuccess) {
  ApplicationCall charged(pid, stepClock);
  now += microseconds;
  if (!charged.allowed()) return false;
  if (failure != kSuccess) charged.failedWith(failure);
  return true;
}

class Guard : public testing::Test {
 protected:
  void SetUp() override { clearUnanswering(); }
  void TearDown() override { clearUnanswering(); }
};

TEST_F(Guard, ChargesEachCallUntilTheApplicationsBudget) {
  // 0.45 s a call: the fifth crosses 2 s and still ends; the sixth is not
  // made, and another application is still asked.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(call(7, 450'000)) << i;
  EXPECT_TRUE(isUnanswering(7));
  EXPECT_FALSE(call(7, 450'000));
  EXPECT_TRUE(call(8, 1'000));
  EXPECT_FALSE(isUnanswering(8));
}

TEST_F(Guard, AnUnknownApplicationCountsAgainstTheRequestOnly) {
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(call(std::nullopt, 1'000'000));
  EXPECT_FALSE(isRequestOutOfTime());
  EXPECT_FALSE(isUnanswering(7));
  EXPECT_TRUE(call(std::nullopt, 1'000'000));
  EXPECT_TRUE(isRequestOutOfTime());
  EXPECT_FALSE(call(std::nullopt, 1));
  EXPECT_FALSE(call(7, 1));  // the request is out of time for everyone
}

TEST_F(Guard, ATimeoutIsAFailureAfterMostOfTheTimeout) {
  struct Case {
    const char* what;
    std::int64_t waited;
    Code failure;
    bool unanswering;
  };
  const Case cases[] = {
      {"waited out the timeout", 500'000, kErrorCannotComplete, true},
      {"waited most of it", 400'000, kErrorCannotComplete, true},
      {"refused at once", 1'000, kErrorCannotComplete, false},
      {"another failure, slowly", 500'000, kErrorFailure, false},
  };
  for (const Case& c : cases) {
    clearUnanswering();
    EXPECT_TRUE(call(7, c.waited, c.failure)) << c.what;
    EXPECT_EQ(isUnanswering(7), c.unanswering) << c.what;
  }
}

TEST_F(Guard, ACallNotMadeIsNotCharged) {
  noteUnanswering(7);
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(call(7, 1'000'000));
  // Refused calls charged nothing to the request either.
  EXPECT_FALSE(isRequestOutOfTime());
}

TEST_F(Guard, AnExceptionLeavingTheCallStillCharges) {
  try {
    ApplicationCall charged(7, stepClock);
    now += kApplicationBudgetMicroseconds;
    throw 1;
  } catch (int) {
  }
  EXPECT_TRUE(isUnanswering(7));
}

// Calls into several applications that wait at once: each is charged its
// own longest call, the request the wait's length once (not the sum).
TEST_F(Guard, AWaitOnSeveralChargesEachItsOwnAndTheRequestOnce) {
  const ApplicationWaited first[] = {{7, 1'500'000}, {8, 100}, {9, 1'000, true}, {std::nullopt, 1'500'000}};
  chargeWait(first, 2'000'000);
  EXPECT_FALSE(mayCall(9));  // ran into its timeout
  EXPECT_TRUE(mayCall(7));
  EXPECT_TRUE(mayCall(std::nullopt));
  // 7 crosses its 2 s; the request, charged 2 s and 1 s for the two
  // waits (its applications' calls add up to 4.5 s), is still within its
  // 4 s until the next 1 s wait.
  const ApplicationWaited second[] = {{7, 500'000}, {8, 1'000'000}};
  chargeWait(second, 1'000'000);
  EXPECT_FALSE(mayCall(7));
  EXPECT_TRUE(mayCall(8));
  EXPECT_FALSE(isRequestOutOfTime());
  chargeWait(second, 1'000'000);
  EXPECT_TRUE(isRequestOutOfTime());
  EXPECT_FALSE(mayCall(8));
  EXPECT_FALSE(mayCall(std::nullopt));
}

}  // namespace
}  // namespace hitname

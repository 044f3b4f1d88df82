// The helper as its parent sees it: hitname-replay over pipes, request
// lines in, reply lines out, and both ways to end it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "service/termination.h"
#include "support/child_process.h"

namespace hitname {
namespace {

using namespace std::string_literals;
using child::ChildProcess;

ChildProcess startHelper(std::string_view desktop) {
  return child::startProcess({HITNAME_REPLAY, child::writeTempFile("desktop.json", desktop)});
}

const std::string kUntrusted = R"({"trusted": false})";

std::string nullReply(std::string_view id) { return R"({"id":)" + std::string(id) + R"(,"target":null})" "\n"; }

void expectCleanExit(ChildProcess& helper) {
  const auto status = child::waitForExit(helper);
  EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << child::describeStatus(status);
  EXPECT_EQ(child::readErrors(helper), "");
}

struct Conversation {
  const char* name;
  std::string input;
  std::string output;
};

class Conversations : public ::testing::TestWithParam<Conversation> {};

TEST_P(Conversations, AnswerEveryWellFormedLineInOrder) {
  ChildProcess helper = startHelper(kUntrusted);
  ASSERT_TRUE(child::writeInput(helper, GetParam().input));
  child::closeInput(helper);
  EXPECT_EQ(child::readRestOfOutput(helper), GetParam().output);
  expectCleanExit(helper);
}

INSTANTIATE_TEST_SUITE_P(
    Service, Conversations,
    ::testing::Values(
        Conversation{"nothing", "", ""},
        Conversation{"mixed",
                     "17 512.5 300 612\n"
                     "\n"
                     " 17 512.5 300 612\n"
                     "-5 1 2 3 \n"
                     "9223372036854775808 1 2 3\n"
                     "-9223372036854775808 1 2 3\n"
                     "+007 .5 5. 0\r\n"
                     "1 1 2 2147483648\n"
                     "8 inf nan -2147483648 88,,93,x,+5 99\n"
                     "17 512.5 300\t612\n"
                     "9 0x1p4 1e999 3",
                     nullReply("17") + nullReply("-5") + nullReply("-9223372036854775808") +
                         nullReply("7") + nullReply("8") + nullReply("9")},
        Conversation{"lastLineEndingInCarriageReturn", "1 2 3 4\r", nullReply("1")},
        Conversation{"onlyDroppedLines", "\n\n \n1 1,5 2 3\n1 5.0.1 2 3\n", ""},
        Conversation{"badBytesAndNul", "1\xff 2 3 4\n2 5\0 3 4\n3 1 2 3\n"s, nullReply("3")},
        Conversation{"joinedSpace", "4 1 2 3 \xCC\x81\n5 1 2 \xCC\x81 3\n6 1 2 3 \xCC\x81\n", ""},
        Conversation{"longLine", std::string(1 << 20, '7') + "\n" + "1 2 3 4\n", nullReply("1")}),
    [](const auto& info) { return std::string(info.param.name); });

// Many lines, read back while they are still being written, so that both
// pipes fill up and drain many times over.
TEST(Service, KeepsOrderOverManyLines) {
  constexpr int kLines = 30000;
  ChildProcess helper = startHelper(kUntrusted);
  std::string expected;
  std::string input;
  for (int id = 0; id < kLines; ++id) {
    if (id % 3 == 2) {
      input += std::to_string(id) + " x 2 3\n";  // dropped
    } else {
      input += std::to_string(id) + " 10.5 20 99 " + std::to_string(id % 7) + ",1\n";
      expected += nullReply(std::to_string(id));
    }
  }
  std::thread writer([&] {
    EXPECT_TRUE(child::writeInput(helper, input));
    child::closeInput(helper);
  });
  const std::string output = child::readRestOfOutput(helper, 30000);
  writer.join();
  EXPECT_EQ(output, expected);
  expectCleanExit(helper);
}

// SIGTERM while the helper waits for its next line, input still open.
class Terminate : public ::testing::TestWithParam<int> {};

TEST_P(Terminate, EndsWithStatusZeroWithoutMoreInput) {
  ChildProcess helper = startHelper(kUntrusted);
  ASSERT_TRUE(child::writeInput(helper, "1 2 3 4\n"));
  ASSERT_EQ(child::readLine(helper), R"({"id":1,"target":null})");  // armed and idle now
  for (int i = 0; i < GetParam(); ++i) ::kill(helper.pid, SIGTERM);
  expectCleanExit(helper);
  EXPECT_EQ(child::readRestOfOutput(helper), "");
}

INSTANTIATE_TEST_SUITE_P(Service, Terminate, ::testing::Values(1, 5, 50),
                         [](const auto& info) { return std::to_string(info.param) + "Signals"; });

// Both roads at once: whichever comes first ends the process, with 0.
TEST(Service, SigtermAtEndOfInputEndsWithZero) {
  for (int round = 0; round < 20; ++round) {
    ChildProcess helper = startHelper(kUntrusted);
    ASSERT_TRUE(child::writeInput(helper, "1 2 3 4\n"));
    ASSERT_TRUE(child::readLine(helper));
    child::closeInput(helper);
    ::kill(helper.pid, SIGTERM);
    expectCleanExit(helper);
  }
}

// A parent that stopped reading replies: writes fail with EPIPE instead of
// a SIGPIPE ending the helper before its sweep; it serves on until input
// ends and leaves with 0.
TEST(Service, SurvivesAClosedStandardOutput) {
  ChildProcess helper = startHelper(kUntrusted);
  child::closeOutput(helper);
  std::string input;
  for (int id = 0; id < 1000; ++id) input += std::to_string(id) + " 1 2 3\n";
  ASSERT_TRUE(child::writeInput(helper, input));
  child::closeInput(helper);
  expectCleanExit(helper);
}

// A SIGTERM that arrives once the signal is blocked but before the watcher
// thread waits stays pending and still takes the SIGTERM road.
TEST(TerminationDeathTest, KeepsASigtermThatArrivesWhileArming) {
  EXPECT_EXIT(
      {
        blockTermination();
        ::kill(::getpid(), SIGTERM);
        watchTermination();
        ::sleep(5);
        ::_exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace hitname

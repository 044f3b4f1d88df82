// Hostile standard input for hitname-replay, run as a child over pipes:
// 100 MB lines, NUL bytes, invalid UTF-8, millions of fields, and lines
// that arrive one byte at a time. Every case has a defined outcome (the
// replies of the well-formed lines, nothing for the rest), the helper
// keeps serving afterwards and ends with status 0 and nothing on standard
// error, and its peak memory stays below 64 MB whatever the lines' length
// (a line is kept to its first kLineKept bytes).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

#if defined(__SANITIZE_ADDRESS__)
#define HITNAME_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HITNAME_UNDER_ASAN 1
#endif
#endif

namespace hitname {
namespace {

using namespace std::string_literals;
using child::ChildProcess;

constexpr std::size_t kMB = 1000 * 1000;
constexpr int kSlowMs = 300000;  // a 100 MB line under a sanitizer takes a while
const std::string kProbe = "424242 1 2 3\n";
constexpr std::size_t kPeakBound = 64 * kMB;

ChildProcess startHelper() {
  return child::startProcess({HITNAME_REPLAY, child::writeTempFile("desktop.json", R"({"trusted": false})")});
}

std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) out.append(unit);
  return out;
}

#if defined(__linux__)
// Peak resident memory of a running process, in bytes (VmHWM). wait4's
// ru_maxrss would count the test process's own high-water mark, which a
// posix_spawn child inherits through exec on Linux.
std::optional<std::size_t> livePeakMemory(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return std::nullopt;
}
#endif

void expectCleanExit(ChildProcess& helper) {
  const auto status = child::waitForExit(helper, kSlowMs);
  EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << child::describeStatus(status);
  EXPECT_EQ(child::readErrors(helper), "");
}

struct Input {
  const char* name;
  std::function<std::string()> bytes;
  std::vector<std::string> ids;  // the ids answered, in order
  std::size_t longestLine;
};

void PrintTo(const Input& input, std::ostream* out) { *out << input.name; }

class HostileInput : public ::testing::TestWithParam<Input> {};

TEST_P(HostileInput, DefinedOutcomeBoundedMemory) {
  const Input& input = GetParam();
  ChildProcess helper = startHelper();
  {
    const std::string bytes = input.bytes();
    ASSERT_TRUE(child::writeInput(helper, bytes));
  }
  // A request after the hostile lines shows that the helper still serves
  // and marks where their replies end.
  ASSERT_TRUE(child::writeInput(helper, kProbe));
  std::vector<std::string> replies;
  for (;;) {
    const auto line = child::readLine(helper, kSlowMs);
    ASSERT_TRUE(line) << "no reply to the request after the input";
    if (*line == R"({"id":424242,"target":null})") break;
    replies.push_back(*line);
  }
  std::vector<std::string> expected;
  for (const auto& id : input.ids) expected.push_back(R"({"id":)" + id + R"(,"target":null})");
  EXPECT_EQ(replies, expected);

#if defined(__linux__)
  const std::optional<std::size_t> measured = livePeakMemory(helper.pid);
#endif
  child::closeInput(helper);
  EXPECT_EQ(child::readRestOfOutput(helper, kSlowMs), "");
  expectCleanExit(helper);
#if !defined(__linux__)
  // macOS has no /proc: the high-water mark of the reaped child (ru_maxrss).
  std::optional<std::size_t> measured;
  if (helper.peakMemoryBytes) measured = static_cast<std::size_t>(*helper.peakMemoryBytes);
#endif

  ASSERT_TRUE(measured);
  const std::size_t peak = *measured;
#ifndef HITNAME_UNDER_ASAN  // the sanitizer's shadow and quarantine would be measured too
  EXPECT_LT(peak, kPeakBound) << "peak memory " << peak / kMB << " MB, longest line " << input.longestLine / kMB << " MB";
#endif
  RecordProperty("peak_memory_mb", static_cast<int>(peak / kMB));
}

INSTANTIATE_TEST_SUITE_P(
    Stdin, HostileInput,
    ::testing::Values(
        Input{"asciiLine100MB", [] { return "7 1 2 3 4 " + std::string(100 * kMB, 'x') + "\n"; }, {"7"}, 100 * kMB},
        Input{"invalidUtf8Line100MB", [] { return std::string(100 * kMB, '\xff') + "\n"; }, {}, 100 * kMB},
        Input{"nonAsciiLine20MB", [] { return "8 1 2 3 " + repeat("\xC3\xA9", 10 * kMB) + "\n"; }, {"8"}, 20 * kMB},
        Input{"longFieldsFirst",
              [] { return std::string(20 * kMB, '9') + " 1 2 3\n1 " + std::string(20 * kMB, '5') + " 2 3\n"; },
              {},  // the cut falls in x: its 20 MB of digits are not all there
              20 * kMB},
        Input{"nulBytes",
              [] {
                return "1 2 3 4\0\n"s + std::string(10 * kMB, '\0') + "\n" + "10 1 2 3 \0,5\n"s + "11\0 1 2 3\n"s +
                       "\0 12 1 2 3\n"s;
              },
              {"10"},
              10 * kMB},
        Input{"millionsOfFields",
              [] {
                return "12 1 2 3 4" + repeat(" 5", 5 * kMB) + "\n" + "13 1 2 3 \xC3\xA9" + repeat(" \xC3\xA9", 3 * kMB) +
                       "\n" + std::string(10 * kMB, ' ') + "\n" + "14 1 2 3 " + repeat("1,", 5 * kMB) + "\n";
              },
              {"12", "13", "14"},
              10 * kMB},
        Input{"invalidUtf8",
              [] {
                return "15 1 2 3 \xff\xfe,7\n"s + "\xc3 1 2 3\n" + "16 1 2 3 8\xed\xa0\x80\n" + "17\xc0\xaf 1 2 3\n" +
                       "18 1 2 \xe2\x82\n" + "19 1 2 3 \xf4\x90\x80\x80\n";
              },
              {"15", "16", "19"},
              64},
        Input{"millionsOfLines",
              [] { return std::string(2 * kMB, '\n') + repeat("\r\n", kMB) + repeat("x\n", kMB) + "20 1 2 3\n"; },
              {"20"},
              8}),
    [](const auto& test) { return std::string(test.param.name); });

// A 1 GiB line without a line feed, through a pipe, from a parent that
// never holds more than a mebibyte of it: the helper keeps the line's
// first bytes and answers it at end of input, as its skip list there says
// (Quillpad's window 4711 skipped, Voyager's behind it named).
TEST(HostileInput, GibibyteLineWithoutLineFeed) {
  ChildProcess helper = child::startProcess({HITNAME_REPLAY, HITNAME_SOURCE_DIR "/examples/desktop.json"});
  ASSERT_TRUE(child::writeInput(helper, "7 600 300 0 4711,"));
  const std::string chunk = repeat("0,", 512 * 1024);
  for (int i = 0; i < 1024; ++i) ASSERT_TRUE(child::writeInput(helper, chunk));
#if defined(__linux__)
  const std::optional<std::size_t> measured = livePeakMemory(helper.pid);
#endif
  child::closeInput(helper);
  const auto reply = child::readLine(helper, kSlowMs);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->starts_with(R"({"id":7,"target":{"app":"Voyager")")) << *reply;
  EXPECT_EQ(child::readRestOfOutput(helper, kSlowMs), "");
  expectCleanExit(helper);
#if !defined(__linux__)
  std::optional<std::size_t> measured;
  if (helper.peakMemoryBytes) measured = static_cast<std::size_t>(*helper.peakMemoryBytes);
#endif
  ASSERT_TRUE(measured);
#ifndef HITNAME_UNDER_ASAN
  EXPECT_LT(*measured, kPeakBound) << "peak memory " << *measured / kMB << " MB";
#endif
  RecordProperty("peak_memory_mb", static_cast<int>(*measured / kMB));
}

// Lines that arrive one byte at a time, a character split between writes,
// a CR apart from its LF, and a last line without a line feed.
TEST(HostileInput, BytesArrivingOneAtATime) {
  ChildProcess helper = startHelper();
  const std::string input = "1 2 3 4\n2 1.5 2 3 88,9\r\n3 1 2 3 \xC3\xA9\n\xff" "4 1 2 3\n5 1 2 3";
  for (std::size_t i = 0; i < input.size(); ++i) {
    ASSERT_TRUE(child::writeInput(helper, input.substr(i, 1)));
    if (i % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (const char* id : {"1", "2", "3"})
    EXPECT_EQ(child::readLine(helper), R"({"id":)" + std::string(id) + R"(,"target":null})");
  child::closeInput(helper);
  EXPECT_EQ(child::readRestOfOutput(helper), R"({"id":5,"target":null})" "\n");
  expectCleanExit(helper);
}

}  // namespace
}  // namespace hitname

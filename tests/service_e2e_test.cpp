// The helper as its parent sees it: hitname-replay over pipes, request
// lines in, reply lines out, and both ways to end it.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "service/lines.h"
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
    [](const ::testing::TestParamInfo<Conversation>& c) { return std::string(c.param.name); });

// An untrusted helper asks the trust question once per well-formed line,
// never for a dropped one or at start-up, and makes no other call, the
// end-of-input sweep included, but for setting the process's messaging
// timeout on the system-wide element at start-up (local calls).
TEST(Service, AsksForTrustOncePerWellFormedLineOnly) {
  const std::string desktop = child::writeTempFile("desktop.json", kUntrusted);
  const std::string trace = desktop + ".trace";
  ChildProcess helper = child::startProcess({HITNAME_REPLAY, "--trace", trace, desktop});
  ASSERT_TRUE(child::writeInput(helper, "1 2 3 4\n\nx 1 2 3\n2 3 4 5 6\n3 1 2\n4 1 2 3"));
  child::closeInput(helper);
  EXPECT_EQ(child::readRestOfOutput(helper), nullReply("1") + nullReply("2") + nullReply("4"));
  expectCleanExit(helper);
  std::ifstream file(trace);
  std::vector<std::string> calls;
  for (std::string line; std::getline(file, line);) calls.push_back(line);
  std::vector<std::string> expected = {
      R"({"op":"AXUIElementCreateSystemWide","element":"systemwide"})",
      R"({"op":"AXUIElementSetMessagingTimeout","element":"systemwide","seconds":0.5,"code":0})"};
  expected.insert(expected.end(), 3, R"({"op":"AXIsProcessTrusted"})");
  EXPECT_EQ(calls, expected);
}

// A real short write followed by a write error: standard output is a file
// and the helper's file-size limit lets the first reply out only in part
// (the kernel writes up to the limit, the rest fails with EFBIG). With the
// limit lifted, the next reply starts on a line of its own instead of
// being glued to the cut one.
TEST(Service, StartsTheReplyAfterACutLineOnANewLine) {
  const std::string desktop = child::writeTempFile("desktop.json", kUntrusted);
  const std::string outputPath = desktop + ".out";
  constexpr rlim_t kLimit = 10;
  const int output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_GE(output, 0);
  int input[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGXFSZ, SIG_IGN);  // EFBIG instead of the signal's core dump
    const rlimit limit{kLimit, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::dup2(input[0], STDIN_FILENO);
    ::dup2(output, STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    ::execl(HITNAME_REPLAY, HITNAME_REPLAY, desktop.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(input[0]);
  ::close(output);
  const auto waitFor = [](const auto& done) {
    for (int i = 0; i < 1000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };
  const auto fileSize = [&] {
    struct stat status {};
    return ::stat(outputPath.c_str(), &status) == 0 ? status.st_size : -1;
  };
  // Blocked reading its standard input: done with the first reply.
  const auto readingInput = [&] {
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    std::string number, fd;
    syscall >> number >> fd;
    return number == std::to_string(SYS_read) && fd == "0x0";
  };
  ASSERT_EQ(::write(input[1], "1 1 2 3\n", 8), 8);
  EXPECT_TRUE(waitFor([&] { return fileSize() == static_cast<off_t>(kLimit) && readingInput(); }));
  const rlimit lifted{RLIM_INFINITY, RLIM_INFINITY};
  ASSERT_EQ(::prlimit(pid, RLIMIT_FSIZE, &lifted, nullptr), 0);
  ASSERT_EQ(::write(input[1], "2 1 2 3\n", 8), 8);
  ::close(input[1]);
  int status = 0;
  EXPECT_TRUE(waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream file(outputPath, std::ios::binary);
  const std::string written{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  EXPECT_EQ(written, nullReply("1").substr(0, kLimit) + "\n" + nullReply("2"));
}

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
                         [](const ::testing::TestParamInfo<int>& c) { return std::to_string(c.param) + "Signals"; });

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

// SIGTERM in the middle of a busy stream: every reply line that made it
// out is whole.
TEST(Service, SigtermNeverCutsAReplyLine) {
  std::string input;
  for (int id = 0; id < 100000; ++id) input += std::to_string(id) + " 1.5 2.5 3 4,5\n";
  for (int round = 0; round < 10; ++round) {
    ChildProcess helper = startHelper(kUntrusted);
    std::thread writer([&] {
      child::writeInput(helper, input);  // fails once the helper has gone
    });
    ASSERT_TRUE(child::readLine(helper));
    std::this_thread::sleep_for(std::chrono::milliseconds(round * 3));
    ::kill(helper.pid, SIGTERM);
    const std::string output = child::readRestOfOutput(helper, 10000);
    const auto status = child::waitForExit(helper);
    if (!status) ::kill(helper.pid, SIGKILL);  // so that the writer's pipe breaks
    writer.join();
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << child::describeStatus(status);
    EXPECT_EQ(child::readErrors(helper), "");
    if (output.empty()) continue;
    EXPECT_EQ(output.back(), '\n');
    std::size_t lines = 0;
    for (std::size_t at = 0; at < output.size(); ++lines) {
      const std::size_t lf = output.find('\n', at);
      if (lf == std::string::npos) break;
      const std::string line = output.substr(at, lf - at);
      ASSERT_TRUE(line.starts_with(R"({"id":)") && line.ends_with(R"(,"target":null})")) << line;
      at = lf + 1;
    }
  }
}

// A parent that stopped reading replies, so the helper is blocked writing
// one, still ends on SIGTERM, and what it wrote is whole lines.
TEST(Service, SigtermEndsAHelperWhoseParentStoppedReading) {
  ChildProcess helper = startHelper(kUntrusted);
  std::string input;
  for (int id = 0; id < 20000; ++id) input += std::to_string(id) + " 1 2 3\n";
  std::thread writer([&] { child::writeInput(helper, input); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // both pipes fill up
  ::kill(helper.pid, SIGTERM);
  const auto status = child::waitForExit(helper);
  if (!status) ::kill(helper.pid, SIGKILL);
  writer.join();
  EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << child::describeStatus(status);
  const std::string output = child::readRestOfOutput(helper);
  EXPECT_GT(output.size(), 0u);
  EXPECT_EQ(output.back(), '\n');
}

// Replies far longer than a pipe takes at once (PIPE_BUF: 4096 bytes on
// Linux, 512 on macOS), with texts made of many characters of many bytes:
// whatever bound cleaning puts on one character, each reply stays above
// 4 KB.
struct LongReply {
  const char* name;
  std::string title;  // the button's title, its name in the reply
};

void PrintTo(const LongReply& reply, std::ostream* out) { *out << reply.name; }

std::string repeated(std::string_view unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

// "👩‍👩‍👧‍👦": seven code points, 25 bytes, one character.
const std::string kFamily = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6";

std::string longReplyDesktop(const LongReply& reply) {
  std::string app;  // 119 different CJK ideographs
  for (char32_t c = 0x4E00; c < 0x4E00 + 119; ++c) {
    app += static_cast<char>(0xE0 | (c >> 12));
    app += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    app += static_cast<char>(0x80 | (c & 0x3F));
  }
  return R"({
    "windows": [{"kCGWindowNumber": 1, "kCGWindowAlpha": 1, "kCGWindowOwnerPID": 501,
                 "kCGWindowBounds": {"X": 0, "Y": 0, "Width": 800, "Height": 600}}],
    "apps": {"501": {"name": ")" + app + R"(", "bundle": null}},
    "elements": {
      "app:501": {"pid": 501, "hits": [{"rect": [0, 0, 800, 600], "element": "button"}]},
      "win": {"pid": 501, "attributes": {"AXRole": "AXWindow", "AXTitle": ")" + repeated(kFamily, 119) + R"("}},
      "button": {"pid": 501, "attributes": {"AXRole": "AXButton", "AXTitle": ")" + reply.title + R"(",
                                            "AXParent": {"element": "win"}, "AXWindow": {"element": "win"}}}
    }
  })";
}

const LongReply kLongReplies[] = {
    // As many marks as cleaning lets through: 30 on each of 79 characters.
    {"markStorm", repeated('a' + repeated("\xCC\x81", 30), 79)},
    {"families", repeated(kFamily, 79)},
};

std::string longReplyName(const ::testing::TestParamInfo<LongReply>& reply) { return reply.param.name; }

// The reply to request `id`, from the reply to request 0.
std::string withId(const std::string& replyToZero, int id) {
  return R"({"id":)" + std::to_string(id) + replyToZero.substr(std::string_view(R"({"id":0)").size());
}

// Starts the helper, reads one long reply (the helper is armed then) and
// sends 20 more requests, more than both pipes hold together: the helper
// ends up blocked in the middle of writing a reply.
ChildProcess stallOnLongReplies(const LongReply& reply, child::StartOptions options, std::string& replyToZero) {
  ChildProcess helper =
      child::startProcess({HITNAME_REPLAY, child::writeTempFile("desktop.json", longReplyDesktop(reply))}, options);
  EXPECT_TRUE(child::writeInput(helper, "0 40 60 999\n"));
  replyToZero = child::readLine(helper).value_or("");
  EXPECT_GT(replyToZero.size(), 4096u);
  std::string input;
  for (int id = 1; id <= 20; ++id) input += std::to_string(id) + " 40 60 999\n";
  EXPECT_TRUE(child::writeInput(helper, input));
  // Until the pipe holds several replies, then a little longer: by then the
  // helper has filled it and waits in the middle of the next reply.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int queued = 0;
  while ((::ioctl(helper.output, FIONREAD, &queued) != 0 || queued < 32 * 1024) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(queued, 32 * 1024);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return helper;
}

// Whole replies 1, 2, ... in order, then perhaps the start of the next one
// without its LF; returns the number of whole lines.
int expectWholeRepliesThenAPrefix(const std::string& output, const std::string& replyToZero, bool cutAllowed) {
  int id = 1;
  std::size_t at = 0;
  for (std::size_t lf; (lf = output.find('\n', at)) != std::string::npos; at = lf + 1, ++id)
    EXPECT_EQ(output.substr(at, lf - at), withId(replyToZero, id)) << "reply " << id;
  const std::string rest = output.substr(at);
  if (cutAllowed) {
    EXPECT_TRUE(withId(replyToZero, id).starts_with(rest)) << "cut line " << rest.substr(0, 100);
  } else {
    EXPECT_EQ(rest, "") << "a line without its LF";
  }
  return id - 1;
}

class LongReplies : public ::testing::TestWithParam<LongReply> {};

// The parent reads only half a second after SIGTERM, while the helper is
// blocked in the middle of a long reply: that reply is finished, no later
// one starts, and every line the parent reads is whole.
TEST_P(LongReplies, SigtermFinishesTheLineUnderWayForALateReader) {
  std::string replyToZero;
  ChildProcess helper = stallOnLongReplies(GetParam(), {}, replyToZero);
  ::kill(helper.pid, SIGTERM);
  std::this_thread::sleep_for(kLastLineGrace / 2);
  const std::string output = child::readRestOfOutput(helper, 10000);
  expectCleanExit(helper);
  const int lines = expectWholeRepliesThenAPrefix(output, replyToZero, false);
  EXPECT_GT(lines, 0);
  EXPECT_LT(lines, 20) << "no reply starts after the sweep";
}

INSTANTIATE_TEST_SUITE_P(Service, LongReplies, ::testing::ValuesIn(kLongReplies), longReplyName);

// A parent that never reads again: with a blocking or a non-blocking
// standard output, SIGTERM ends the helper within kLastLineGrace of its
// sweep. What the pipe holds is whole lines, and at most the start of one
// more that lacks its LF.
struct Stall {
  LongReply reply;
  bool nonBlocking;
};

void PrintTo(const Stall& stall, std::ostream* out) {
  *out << stall.reply.name << (stall.nonBlocking ? ", non-blocking" : ", blocking");
}

class StalledParent : public ::testing::TestWithParam<Stall> {};

TEST_P(StalledParent, SigtermStillEndsTheHelper) {
  std::string replyToZero;
  ChildProcess helper = stallOnLongReplies(GetParam().reply, {.nonBlockingOutput = GetParam().nonBlocking}, replyToZero);
  ::kill(helper.pid, SIGTERM);
  const auto status = child::waitForExit(helper, 5000);
  if (!status) ::kill(helper.pid, SIGKILL);
  EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << child::describeStatus(status);
  EXPECT_EQ(child::readErrors(helper), "");
  EXPECT_GT(expectWholeRepliesThenAPrefix(child::readRestOfOutput(helper), replyToZero, true), 0);
}

INSTANTIATE_TEST_SUITE_P(Service, StalledParent,
                         ::testing::Values(Stall{kLongReplies[0], false}, Stall{kLongReplies[0], true},
                                           Stall{kLongReplies[1], false}, Stall{kLongReplies[1], true}),
                         [](const ::testing::TestParamInfo<Stall>& s) {
                           return std::string(s.param.reply.name) + (s.param.nonBlocking ? "NonBlocking" : "Blocking");
                         });

// A trusted desktop: the target's texts come out escaped as JSON requires,
// with solidus escaped and non-ASCII text as it is.
TEST(Service, WritesTheTargetOfATrustedDesktop) {
  ChildProcess helper = startHelper(R"({
    "windows": [{"kCGWindowNumber": 4711, "kCGWindowAlpha": 1, "kCGWindowOwnerPID": 501,
                 "kCGWindowOwnerName": "Quillpad", "kCGWindowBounds": {"X": 0, "Y": 25, "Width": 800, "Height": 600}}],
    "apps": {"501": {"name": "Quill/pad", "bundle": null}},
    "elements": {
      "app:501": {"pid": 501, "hits": [{"rect": [0, 25, 800, 600], "element": "save"}]},
      "win": {"pid": 501, "attributes": {"AXRole": "AXWindow", "AXTitle": "Notes \"1\" \\ \u00e9"}},
      "save": {"pid": 501, "attributes": {"AXRole": "AXButton", "AXTitle": "Save/As",
                                          "AXParent": {"element": "win"}, "AXWindow": {"element": "win"}}}
    }
  })");
  ASSERT_TRUE(child::writeInput(helper, "1 40 60 999\n2 40 60 999 4711\n3 40 60 501\n"));
  child::closeInput(helper);
  const auto first = child::readLine(helper);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->starts_with(R"({"id":1,"target":{"app":"Quill\/pad",)")) << *first;
  EXPECT_NE(first->find(R"("window":"Notes \"1\" \\ )" "\xC3\xA9" R"(")"), std::string::npos) << *first;
  EXPECT_NE(first->find(R"("name":"Save\/As")"), std::string::npos) << *first;
  // Window 4711 skipped, and a point over the parent's own window: no target.
  EXPECT_EQ(child::readRestOfOutput(helper), nullReply("2") + nullReply("3"));
  expectCleanExit(helper);
}

// Lines longer than the helper keeps (kLineKept bytes), on the example
// desktop: at (600, 300) Quillpad's window 4711 lies over Voyager's, so a
// reply naming Voyager shows that 4711 was skipped. Each line's first
// kLineKept bytes end with `atCut`, and `dropped` follows them.
TEST(Service, AnswersALongLineFromItsFirstBytes) {
  const auto cutLine = [](std::string_view id, std::string_view atCut, std::string_view dropped) {
    const std::string start = std::string(id) + " 600 300 0 ";
    std::string line = start;
    std::size_t filler = kLineKept - start.size() - atCut.size();
    if (filler % 2 == 1) {
      line += "00,";
      filler -= 3;
    }
    for (; filler > 0; filler -= 2) line += "0,";
    line.append(atCut);
    EXPECT_EQ(line.size(), kLineKept);
    return line.append(dropped);
  };
  struct Case {
    const char* what;
    std::string line;
    const char* app;  // the reply's app, or nothing: no reply
  };
  const std::string digits(kLineKept, '0');
  const Case cases[] = {
      {"exactly the bound", cutLine("1", "4711", "\n"), "Voyager"},
      {"one byte over, cut inside the number", cutLine("2", "4711", "1\n"), "Quillpad"},  // 47111, not 4711
      {"one byte over, at the end of the number", cutLine("3", "4711", ",\n"), "Quillpad"},
      {"cut in the piece after the number", cutLine("4", "4711,5", "9\n"), "Voyager"},
      {"cut after the fifth field", "5 600 300 0 4711 " + digits + "\n", "Voyager"},
      {"cut in the pid", "6 600 300 " + digits + "\n", nullptr},
      {"cut in x", "7 600." + digits + " 300 0\n", nullptr},
      {"a megabyte past the cut", cutLine("8", "4711,", std::string(1 << 20, '9') + "\n"), "Quillpad"},
      {"a normal line after them", "9 600 300 0 4711\n", "Voyager"},
      {"a last line without LF, cut", cutLine("10", "4711,4711", "0"), "Voyager"},
  };
  ChildProcess helper = child::startProcess({HITNAME_REPLAY, HITNAME_SOURCE_DIR "/examples/desktop.json"});
  std::thread writer([&] {
    for (const auto& c : cases) EXPECT_TRUE(child::writeInput(helper, c.line)) << c.what;
    child::closeInput(helper);
  });
  for (const auto& c : cases) {
    if (c.app == nullptr) continue;
    const std::string id = c.line.substr(0, c.line.find(' '));
    const auto reply = child::readLine(helper);
    ASSERT_TRUE(reply) << c.what;
    EXPECT_TRUE(reply->starts_with(R"({"id":)" + id + R"(,"target":{"app":")" + c.app + "\"")) << c.what << ": " << *reply;
  }
  writer.join();
  EXPECT_EQ(child::readRestOfOutput(helper), "");
  expectCleanExit(helper);
}

// A Chromium-based application whose web content never answers: the first
// request switches its page accessibility on and then waits in the
// hit test's re-query loop, about a second, which leaves time to end the
// helper mid-request. Every road out switches the attribute back off,
// exactly once.
enum class Road { endOfInput, sigtermWhileIdle, sigtermMidRequest };

class Sweep : public ::testing::TestWithParam<Road> {};

bool contains(const std::string& path, std::string_view text) {
  std::ifstream file(path);
  const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return all.find(text) != std::string::npos;
}

std::size_t count(const std::string& path, std::string_view text) {
  std::ifstream file(path);
  std::size_t found = 0;
  for (std::string line; std::getline(file, line);) found += line.find(text) != std::string::npos;
  return found;
}

TEST_P(Sweep, SwitchesPageAccessibilityBackOffOnEveryRoad) {
  const std::string desktop = child::writeTempFile("desktop.json", R"({
    "windows": [{"kCGWindowNumber": 7, "kCGWindowAlpha": 1, "kCGWindowOwnerPID": 733, "kCGWindowOwnerName": "Browsy",
                 "kCGWindowBounds": {"X": 0, "Y": 0, "Width": 800, "Height": 600}}],
    "apps": {"733": {"name": "Browsy", "bundle": ")" HITNAME_SOURCE_DIR R"(/examples/chromium-like/Browsy.app"}},
    "elements": {
      "app:733": {"pid": 733,
                  "attributes": {"AXManualAccessibility": false, "AXEnhancedUserInterface": false},
                  "set": {"AXManualAccessibility": "ok"},
                  "hits": [{"rect": [0, 0, 800, 600], "element": "shell"}]},
      "shell": {"pid": 733, "attributes": {"AXRole": "AXGroup", "AXTitle": "Browser shell"}}
    }
  })");
  const std::string trace = desktop + ".trace";
  ChildProcess helper = child::startProcess({HITNAME_REPLAY, "--trace", trace, desktop});
  ASSERT_TRUE(child::writeInput(helper, "1 10 10 99\n"));
  std::string expected = R"({"id":1,"target":{"app":"Browsy","name":"Browser shell","role":"group"}})" "\n";
  switch (GetParam()) {
    case Road::endOfInput:
      child::closeInput(helper);
      break;
    case Road::sigtermWhileIdle:
      ASSERT_EQ(child::readLine(helper), expected.substr(0, expected.size() - 1));
      expected.clear();
      ::kill(helper.pid, SIGTERM);
      break;
    case Road::sigtermMidRequest: {
      // The first wait of the re-query loop has begun.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!contains(trace, R"("op":"usleep")") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ::kill(helper.pid, SIGTERM);
      expected.clear();  // abandoned, with some 800 ms of waiting left
      break;
    }
  }
  EXPECT_EQ(child::readRestOfOutput(helper), expected);
  expectCleanExit(helper);
  EXPECT_EQ(count(trace, R"("attribute":"AXManualAccessibility","value":true)"), 1u);
  EXPECT_EQ(count(trace, R"("attribute":"AXManualAccessibility","value":false)"), 1u);
}

std::string roadName(const ::testing::TestParamInfo<Road>& road) {
  switch (road.param) {
    case Road::endOfInput: return "endOfInput";
    case Road::sigtermWhileIdle: return "sigtermWhileIdle";
    case Road::sigtermMidRequest: return "sigtermMidRequest";
  }
  return "";
}

INSTANTIATE_TEST_SUITE_P(Service, Sweep,
                         ::testing::Values(Road::endOfInput, Road::sigtermWhileIdle, Road::sigtermMidRequest),
                         roadName);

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

// X requests and replies by a deadline (x11_exchange.h), against a stand-in
// X server on a socket pair: one that stops reading (as a server does for
// every other client while one holds a grab), one that reads and never
// answers, and one that answers.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "windows/x11_exchange.h"

namespace hitname::linux_backend {
namespace {

using Clock = std::chrono::steady_clock;

enum class Server { readsNothing, neverAnswers, answers };

// What a real server sends on accepting a connection: success, protocol
// 11.0, no vendor, no formats, no screens.
std::array<std::uint8_t, 40> setupReply() {
  std::array<std::uint8_t, 40> reply{};
  reply[0] = 1;                                       // success
  reply[2] = 11;                                      // protocol 11.0
  reply[6] = (reply.size() - 8) / 4;                  // length in 4-byte units after the first 8
  reply[16] = 0xff, reply[17] = 0xff, reply[18] = 0x1f;  // resource id mask
  reply[26] = 0xff, reply[27] = 0xff;                  // maximum request length
  return reply;
}

bool writeAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// A connection to a stand-in server that behaves as `server` says; the
// server's end is closed once the connection is.
class StandIn {
 public:
  explicit StandIn(Server server) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    serverEnd_ = ends[1];
    serverThread_ = std::thread([server, fd = ends[1]] {
      // The client's setup request (no authorisation: 12 bytes), then the
      // server's answer to it.
      char buffer[4096];
      std::size_t got = 0;
      while (got < 12) {
        const ssize_t n = read(fd, buffer + got, 12 - got);
        if (n <= 0) return;
        got += static_cast<std::size_t>(n);
      }
      const auto setup = setupReply();
      if (!writeAll(fd, setup.data(), setup.size())) return;
      if (server == Server::answers) {
        // The answer to the first request (GetInputFocus): focus on 0x42.
        std::array<std::uint8_t, 32> reply{};
        reply[0] = 1;  // a reply
        reply[2] = 1;  // sequence 1
        reply[8] = 0x42;
        writeAll(fd, reply.data(), reply.size());
      }
      if (server == Server::readsNothing) return;
      while (read(fd, buffer, sizeof buffer) > 0) {
      }
    });
    connection_ = xcb_connect_to_fd(ends[0], nullptr);
  }
  ~StandIn() {
    if (connection_) xcb_disconnect(connection_);
    if (serverThread_.joinable()) serverThread_.join();
    if (serverEnd_ >= 0) close(serverEnd_);
  }
  xcb_connection_t* connection() const { return connection_; }

 private:
  int serverEnd_ = -1;
  std::thread serverThread_;
  xcb_connection_t* connection_ = nullptr;
};

constexpr auto kDeadline = std::chrono::milliseconds(200);
// Far beyond the deadline, far below anything a blocked call would take.
constexpr auto kBound = std::chrono::seconds(3);

TEST(X11Exchange, ServerThatStopsReadingCostsTheDeadlineNotAHang) {
  StandIn standIn(Server::readsNothing);
  ASSERT_TRUE(standIn.connection());
  ASSERT_EQ(xcb_connection_has_error(standIn.connection()), 0);
  const auto started = Clock::now();
  X11Exchange exchange = exchangeBy(standIn.connection(), started + kDeadline);
  // Far more than the socket holds: xcb's own writes would wait for room
  // for good.
  int sent = 0;
  xcb_get_input_focus_cookie_t first{};
  for (; sent < 200'000 && roomFor(exchange, 1); ++sent) {
    const auto cookie = xcb_get_input_focus(standIn.connection());
    if (sent == 0) first = cookie;
  }
  EXPECT_TRUE(exchange.late);
  EXPECT_LT(sent, 200'000);
  EXPECT_LT(Clock::now() - started, kBound);
  // Late: what is owed is dropped at once.
  const auto dropped = Clock::now();
  EXPECT_EQ(replyTo(exchange, first.sequence), nullptr);
  EXPECT_LT(Clock::now() - dropped, std::chrono::milliseconds(100));
}

TEST(X11Exchange, ReplyAwaitedByTheDeadlineOnly) {
  for (const Server server : {Server::neverAnswers, Server::answers}) {
    SCOPED_TRACE(server == Server::answers ? "answers" : "never answers");
    StandIn standIn(server);
    ASSERT_TRUE(standIn.connection());
    ASSERT_EQ(xcb_connection_has_error(standIn.connection()), 0);
    const auto started = Clock::now();
    X11Exchange exchange = exchangeBy(standIn.connection(), started + kDeadline);
    ASSERT_TRUE(roomFor(exchange, 1));
    const auto question = xcb_get_input_focus(standIn.connection());
    const Reply<xcb_get_input_focus_reply_t> reply = replyOf<xcb_get_input_focus_reply_t>(exchange, question);
    const auto waited = Clock::now() - started;
    if (server == Server::answers) {
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->focus, 0x42u);
      EXPECT_FALSE(exchange.late);
      EXPECT_LT(waited, kDeadline);
    } else {
      EXPECT_FALSE(reply);
      EXPECT_TRUE(exchange.late);
      EXPECT_GE(waited, kDeadline);
      EXPECT_LT(waited, kBound);
      // Nothing more is sent once late.
      EXPECT_FALSE(roomFor(exchange, 1));
    }
  }
}

}  // namespace
}  // namespace hitname::linux_backend

// D-Bus addresses as the backend reads them (dbus_address.h): one Unix
// socket by path or abstract name, nothing that libdbus would run, reach
// over the network or try after another entry.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "bus/dbus_address.h"

namespace hitname::linux_backend {
namespace {

// 32 hex digits in mixed case, which must come back with their case unchanged. The rows below
// spell the same digits out, so a change here has to be made there too.
constexpr const char* kGuid = "0123456789abcdef0123456789ABCDEF";

// One address text and what each of the two readers makes of it, with nullopt for refused. The
// strict reader takes the text as exactly one entry; the other walks a list and returns the first
// entry it can accept. They differ only in the rows with a semicolon.
struct AddressCase {
  const char* address;
  std::optional<SocketAddress> single;  // parseSocketAddress
  std::optional<SocketAddress> first;   // firstSocketAddress
};

// The expected result for a socket in the file system: the leading false marks it as not abstract,
// and an empty guid means the address gave none.
SocketAddress path(std::string name, std::string guid = {}) { return {false, std::move(name), std::move(guid)}; }
// The counterpart for the abstract namespace. The name is written without a leading NUL or @, just
// as it follows abstract= in the address.
SocketAddress abstractName(std::string name) { return {true, std::move(name), {}}; }

TEST(SocketAddresses, OneUnixSocketAndNothingElse) {
  // Exactly the greatest length allowed, next to one byte more, so that both sides of the limit
  // are tested whatever kMaxSocketName is.
  const std::string longest(kMaxSocketName, 'a');
  const std::string tooLong(kMaxSocketName + 1, 'a');
  // Most refusals change a single thing in an address that would otherwise pass, so a failing row
  // points to the rule concerned. A refused entry is refused as a whole: a second path or a short
  // guid does not leave the first path usable.
  const AddressCase cases[] = {
      {"unix:path=/run/user/1000/bus", path("/run/user/1000/bus"), path("/run/user/1000/bus")},
      {"unix:abstract=/tmp/dbus-Xy1", abstractName("/tmp/dbus-Xy1"), abstractName("/tmp/dbus-Xy1")},
      {"unix:path=/tmp/s,guid=0123456789abcdef0123456789ABCDEF", path("/tmp/s", kGuid), path("/tmp/s", kGuid)},
      {"unix:guid=0123456789abcdef0123456789ABCDEF,path=/tmp/s", path("/tmp/s", kGuid), path("/tmp/s", kGuid)},
      // Escapes undone, in either case; what needs none may still have one.
      {"unix:path=/tmp/a%20b%2c%3B%3d%25", path("/tmp/a b,;=%"), path("/tmp/a b,;=%")},
      {"unix:path=%2ftmp%2Fs", path("/tmp/s"), path("/tmp/s")},
      {"unix:path=/a\\b*c.d-e_f", path("/a\\b*c.d-e_f"), path("/a\\b*c.d-e_f")},
      // Lists: one entry only, except from the environment, where the
      // first acceptable entry counts.
      {"unix:path=/missing;unixexec:path=/usr/bin/touch,argv1=/tmp/ran", std::nullopt, path("/missing")},
      {"unixexec:path=/usr/bin/touch,argv1=/tmp/ran;unix:path=/tmp/s", std::nullopt, path("/tmp/s")},
      {"tcp:host=example.com,port=80;unix:abstract=x", std::nullopt, abstractName("x")},
      {"unix:path=/tmp/a;unix:path=/tmp/b", std::nullopt, path("/tmp/a")},
      {"unix:path=/tmp/s;", std::nullopt, path("/tmp/s")},
      {";unix:path=/tmp/s", std::nullopt, path("/tmp/s")},
      // Other methods.
      {"unixexec:path=/usr/bin/touch,argv1=/tmp/ran", std::nullopt, std::nullopt},
      {"tcp:host=127.0.0.1,port=4444", std::nullopt, std::nullopt},
      {"nonce-tcp:host=127.0.0.1,port=4444,noncefile=/tmp/n", std::nullopt, std::nullopt},
      {"autolaunch:", std::nullopt, std::nullopt},
      {"autolaunch:scope=*user", std::nullopt, std::nullopt},
      {"launchd:env=DBUS_LAUNCHD_SESSION_BUS_SOCKET", std::nullopt, std::nullopt},
      {"systemd:", std::nullopt, std::nullopt},
      {"UNIX:path=/tmp/s", std::nullopt, std::nullopt},
      {"unix :path=/tmp/s", std::nullopt, std::nullopt},
      // Keys: exactly one of path and abstract, each key once, no other.
      {"unix:", std::nullopt, std::nullopt},
      {"unix:guid=0123456789abcdef0123456789ABCDEF", std::nullopt, std::nullopt},
      {"unix:path=/tmp/s,abstract=x", std::nullopt, std::nullopt},
      {"unix:path=/tmp/s,path=/tmp/t", std::nullopt, std::nullopt},
      {"unix:abstract=x,abstract=x", std::nullopt, std::nullopt},
      {"unix:path=/tmp/s,guid=0123456789abcdef0123456789abcdef,guid=0123456789abcdef0123456789abcdef", std::nullopt,
       std::nullopt},
      {"unix:tmpdir=/tmp", std::nullopt, std::nullopt},
      {"unix:dir=/tmp", std::nullopt, std::nullopt},
      {"unix:runtime=yes", std::nullopt, std::nullopt},
      {"unix:path=/tmp/s,argv1=x", std::nullopt, std::nullopt},
      {"unix:path=/tmp/s,noncefile=/tmp/n", std::nullopt, std::nullopt},
      {"unix:Path=/tmp/s", std::nullopt, std::nullopt},
      // Empty values, keys and pairs.
      {"unix:path=", std::nullopt, std::nullopt},
      {"unix:abstract=", std::nullopt, std::nullopt},
      {"unix:path=/tmp/s,guid=", std::nullopt, std::nullopt},
      {"unix:=/tmp/s", std::nullopt, std::nullopt},
      {"unix:path", std::nullopt, std::nullopt},
      {"unix:path=/tmp/s,", std::nullopt, std::nullopt},
      {"unix:,path=/tmp/s", std::nullopt, std::nullopt},
      {"unix:path=/tmp/s,,guid=0123456789abcdef0123456789abcdef", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"unix", std::nullopt, std::nullopt},
      // Values: what should have been escaped, broken escapes, NUL.
      {"unix:path=/tmp/a b", std::nullopt, std::nullopt},
      {"unix:path=/tmp/a=b", std::nullopt, std::nullopt},
      {"unix:path=/tmp/a:b", std::nullopt, std::nullopt},
      {"unix:path=/tmp/\xc3\xa9", std::nullopt, std::nullopt},
      {"unix:path=/tmp/a%", std::nullopt, std::nullopt},
      {"unix:path=/tmp/a%2", std::nullopt, std::nullopt},
      {"unix:path=/tmp/a%zz", std::nullopt, std::nullopt},
      {"unix:path=/tmp/a%00b", std::nullopt, std::nullopt},
      {"unix:abstract=%00", std::nullopt, std::nullopt},
      // A path is absolute; names fit a socket address.
      {"unix:path=bus", std::nullopt, std::nullopt},
      {"unix:path=./bus", std::nullopt, std::nullopt},
      {"unix:abstract=bus", abstractName("bus"), abstractName("bus")},
      // A GUID is 32 hex digits.
      {"unix:path=/tmp/s,guid=0123456789abcdef", std::nullopt, std::nullopt},
      {"unix:path=/tmp/s,guid=0123456789abcdef0123456789abcdeg", std::nullopt, std::nullopt},
      {"unix:path=/tmp/s,guid=0123456789abcdef0123456789abcdef0", std::nullopt, std::nullopt},
  };
  for (const AddressCase& test : cases) {
    EXPECT_EQ(parseSocketAddress(test.address), test.single) << test.address;
    // Refusing an entry must not end the walk: for the tcp entry followed by unix:abstract=x the
    // answer is the socket x. A list with no acceptable entry gives nothing.
    EXPECT_EQ(firstSocketAddress(test.address), test.first) << test.address;
  }
  EXPECT_EQ(parseSocketAddress("unix:abstract=" + longest), abstractName(longest));
  // substr(1) gives up one letter for the slash, so the path is again kMaxSocketName bytes long;
  // the slash counts towards the limit.
  EXPECT_EQ(parseSocketAddress("unix:path=/" + longest.substr(1)), path("/" + longest.substr(1)));
  EXPECT_EQ(parseSocketAddress("unix:abstract=" + tooLong), std::nullopt);
  EXPECT_EQ(parseSocketAddress("unix:path=/" + tooLong.substr(1)), std::nullopt);
  // The longest name, each byte escaped, and a GUID; and an application's
  // megabyte of text.
  std::string escaped;
  // Each %41 stands for one A, so the text is three times as long as the name it yields. The limit
  // must therefore apply to the decoded name and not to the text.
  for (std::size_t i = 0; i < longest.size(); ++i) escaped += "%41";
  EXPECT_EQ(parseSocketAddress("unix:abstract=" + escaped + ",guid=" + kGuid),
            (SocketAddress{true, std::string(longest.size(), 'A'), kGuid}));
  // 1 << 20 is 1,048,576 letters, which must be refused like any other name that is too long.
  EXPECT_EQ(parseSocketAddress("unix:path=/" + std::string(1 << 20, 'a')), std::nullopt);
  // A NUL inside the text ends no entry early.
  static constexpr char kWithNul[] = "unix:path=/tmp/s\0;unixexec:path=/bin/true";
  // The length is passed explicitly, with 1 taken off for the closing NUL only. Built from the
  // bare pointer, the view would end at the inner NUL and leave unix:path=/tmp/s, which is a valid
  // address, and the test would check nothing.
  EXPECT_EQ(parseSocketAddress(std::string_view(kWithNul, sizeof kWithNul - 1)), std::nullopt);
}

// Writing and reading must undo each other, so an address can be passed on as text without
// changing which socket it names.
TEST(SocketAddresses, WrittenBackEscapedAndReadAsTheSame) {
  // The second name contains what would read as another entry, unixexec, if its semicolon were
  // written plainly. The third has the separators, the escape sign itself, control bytes and a
  // byte above 7f.
  const SocketAddress sockets[] = {
      path("/tmp/plain-name_1.2\\*"),
      path("/tmp/a b;unixexec:path=/usr/bin/touch,argv1=x", kGuid),
      abstractName("name with %, = and ; \x01\x7f\xff"),
  };
  for (const SocketAddress& socket : sockets) {
    const std::string address = formatSocketAddress(socket);
    // A space has to be escaped and a semicolon would start a new entry, so neither may appear in
    // the text, whatever the name holds.
    EXPECT_EQ(address.find_first_of(" ;"), std::string::npos) << address;
    EXPECT_EQ(parseSocketAddress(address), socket) << address;
  }
  // Fixes the written form itself, which the round trip leaves open: slashes stay plain, the space
  // becomes %20 and the guid comes after the path. The std::string is needed because two character
  // pointers cannot be joined with +.
  EXPECT_EQ(formatSocketAddress(path("/tmp/a b", kGuid)), std::string("unix:path=/tmp/a%20b,guid=") + kGuid);
}

}  // namespace
}  // namespace hitname::linux_backend

// The parts of the Linux backend that need no desktop session: Chromium
// engine detection, bounds conversion, the running-application record and
// the answers when no display and no accessibility bus can be reached.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "access/platform.h"
#include "cache/atspi_chains.h"
#include "toolkits/atspi_roles.h"
#include "toolkits/gtk4_names.h"
#include "linux.h"
#include "pages/engine_files.h"

namespace hitname {
namespace {

namespace fs = std::filesystem;

// Owns one scratch directory for the length of a scope: mkdtemp makes it, the destructor removes
// it with all it holds. When mkdtemp fails the path is empty, so a test checks path() before it
// writes anything. Hold it in one object only; a copy would carry the same path, and the first of
// the two to die would delete the directory for both.
class TempDirectory {
 public:
  TempDirectory() {
    // mkdtemp overwrites the six X's in place, so the pattern must be a writable string that ends
    // in them. The unique name lets several directories exist at once, as the link and
    // desktop-entry tests need.
    std::string pattern = (fs::temp_directory_path() / "hitname-engine-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDirectory() {
    std::error_code error;
    // The error_code overload reports a failed removal instead of throwing, which would end the
    // program from within a destructor. Links are removed as links; what they point to stays.
    if (!path_.empty()) fs::remove_all(path_, error);
  }
  const std::string& path() const { return path_; }
  // The temporary stream closes at the end of the statement, so the file is on disk when the
  // caller goes on. With an empty path_ the name would be relative and the file would land in the
  // working directory.
  void file(const std::string& name) const { std::ofstream(fs::path(path_) / name) << "x"; }

 private:
  std::string path_;
};

// One directory listing and the answer expected for it. The names in files become regular files,
// those in directories become directories, and what is printed when the answer differs.
struct EngineCase {
  const char* what;
  std::vector<const char*> files;
  std::vector<const char*> directories;
  bool expected;
};

// The first two rows show that either snapshot name and differently named .pak files will do. The
// next ones take away one kind at a time, so a check that forgot ICU data, snapshot or pack fails
// on exactly one of them.
TEST(EngineFiles, RecognisesTheEngineByItsThreeKindsOfFile) {
  const EngineCase cases[] = {
      {"Debian chromium", {"icudtl.dat", "v8_context_snapshot.bin", "resources.pak", "chromium"}, {}, true},
      {"Electron layout", {"icudtl.dat", "snapshot_blob.bin", "chrome_100_percent.pak"}, {}, true},
      {"no ICU data", {"v8_context_snapshot.bin", "resources.pak"}, {}, false},
      {"no snapshot", {"icudtl.dat", "resources.pak"}, {}, false},
      {"no resource pack", {"icudtl.dat", "snapshot_blob.bin"}, {}, false},
      {"ICU data alone (any ICU program)", {"icudtl.dat"}, {}, false},
      {"directories named like the files", {"icudtl.dat", "resources.pak"}, {"snapshot_blob.bin"}, false},
      {"names differing in case", {"ICUDTL.dat", "snapshot_blob.bin", "resources.pak"}, {}, false},
  };
  for (const EngineCase& c : cases) {
    // Made anew for each case; files left from an earlier row could otherwise complete a set that
    // should be lacking one.
    TempDirectory directory;
    ASSERT_FALSE(directory.path().empty());
    for (const char* name : c.files) directory.file(name);
    // A directory called snapshot_blob.bin stands where the snapshot should be, so a check by name
    // alone would wrongly find all three kinds.
    for (const char* name : c.directories) fs::create_directory(fs::path(directory.path()) / name);
    EXPECT_EQ(hasChromiumEngineFiles(directory.path()), c.expected) << c.what;
  }
}

// Both calls must answer false rather than throw: an exception that leaves the test body is
// reported by GoogleTest as a failure.
TEST(EngineFiles, MissingOrEmptyDirectoryIsNoEngine) {
  EXPECT_FALSE(hasChromiumEngineFiles(""));
  EXPECT_FALSE(hasChromiumEngineFiles("/nonexistent/hitname/engine"));
}

// The linked directory holds no regular file of its own, so the first true answer can come only
// from following the links.
TEST(EngineFiles, SymbolicLinksToTheFilesCount) {
  TempDirectory real, linked;
  for (const char* name : {"icudtl.dat", "snapshot_blob.bin", "resources.pak"}) {
    real.file(name);
    fs::create_symlink(fs::path(real.path()) / name, fs::path(linked.path()) / name);
  }
  EXPECT_TRUE(hasChromiumEngineFiles(linked.path()));
  // The name resources.pak is still listed in the linked directory after this. The answer must
  // turn to false because the target is gone, which a check of directory entries alone would miss.
  fs::remove(fs::path(real.path()) / "resources.pak");  // now a dangling link
  EXPECT_FALSE(hasChromiumEngineFiles(linked.path()));
}

// The role table: the rows that depend on gathered facts, each way, and a
// few plain rows; unmapped roles give no role.
TEST(RoleTable, MapsEachRoleAndFactToItsRoles) {
  using linux_backend::RoleFacts;
  // Builds the facts of one row: starts from the defaults and lets the lambda change what matters,
  // so a row states just the facts it is about.
  const auto with = [](auto set) {
    RoleFacts facts;
    set(facts);
    return facts;
  };
  // One lookup: the AT-SPI role and facts that go in, the role and subrole that should come out. A
  // null pointer stands for no role or no subrole.
  struct Row {
    AtspiRole role;
    RoleFacts facts;
    const char* expectedRole;
    const char* expectedSubrole;
  };
  // Roles that depend on facts appear once per outcome. A combo box, for example, is an
  // AXPopUpButton with no facts, an AXComboBox when it takes typing, and an AXComboBox with the
  // secure subrole when it holds a password. A new fact needs a row with it and one without.
  const std::vector<Row> rows = {
      {ATSPI_ROLE_DIALOG, with([](RoleFacts& f) { f.parentIsApplication = true; }), "AXWindow", "AXDialog"},
      {ATSPI_ROLE_DIALOG, {}, "AXGroup", "AXApplicationDialog"},
      {ATSPI_ROLE_FILE_CHOOSER, with([](RoleFacts& f) { f.parentIsApplication = true; }), "AXWindow", "AXDialog"},
      {ATSPI_ROLE_ALERT, with([](RoleFacts& f) { f.parentIsApplication = true; }), "AXWindow", "AXDialog"},
      {ATSPI_ROLE_ALERT, {}, "AXGroup", "AXApplicationAlertDialog"},
      {ATSPI_ROLE_COMBO_BOX, with([](RoleFacts& f) { f.holdsPassword = true; }), "AXComboBox",
       "AXSecureTextField"},
      {ATSPI_ROLE_COMBO_BOX, with([](RoleFacts& f) { f.takesTyping = true; }), "AXComboBox", nullptr},
      {ATSPI_ROLE_COMBO_BOX, {}, "AXPopUpButton", nullptr},
      {ATSPI_ROLE_SPIN_BUTTON, with([](RoleFacts& f) { f.takesTyping = true; }), "AXTextField", nullptr},
      {ATSPI_ROLE_SPIN_BUTTON, {}, "AXIncrementor", nullptr},
      {ATSPI_ROLE_ENTRY, {}, "AXTextField", nullptr},
      {ATSPI_ROLE_TEXT, with([](RoleFacts& f) { f.multiLine = true; }), "AXTextArea", nullptr},
      {ATSPI_ROLE_ENTRY, with([](RoleFacts& f) { f.textInputType = "search"; }), "AXTextField", "AXSearchField"},
      {ATSPI_ROLE_TEXT, with([](RoleFacts& f) { f.textInputType = "password"; }), "AXTextField",
       "AXSecureTextField"},
      {ATSPI_ROLE_ENTRY, with([](RoleFacts& f) { f.textInputType = "email"; }), "AXTextField", nullptr},
      {ATSPI_ROLE_TEXT, with([](RoleFacts& f) { f.hidesText = true; }), "AXTextField", "AXSecureTextField"},
      {ATSPI_ROLE_ENTRY, with([](RoleFacts& f) {
         // Two facts compete here: hidden text must win over the search input type, or a field
         // that hides its text would be announced as a plain search field.
         f.hidesText = true;
         f.textInputType = "search";
       }),
       "AXTextField", "AXSecureTextField"},
      {ATSPI_ROLE_PASSWORD_TEXT, {}, "AXTextField", "AXSecureTextField"},
      {ATSPI_ROLE_MENU, with([](RoleFacts& f) { f.parentIsMenuBar = true; }), "AXMenuBarItem", nullptr},
      {ATSPI_ROLE_MENU, {}, "AXMenu", nullptr},
      {ATSPI_ROLE_LANDMARK, with([](RoleFacts& f) { f.xmlRoles = "navigation"; }), "AXGroup",
       "AXLandmarkNavigation"},
      {ATSPI_ROLE_LANDMARK, with([](RoleFacts& f) { f.xmlRoles = "search"; }), "AXGroup", "AXLandmarkSearch"},
      {ATSPI_ROLE_LANDMARK, with([](RoleFacts& f) { f.xmlRoles = "banner"; }), "AXGroup", nullptr},
      // Facts of other rows change nothing.
      {ATSPI_ROLE_PUSH_BUTTON, with([](RoleFacts& f) { f.parentIsApplication = f.takesTyping = true; }), "AXButton",
       nullptr},
      {ATSPI_ROLE_FRAME, {}, "AXWindow", nullptr},
      {ATSPI_ROLE_PAGE_TAB, {}, "AXRadioButton", "AXTabButton"},
      {ATSPI_ROLE_INVALID, {}, nullptr, nullptr},
      {ATSPI_ROLE_REDUNDANT_OBJECT, {}, nullptr, nullptr},
  };
  // Makes a std::string of either side, so that EXPECT_EQ compares the words and not the pointers.
  // Null has to be replaced first, because constructing a std::string from a null pointer is
  // undefined.
  const auto text = [](const char* word) { return std::string(word ? word : "(none)"); };
  for (const Row& row : rows) {
    const linux_backend::Roles roles = linux_backend::rolesFrom(row.role, row.facts);
    EXPECT_EQ(text(roles.role), text(row.expectedRole)) << "AT-SPI role " << row.role;
    EXPECT_EQ(text(roles.subrole), text(row.expectedSubrole)) << "AT-SPI role " << row.role;
  }
}

// A non-empty _NET_WM_NAME is returned as it is. Otherwise WM_NAME is converted by its encoding:
// in Latin-1 the byte e9 becomes the two UTF-8 bytes c3 a9, and bd becomes c2 bd. Text in another
// encoding passes if it is plain ASCII and gives an empty title if it holds escape sequences.
TEST(WindowTitle, AsTheTitleBarShowsIt) {
  using linux_backend::TitleEncoding;
  using linux_backend::windowTitle;
  struct Case {
    const char* what;
    std::string netWmName, wmName;
    // Describes wmName alone. The first row says latin1, yet its UTF-8 netWmName has to come back
    // byte for byte.
    TitleEncoding encoding;
    std::string expected;
  };
  const Case cases[] = {
      {"_NET_WM_NAME wins", "Caf\xc3\xa9 \xe2\x80\x94 Notes", "Cafe", TitleEncoding::latin1, "Caf\xc3\xa9 \xe2\x80\x94 Notes"},
      {"WM_NAME in Latin-1", "", "Caf\xe9 \xbd", TitleEncoding::latin1, "Caf\xc3\xa9 \xc2\xbd"},
      {"WM_NAME in UTF-8", "", "Caf\xc3\xa9", TitleEncoding::utf8, "Caf\xc3\xa9"},
      {"COMPOUND_TEXT, plain ASCII", "", "Terminal", TitleEncoding::other, "Terminal"},
      {"COMPOUND_TEXT with escapes", "", "\x1b-A\xe9", TitleEncoding::other, ""},
      {"no title at all", "", "", TitleEncoding::latin1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(windowTitle(c.netWmName, c.wmName, c.encoding), c.expected) << c.what;
}

// The window class is tried before the executable because several applications may run the same
// program. Both LibreOffice entries name oosplash and the running process is soffice.bin, so only
// the class can tell Writer from Calc.
TEST(DesktopEntries, MatchedByWindowClassThenIdThenTheOneExecutable) {
  using linux_backend::DesktopEntry;
  using linux_backend::matchDesktopEntry;
  // Each entry is name, desktop-file id, StartupWMClass and executable. Order matters for "Lower
  // Case": it stands before "Firefox ESR" and its class differs only in case. The query with
  // instance firefox-esr and class Firefox-esr must pass it over, which shows that an exact class
  // beats both an exact instance and an earlier match in any case.
  const std::vector<DesktopEntry> entries = {
      {"LibreOffice Writer", "libreoffice-writer", "libreoffice-writer", "/usr/lib/libreoffice/program/oosplash"},
      {"LibreOffice Calc", "libreoffice-calc", "libreoffice-calc", "/usr/lib/libreoffice/program/oosplash"},
      {"Calculator", "org.gnome.Calculator", "", "/usr/bin/gnome-calculator"},
      {"KeePassXC", "org.keepassxc.KeePassXC", "keepassxc", "/usr/bin/keepassxc"},
      {"Lower Case", "lower", "firefox-esr", "/usr/bin/other"},
      {"Firefox ESR", "firefox-esr", "Firefox-esr", "/usr/lib/firefox-esr/firefox-esr"},
      {"Tool A", "tool-a", "", "/usr/bin/python3.11"},
      {"Tool B", "tool-b", "", "/usr/bin/python3.11"},
      {"Mail", "mail", "", "/usr/bin/mailer"},
      {"Mail", "mail-compose", "", "/usr/bin/mailer"},
  };
  struct Case {
    const char* what;
    std::string executable, instance, wmClass;
    // Empty when no entry can be settled on. The executable decides only if all entries that run
    // it agree on the name: python3.11 leads to Tool A and Tool B and gives nothing, while mailer
    // leads to two entries both named Mail and gives Mail.
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"StartupWMClass by class", "/usr/lib/libreoffice/program/soffice.bin", "libreoffice-writer",
       "libreoffice-writer", "LibreOffice Writer"},
      {"StartupWMClass by instance", "", "keepassxc", "KeePassXC", "KeePassXC"},
      {"exact case before any case", "", "firefox-esr", "Firefox-esr", "Firefox ESR"},
      {"any case when nothing is exact", "", "", "KEEPASSXC", "KeePassXC"},
      {"desktop-file id", "", "", "org.gnome.calculator", "Calculator"},
      {"the one entry running the executable", "/usr/bin/gnome-calculator", "", "", "Calculator"},
      {"executable shared by two applications", "/usr/bin/python3.11", "tool", "Tool", std::nullopt},
      {"two entries of one application", "/usr/bin/mailer", "", "", "Mail"},
      {"nothing to match by", "", "", "", std::nullopt},
      {"no entry", "/usr/bin/unknown", "unknown", "Unknown", std::nullopt},
  };
  // All queries share the one list, so an added entry can change the answer of rows that look
  // unrelated; a differently named entry for /usr/bin/mailer would turn "Mail" into no answer.
  for (const Case& c : cases)
    EXPECT_EQ(matchDesktopEntry(entries, c.executable, c.instance, c.wmClass), c.expected) << c.what;
}

// Only regular files within the size bound are read: a FIFO would block the
// reader for good, a sparse gigabyte cost it seconds.
TEST(DesktopEntries, ReadOnlyFromRegularFilesOfBoundedSize) {
  // Two roots, passed to the reader with user first; that order decides which file wins when both
  // hold the same id.
  TempDirectory user, system;
  ASSERT_FALSE(user.path().empty());
  ASSERT_FALSE(system.path().empty());
  const fs::path home(user.path()), shared(system.path());
  // Writes a complete, valid entry, so a file missing from the result was left out for the one
  // property its line sets up. The extra text still falls in the [Desktop Entry] group and has to
  // bring its own newline.
  auto write = [](const fs::path& path, const std::string& name, const std::string& extra = "") {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=true\n" << extra;
  };
  // Nothing ever opens this FIFO for writing, so a reader that opened it in the ordinary blocking
  // way would hang the test instead of failing it.
  ASSERT_EQ(mkfifo((home / "fifo.desktop").c_str(), 0600), 0);
  fs::create_directories(home / "kde");
  // A second FIFO one level down, because the check of the file type must also hold for files
  // found in subdirectories.
  ASSERT_EQ(mkfifo((home / "kde" / "fifo.desktop").c_str(), 0600), 0);
  {
    // The text is a valid entry, which leaves the size as the only reason to skip it. The
    // enclosing block closes the stream, and so writes its buffer out, before the file is resized.
    std::ofstream huge(home / "huge.desktop");
    huge << "[Desktop Entry]\nType=Application\nName=Huge\nExec=true\n";
  }
  // 1 << 30 is 1,073,741,824 bytes. Growing the file this way adds a hole that reads as zeros, so
  // on file systems with sparse files it takes next to no disk space.
  fs::resize_file(home / "huge.desktop", 1ull << 30);  // sparse
  // Its id is built from the path below the root, with the slash turned into a dash and the suffix
  // dropped: kde/tool.desktop becomes kde-tool.
  write(home / "kde" / "tool.desktop", "Tool", "StartupWMClass=ToolClass\n");
  // Present in both roots under the same id; the copy from the root listed first is the one to
  // keep, so the name must be "Mine".
  write(home / "shadowing.desktop", "Mine");
  write(shared / "shadowing.desktop", "Theirs");
  write(shared / "gone.desktop", "Gone", "Hidden=true\n");
  // The link leads to a regular file that says Hidden=true, so neither the id "gone" nor the id
  // "link" may turn up.
  fs::create_symlink(shared / "gone.desktop", home / "link.desktop");
  write(shared / "other.desktop", "Other");
  // Its content would pass as an entry; only the file name rules it out.
  write(shared / "notes.txt", "Not an entry");

  // Keyed by id so that the order of reading does not matter. A later entry with the same id
  // overwrites the earlier one, so if the reader returned both copies of "shadowing" in root
  // order, "Theirs" would end up here and the comparison would fail.
  std::map<std::string, std::pair<std::string, std::string>> found;  // id -> name, StartupWMClass
  // The missing third root must be passed over without costing the entries of the other two.
  for (const auto& entry : linux_backend::readDesktopEntries({home.string(), shared.string(), "/nonexistent"}))
    found[entry.id] = {entry.name, entry.startupWmClass};
  const std::map<std::string, std::pair<std::string, std::string>> expected = {
      {"kde-tool", {"Tool", "ToolClass"}},
      {"shadowing", {"Mine", ""}},
      {"other", {"Other", ""}},
  };
  // Comparing whole maps catches entries that should not be there as well as those that are
  // lacking.
  EXPECT_EQ(found, expected);
}

// Without a display and without any bus the backend answers, and says no.
class NoSession : public ::testing::Test {
 protected:
  // Runs once, before the first test of this suite. The variables are not put back, so tests that
  // run later in the same process have no session either.
  static void SetUpTestSuite() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"})
      unsetenv(name);
  }
};

TEST_F(NoSession, NothingIsReachableAndNothingFails) {
  EXPECT_FALSE(platform::copyWindowList(kWindowListOptions, 0));
  EXPECT_FALSE(platform::isProcessTrusted());

  // Making the element and setting its timeout must succeed without a bus; only the calls after
  // them, which need an answer from the application, are expected to fail.
  Element application = platform::createApplication(getpid());
  ASSERT_TRUE(application);
  EXPECT_EQ(platform::setMessagingTimeout(application, 0.5f), kSuccess);
  Element found;
  EXPECT_NE(platform::copyElementAtPosition(application, 10, 10, {}, found), kSuccess);
  // A failed lookup must leave the result empty, so a caller cannot mistake it for an element.
  EXPECT_FALSE(found);
  Value value;
  EXPECT_NE(platform::copyAttributeValue(application, "AXTitle", value), kSuccess);
  EXPECT_NE(platform::setAttributeValue(application, "AXManualAccessibility", true), kSuccess);

  Element everything = platform::createSystemWide();
  // Names this very process as owner of the window asked about, so the system-wide lookup is told
  // whom to ask and still has to report failure.
  AskedWindow own;
  own.entry.owner = getpid();
  EXPECT_NE(platform::copyElementAtPosition(everything, 10, 10, own, found), kSuccess);
}

TEST_F(NoSession, RunningApplicationComesFromProc) {
  const std::optional<RunningApplication> self = platform::runningApplication(getpid());
  ASSERT_TRUE(self);
  // ASSERT and not EXPECT, since the next line dereferences the optional and doing that to an
  // empty one is undefined. The same holds for self and localizedName.
  ASSERT_TRUE(self->bundlePath);
  // /proc/self/exe is a link to the running binary, so its parent is the directory the test was
  // started from, wherever it was built.
  EXPECT_EQ(*self->bundlePath, fs::read_symlink("/proc/self/exe").parent_path().string());
  ASSERT_TRUE(self->localizedName);
  // rfind with position 0 can match only at the start, which makes this a prefix test; anything
  // may follow the prefix.
  EXPECT_EQ(self->localizedName->rfind("linux_backend", 0), 0u) << *self->localizedName;

  EXPECT_FALSE(platform::runningApplication(0));
  EXPECT_FALSE(platform::runningApplication(-1));
  // 2,147,483,647 is far above the highest process id Linux hands out, so no process can have it.
  EXPECT_FALSE(platform::runningApplication(0x7fffffff));
}

// No bus is needed: the elements are made, copied and released locally, and the bad arguments have
// to be turned down with an error.
TEST(Elements, ReferencesAreCountedAndArgumentsChecked) {
  Element application = platform::createApplication(1);
  Element second = application.copy();
  // Drops the first reference while the copy still holds one. If copy() did not count, getPid
  // below would read an element already released.
  application.reset();
  // Starts at a value other than the expected 1, so the check proves that the call wrote it.
  Pid pid = 0;
  EXPECT_EQ(platform::getPid(second, pid), kSuccess);
  EXPECT_EQ(pid, 1);
  Element none;
  Element found;
  EXPECT_NE(platform::copyElementAtPosition(second, NAN, 1, {}, found), kSuccess);
  EXPECT_NE(platform::copyElementAtPosition(none, 1, 1, {}, found), kSuccess);
  // Set to true beforehand so that the last check shows the failing call itself writes false, and
  // a caller who ignores the error does not take the attribute for settable.
  bool settable = true;
  EXPECT_NE(platform::isAttributeSettable(none, "AXValue", settable), kSuccess);
  EXPECT_FALSE(settable);
}

// GTK 4 before 4.10 names an unnamed widget by its type and a button with
// a mnemonic label twice; gtk4_names.h.
TEST(Gtk4Names, TypeNamesAndDoubledNamesAreReadAsAPersonSaysThem) {
  // Given name and the name to report, where an empty string means none. Two equal halves around a
  // single space are first folded into one, then a name shaped like a type is dropped; "GtkButton
  // GtkButton" needs both steps. "7  7" has two spaces in the middle and so stays whole, and "7 8"
  // has unequal halves.
  const std::pair<const char*, const char*> names[] = {
      {"GtkImage", ""},
      {"AdwLeaflet", ""},
      {"GtkSourceView", ""},
      {"HistoryView", ""},          // the application's own type
      {"__main__+MyWidget", "__main__+MyWidget"},  // PyGObject's: not an identifier
      {"GitHub", ""},  // a real name of that shape is lost too (docs/linux.md)
      {"GdkX11Surface", ""},
      {"7 7", "7"},
      {"= =", "="},
      {"Add Row Add Row", "Add Row"},
      {"GtkButton GtkButton", ""},
      {"Undo", "Undo"},
      {"OK", "OK"},
      {"Basic", "Basic"},
      {"π", "π"},
      {"x2", "x2"},
      {"7 8", "7 8"},
      {"7  7", "7  7"},
      {"Gtk Image", "Gtk Image"},
      {"Save As…", "Save As…"},
      {"", ""},
  };
  for (const auto& [given, expected] : names) EXPECT_EQ(linux_backend::ownName(given), expected) << given;
}

TEST(Gtk4Names, OnlyGtk4Before410MakesThemUp) {
  // Toolkit name, version and whether names are made up. The minor number must be compared as a
  // number, since as text "4.10.0" sorts before "4.9.4". The toolkit name must match in case, and
  // a version without a readable minor number counts as no.
  const std::tuple<const char*, const char*, bool> toolkits[] = {
      {"GTK", "4.8.3", true},   {"GTK", "4.0", true},     {"GTK", "4.9.4", true},
      {"GTK", "4.10.0", false}, {"GTK", "4.14.2", false}, {"GTK", "5.0", false},
      {"GTK", "3.24.38", false}, {"gtk", "4.8.3", false},  {"GAIL", "4.8", false},
      {"GTK", "", false},       {"GTK", "4", false},      {"GTK", "4.x", false},
  };
  for (const auto& [toolkit, version, expected] : toolkits)
    EXPECT_EQ(linux_backend::makesUpNames(toolkit, version), expected) << toolkit << " " << version;
}

// The chains of recent descents (atspi_chains.h): a guess of what to ask,
// from the chain found nearest, bounded, and forgotten with their
// connections.
class Chains : public ::testing::Test {
 protected:
  using Refs = std::vector<linux_backend::ObjectRef>;
  // The kept chains are shared by the whole process. Sweeping before and after each test makes the
  // counts below start from zero in whatever order the tests run.
  void SetUp() override { linux_backend::sweepChainsOf({}, true); }
  void TearDown() override { linux_backend::sweepChainsOf({}, true); }
  // Puts an object on connection :1.5 unless told otherwise, so a test spells out the connection
  // only where it matters.
  static linux_backend::ObjectRef at(const std::string& path, const char* bus = ":1.5") { return {bus, path}; }
};

TEST_F(Chains, GuessesFollowTheChainFoundNearest) {
  using linux_backend::firstGuess;
  using linux_backend::guessFrom;
  using linux_backend::keepChain;
  const auto frame = at("/f"), box = at("/box"), grid = at("/grid"), open = at("/open"), save = at("/save");
  const auto list = at("/list"), item = at("/item");
  // With nothing kept there is no first guess, but a guess from a known object still holds that
  // object, so the caller has something to ask.
  EXPECT_TRUE(firstGuess(frame, 10, 10).objects.empty());
  EXPECT_EQ(guessFrom(frame, box, 10, 10).objects, Refs{box});
  keepChain(frame, 10, 10, {frame, box, grid, open});
  keepChain(frame, 60, 10, {frame, box, grid, save});
  keepChain(frame, 10, 300, {frame, box, list, item});
  // The point (12, 11) is 2 and 1 away from the first chain's (10, 10) but 48 away in x from the
  // second's (60, 10), so the first chain is the guess.
  EXPECT_EQ(firstGuess(frame, 12, 11).objects, (Refs{frame, box, grid, open}));
  EXPECT_FALSE(firstGuess(frame, 12, 11).samePoint);
  // samePoint is true only for the exact point a chain was kept at; (12, 11) is near enough for
  // the guess but not for this.
  EXPECT_TRUE(firstGuess(frame, 10, 10).samePoint);
  EXPECT_TRUE(guessFrom(frame, grid, 60, 10).samePoint);
  EXPECT_EQ(firstGuess(frame, 58, 10).objects, (Refs{frame, box, grid, save}));
  EXPECT_EQ(firstGuess(frame, 0, 250).objects, (Refs{frame, box, list, item}));
  // Below an answer that differs from the first guess: the nearest chain
  // that holds the object answered.
  EXPECT_EQ(guessFrom(frame, grid, 0, 250).objects, (Refs{grid, open}));
  // The list chain is nearest to (50, 250) but does not hold grid. Of the two that do, (60, 10)
  // has squared distance 100 + 57,600 and (10, 10) has 1,600 + 57,600, so the one ending in save
  // wins. The guess begins at grid, not at the frame.
  EXPECT_EQ(guessFrom(frame, grid, 50, 250).objects, (Refs{grid, save}));
  // The item ends the only chain that holds it, so nothing follows it in the guess, even though
  // another chain was kept at this very point.
  EXPECT_EQ(guessFrom(frame, item, 60, 10).objects, Refs{item});
  EXPECT_EQ(guessFrom(frame, at("/elsewhere"), 60, 10).objects, Refs{at("/elsewhere")});
  // The same chain found again takes the new point; the newest wins a tie.
  keepChain(frame, 60, 300, {frame, box, grid, open});
  EXPECT_EQ(firstGuess(frame, 60, 290).objects, (Refs{frame, box, grid, open}));
  // The chain to open has moved from (10, 10) to (60, 300), which leaves the one to save, at (60,
  // 10), as the nearest to (12, 11).
  EXPECT_EQ(firstGuess(frame, 12, 11).objects, (Refs{frame, box, grid, save}));
  keepChain(frame, 10, 300, {frame, box, grid, save});
  // All three chains are now 25 away: save and item at (10, 300), open at (60, 300). The save
  // chain was kept last and wins.
  EXPECT_EQ(firstGuess(frame, 35, 300).objects, (Refs{frame, box, grid, save}));
  EXPECT_EQ(linux_backend::keptChainCount(), 3u);
  // Chains start where they were kept, and only there.
  keepChain(frame, 0, 0, {box, grid});
  // An empty chain is dropped, as is the one before it, which does not begin with the frame it is
  // filed under; the count stays at 3.
  keepChain(at("/other"), 0, 0, {});
  EXPECT_EQ(linux_backend::keptChainCount(), 3u);
  // The box lies in the middle of kept chains, yet none was kept with it as the start, so it gets
  // no first guess.
  EXPECT_TRUE(firstGuess(box, 0, 0).objects.empty());
}

TEST_F(Chains, BoundedPerStartAndInAllAndForgottenWithTheirConnections) {
  using linux_backend::keepChain;
  const auto frame = at("/f");
  // Each chain gets its own end and its own x, so the x of a later query tells which of them
  // survived.
  for (int i = 0; i < 20; ++i) keepChain(frame, i, 0, {frame, at("/c" + std::to_string(i))});
  EXPECT_EQ(linux_backend::keptChainCount(), linux_backend::kChainsPerStart);
  // Of the ends c0 to c19 the last eight are left, so c12, at x = 12, is the nearest to the
  // origin.
  EXPECT_EQ(linux_backend::firstGuess(frame, 0, 0).objects.back(), at("/c12"));  // the oldest left
  // A chain through another application (a plug in a GTK 3 socket) goes
  // with either connection; the others stay.
  const auto plug = at("/plug", ":1.9");
  keepChain(frame, 100, 0, {frame, plug});
  // Makes up for the chain lost below. Keeping the plug pushes out c12 and the sweep of :1.9 takes
  // the plug, leaving c13 to c19; with this one the count is back at eight.
  keepChain(at("/g"), 0, 0, {at("/g"), at("/x")});
  linux_backend::sweepChainsOf({":1.9"}, false);
  EXPECT_EQ(linux_backend::firstGuess(frame, 100, 0).objects.back(), at("/c19"));
  EXPECT_EQ(linux_backend::keptChainCount(), linux_backend::kChainsPerStart);
  // All that is left runs on :1.5, whichever object it starts from, so this sweep must empty the
  // store.
  linux_backend::sweepChainsOf({":1.5"}, false);
  EXPECT_EQ(linux_backend::keptChainCount(), 0u);
  EXPECT_TRUE(linux_backend::firstGuess(frame, 0, 0).objects.empty());
  // However many starts: never more than the bound.
  for (int i = 0; i < 3000; ++i) {
    // A new start each time, so the bound per start never comes into play and only the bound on
    // the total can hold the count down. ASSERT stops at the first breach rather than reporting it
    // for each further round.
    const auto start = at("/s" + std::to_string(i));
    keepChain(start, 0, 0, {start});
    ASSERT_LE(linux_backend::keptChainCount(), linux_backend::kMaxKeptChains);
  }
  // Making room must cost older chains; the one just kept has to be there.
  EXPECT_EQ(linux_backend::firstGuess(at("/s2999"), 0, 0).objects, Refs{at("/s2999")});
}

}  // namespace
}  // namespace hitname

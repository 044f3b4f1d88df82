// Answers of the accessibility bus as the backend reads them
// (atspi_answers.h): an answer of another type than expected is a failed
// call, and the readers read nothing of a value of another type, however an
// application shapes its answer.
#include <atspi/atspi-constants.h>
#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bus/atspi_answers.h"

namespace hitname::linux_backend {
namespace {

// An answer whose body `write` appends.
struct Answer {
  DBusMessage* message = dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN);
  explicit Answer(const std::function<void(DBusMessageIter*)>& write) {
    DBusMessageIter at;
    dbus_message_iter_init_append(message, &at);
    write(&at);
  }
  ~Answer() { dbus_message_unref(message); }
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
};

void u32(DBusMessageIter* at, std::uint32_t value) { dbus_message_iter_append_basic(at, DBUS_TYPE_UINT32, &value); }
void i32(DBusMessageIter* at, std::int32_t value) { dbus_message_iter_append_basic(at, DBUS_TYPE_INT32, &value); }
void str(DBusMessageIter* at, const char* text) { dbus_message_iter_append_basic(at, DBUS_TYPE_STRING, &text); }
void path(DBusMessageIter* at, const char* text) { dbus_message_iter_append_basic(at, DBUS_TYPE_OBJECT_PATH, &text); }

void container(DBusMessageIter* at, int type, const char* signature,
               const std::function<void(DBusMessageIter*)>& write) {
  DBusMessageIter inner;
  dbus_message_iter_open_container(at, type, signature, &inner);
  write(&inner);
  dbus_message_iter_close_container(at, &inner);
}
void object(DBusMessageIter* at, const char* bus, const char* where) {
  container(at, DBUS_TYPE_STRUCT, nullptr, [&](DBusMessageIter* fields) {
    str(fields, bus);
    path(fields, where);
  });
}
void ints(DBusMessageIter* at, int count) {
  container(at, DBUS_TYPE_STRUCT, nullptr, [&](DBusMessageIter* fields) {
    for (int i = 0; i < count; ++i) i32(fields, i);
  });
}

struct TypeCase {
  const char* name;
  const char* expected;
  std::function<void(DBusMessageIter*)> body;
  bool accepted;
};

TEST(Answers, OnlyAnAnswerOfTheExpectedTypeIsTaken) {
  const TypeCase cases[] = {
      {"role", "(u)", [](DBusMessageIter* at) { u32(at, 7); }, true},
      {"roleAsSigned", "(u)", [](DBusMessageIter* at) { i32(at, 7); }, false},
      {"roleAsText", "(u)", [](DBusMessageIter* at) { str(at, "7"); }, false},
      {"roleTwice", "(u)",
       [](DBusMessageIter* at) {
         u32(at, 7);
         u32(at, 8);
       },
       false},
      {"nothing", "(u)", [](DBusMessageIter*) {}, false},
      {"extents", "((iiii))", [](DBusMessageIter* at) { ints(at, 4); }, true},
      {"extentsShort", "((iiii))", [](DBusMessageIter* at) { ints(at, 3); }, false},
      {"extentsLong", "((iiii))", [](DBusMessageIter* at) { ints(at, 5); }, false},
      {"extentsUnwrapped", "((iiii))",
       [](DBusMessageIter* at) {
         for (int i = 0; i < 4; ++i) i32(at, i);
       },
       false},
      {"object", "((so))", [](DBusMessageIter* at) { object(at, ":1.5", "/a"); }, true},
      {"objectOfTwoStrings", "((so))",
       [](DBusMessageIter* at) {
         container(at, DBUS_TYPE_STRUCT, nullptr, [](DBusMessageIter* fields) {
           str(fields, ":1.5");
           str(fields, "/a");
         });
       },
       false},
      {"objectsAsStrings", "(a(so))",
       [](DBusMessageIter* at) {
         container(at, DBUS_TYPE_ARRAY, "s", [](DBusMessageIter* items) { str(items, "/a"); });
       },
       false},
      {"propertyUnwrapped", "(v)", [](DBusMessageIter* at) { str(at, "name"); }, false},
  };
  for (const TypeCase& each : cases) {
    Answer answer(each.body);
    Reply reply;
    decode(answer.message, each.expected, reply);
    EXPECT_EQ(reply.ok(), each.accepted) << each.name;
    EXPECT_EQ(reply.error.empty(), each.accepted) << each.name;
    EXPECT_FALSE(reply.unknownMethod()) << each.name;
  }
}

TEST(Answers, ErrorsSayWhetherTheMethodIsUnknown) {
  const std::pair<const char*, bool> errors[] = {
      {DBUS_ERROR_UNKNOWN_METHOD, true},    {DBUS_ERROR_UNKNOWN_INTERFACE, true},
      {DBUS_ERROR_UNKNOWN_PROPERTY, true},  {DBUS_ERROR_NOT_SUPPORTED, true},
      {DBUS_ERROR_FAILED, false},           {DBUS_ERROR_UNKNOWN_OBJECT, false},
      {"org.example.UnknownMethod", false},
  };
  for (const auto& [name, unknown] : errors) {
    DBusMessage* error = dbus_message_new(DBUS_MESSAGE_TYPE_ERROR);
    dbus_message_set_error_name(error, name);
    Reply reply;
    decode(error, "(u)", reply);
    dbus_message_unref(error);
    EXPECT_FALSE(reply.ok()) << name;
    EXPECT_EQ(reply.error, name);
    EXPECT_EQ(reply.unknownMethod(), unknown) << name;
  }
}

// An answer of the expected type, taken.
struct Taken {
  Answer answer;
  Reply reply;
  Taken(const char* expected, const std::function<void(DBusMessageIter*)>& body) : answer(body) {
    decode(answer.message, expected, reply);
  }
};

void variant(DBusMessageIter* at, const char* signature, const std::function<void(DBusMessageIter*)>& write) {
  container(at, DBUS_TYPE_VARIANT, signature, write);
}

TEST(Answers, PropertiesOfAnotherTypeAreNotRead) {
  const Taken name("(v)", [](DBusMessageIter* at) { variant(at, "s", [](DBusMessageIter* v) { str(v, "OK"); }); });
  EXPECT_EQ(stringProperty(name.reply), "OK");
  const Taken number("(v)", [](DBusMessageIter* at) { variant(at, "i", [](DBusMessageIter* v) { i32(v, 3); }); });
  ASSERT_TRUE(number.reply.ok());
  EXPECT_EQ(stringProperty(number.reply), "");
  // A variant holding a variant of a string is not a string.
  const Taken nested("(v)", [](DBusMessageIter* at) {
    variant(at, "v", [](DBusMessageIter* v) { variant(v, "s", [](DBusMessageIter* w) { str(w, "OK"); }); });
  });
  ASSERT_TRUE(nested.reply.ok());
  EXPECT_EQ(stringProperty(nested.reply), "");
  DBusMessageIter value;
  ASSERT_TRUE(propertyOf(nested.reply, &value));
  std::int32_t count = -1;
  EXPECT_FALSE(readInt32(&value, count));
  EXPECT_FALSE(readObject(&value));
  EXPECT_FALSE(isObjectAt(&value));
  // A parent of three fields is no object reference.
  const Taken parent("(v)", [](DBusMessageIter* at) {
    variant(at, "(sos)", [](DBusMessageIter* v) {
      container(v, DBUS_TYPE_STRUCT, nullptr, [](DBusMessageIter* f) {
        str(f, ":1.5");
        path(f, "/a");
        str(f, "x");
      });
    });
  });
  ASSERT_TRUE(propertyOf(parent.reply, &value));
  EXPECT_FALSE(isObjectAt(&value));
  EXPECT_FALSE(readObject(&value));
}

TEST(Answers, ObjectsListsAndDictionaries) {
  const Taken null("((so))", [](DBusMessageIter* at) { object(at, ":1.5", "/org/a11y/atspi/null"); });
  EXPECT_FALSE(objectOf(null.reply));
  const Taken one("((so))", [](DBusMessageIter* at) { object(at, ":1.5", "/a"); });
  EXPECT_EQ(objectOf(one.reply), (ObjectRef{":1.5", "/a"}));

  // The limit counts the list's entries, the null object among them.
  const Taken list("(a(so))", [](DBusMessageIter* at) {
    container(at, DBUS_TYPE_ARRAY, "(so)", [](DBusMessageIter* items) {
      for (const char* where : {"/a", "/org/a11y/atspi/null", "/c"}) object(items, ":1.5", where);
    });
  });
  EXPECT_EQ(objectsOf(list.reply, 2), (std::vector<ObjectRef>{{":1.5", "/a"}}));
  EXPECT_EQ(objectsOf(list.reply, 9).size(), 2u);

  // The first two words of a state set; a third is beyond every state.
  const Taken states("(au)", [](DBusMessageIter* at) {
    container(at, DBUS_TYPE_ARRAY, "u", [](DBusMessageIter* words) {
      for (std::uint32_t word : {0x5u, 0x2u, 9u}) u32(words, word);
    });
  });
  EXPECT_EQ(stateBitsOf(states.reply), 0x200000005u);

  // The first labelled-by relation that names an object.
  const Taken relations("(a(ua(so)))", [](DBusMessageIter* at) {
    container(at, DBUS_TYPE_ARRAY, "(ua(so))", [](DBusMessageIter* set) {
      const auto relation = [&](std::uint32_t type, std::vector<const char*> targets) {
        container(set, DBUS_TYPE_STRUCT, nullptr, [&](DBusMessageIter* fields) {
          u32(fields, type);
          container(fields, DBUS_TYPE_ARRAY, "(so)", [&](DBusMessageIter* items) {
            for (const char* target : targets) object(items, ":1.5", target);
          });
        });
      };
      relation(ATSPI_RELATION_LABEL_FOR, {"/x"});
      relation(ATSPI_RELATION_LABELLED_BY, {});
      relation(ATSPI_RELATION_LABELLED_BY, {"/org/a11y/atspi/null"});
      relation(ATSPI_RELATION_LABELLED_BY, {"/label", "/other"});
    });
  });
  EXPECT_EQ(relationTargetOf(relations.reply, ATSPI_RELATION_LABELLED_BY), (ObjectRef{":1.5", "/label"}));
  EXPECT_FALSE(relationTargetOf(relations.reply, ATSPI_RELATION_DESCRIBED_BY));

  // Properties of GetAll: each read by the type it has.
  const Taken all("(a{sv})", [](DBusMessageIter* at) {
    container(at, DBUS_TYPE_ARRAY, "{sv}", [](DBusMessageIter* entries) {
      const auto entry = [&](const char* key, const char* signature, const std::function<void(DBusMessageIter*)>& v) {
        container(entries, DBUS_TYPE_DICT_ENTRY, nullptr, [&](DBusMessageIter* e) {
          str(e, key);
          variant(e, signature, v);
        });
      };
      entry("Name", "i", [](DBusMessageIter* v) { i32(v, 1); });
      entry("ChildCount", "i", [](DBusMessageIter* v) { i32(v, 4); });
      entry("Description", "s", [](DBusMessageIter* v) { str(v, "d"); });
    });
  });
  DBusMessageIter body;
  ASSERT_TRUE(bodyOf(all.reply, &body));
  std::vector<std::string> read;
  forEachEntry(&body, [&](const char* key, DBusMessageIter* entry) {
    DBusMessageIter value;
    ASSERT_TRUE(readVariant(entry, &value));
    std::int32_t number = 0;
    if (const char* text = readString(&value)) read.push_back(std::string(key) + "=" + text);
    else if (readInt32(&value, number)) read.push_back(std::string(key) + "=" + std::to_string(number));
  });
  EXPECT_EQ(read, (std::vector<std::string>{"Name=1", "ChildCount=4", "Description=d"}));
}

}  // namespace
}  // namespace hitname::linux_backend

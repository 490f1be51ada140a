/*
 * Drives the crypto method handler end to end through a messenger and a channel, and compares the
 * PBKDF2-HMAC-SHA384 keys it returns with fixed hex values. A valid request is answered later
 * through the Qt event loop, so the tests that derive keys spin that loop until the callback
 * fires, while refusals can be checked as soon as the call returns. A QCoreApplication must
 * therefore exist before these tests run. Further tests pin the argument limits, the choice
 * between an error and a not-implemented answer, and the messenger's rule of one answer per call.
 */
#include <QCoreApplication>
#include <QMetaObject>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <optional>

#include "crypto_channel.h"

namespace zv::host {
namespace {

// Calls the handler and returns its one answer, waiting for a derivation that runs on a worker.
MethodAnswer call(const std::string& method, ChannelValue arguments) {
  // A new messenger and channel for each call keep a handler or pending answer from one case out
  // of the next.
  Messenger messenger;
  MethodChannel channel(&messenger, "zelvoran/crypto");
  channel.setMethodCallHandler(HandleCryptoCall);
  auto answer = std::make_shared<std::optional<MethodAnswer>>();
  auto answers = std::make_shared<int>(0);
  // The callback holds its own shares of both results, so an answer that arrives after the wait
  // has timed out and this function has returned still writes to live memory.
  channel.invokeMethod(method, std::move(arguments), [answer, answers](MethodAnswer a) {
    *answer = std::move(a);
    ++*answers;
  });
  // The wait ends as soon as an answer is counted; 300000 ms is only the ceiling. EXPECT is used
  // because ASSERT cannot return from a function with a result.
  EXPECT_TRUE(QTest::qWaitFor([&] { return *answers > 0; }, 300000));
  // One more pass over the event queue gives a wrongly queued second answer the chance to be
  // counted before the check for exactly one.
  QCoreApplication::processEvents();
  EXPECT_EQ(*answers, 1);
  // After a timeout the optional is still empty, so the caller gets a default answer instead of an
  // invalid read.
  return answer->value_or(MethodAnswer{});
}

// Copies by length, not up to a terminator, so zero bytes inside a std::string survive.
ChannelBytes bytes(std::string_view text) { return ChannelBytes(text.begin(), text.end()); }

// Writes the high half of each byte first: 0xc0 gives index 12, then 0, hence "c0".
std::string hex(const ChannelBytes& data) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : data) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Rounds and length are taken as channel values, not integers, so a test can choose the type that
// is sent as well as the number.
ChannelMap args(ChannelValue rounds, ChannelValue length, ChannelValue password = ChannelValue(bytes("password")),
                ChannelValue salt = ChannelValue(bytes("salt"))) {
  return ChannelMap{{"password", std::move(password)}, {"salt", std::move(salt)}, {"rounds", std::move(rounds)},
                    {"length", std::move(length)}};
}

TEST(CryptoChannel, DerivesRfc8018Pbkdf2HmacSha384) {
  struct Case {
    std::string password, salt;
    std::int32_t rounds, length;
    std::string expected;
  };
  // One SHA-384 block is 48 bytes, so the 64-byte row needs a second block and uses 16 bytes of
  // it, while the shorter rows cut the first block: length 1 yields "c0", the first byte of the
  // first row. The explicit lengths 9 and 5 keep the embedded zeros, where a plain literal would
  // end at "pass" and "sa". Empty password and salt are valid input.
  const Case cases[] = {
      {"password", "salt", 1, 48,
       "c0e14f06e49e32d73f9f52ddf1d0c5c7191609233631dadd76a567db42b78676b38fc800cc53ddb642f5c74442e62be4"},
      {"password", "salt", 2, 48,
       "54f775c6d790f21930459162fc535dbf04a939185127016a04176a0730c6f1f4fb48832ad1261baadd2cedd50814b1c8"},
      {"password", "salt", 4096, 48,
       "559726be38db125bc85ed7895f6e3cf574c7a01c080c3447db1e8a76764deb3c307b94853fbe424f6488c5f4f1289626"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 64,
       "819143ad66df9a552559b9e131c52ae6c5c1b0eed18f4d283b8c5c9eaeb92b392c147cc2d2869d58ffe2f7da13d15f8d925721f0ed1afafa"
       "24480d55cf6060b1"},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16, "a3f00ac8657e095f8e0823d232fc60b3"},
      {"", "", 1, 32, "4bb042a5c28cee6f66f991c717fd770267787e2bb3031eae270d87d63ad99534"},
      {"password", "salt", 1, 1, "c0"},
  };
  for (const auto& c : cases) {
    const MethodAnswer answer =
        call("pbkdf2Sha384", args(c.rounds, c.length, bytes(c.password), bytes(c.salt)));
    ASSERT_TRUE(answer.ok()) << answer.code;
    const auto* key = answer.value.as<ChannelBytes>();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->size(), static_cast<std::size_t>(c.length));
    EXPECT_EQ(hex(*key), c.expected) << "rounds " << c.rounds;
  }
}

// The derivation runs off the calling thread: the call returns at once, the event loop goes on turning,
// and the key arrives later on the calling thread.
TEST(CryptoChannel, DerivesOnAWorkerWhileTheEventLoopTurns) {
  Messenger messenger;
  MethodChannel channel(&messenger, "zelvoran/crypto");
  channel.setMethodCallHandler(HandleCryptoCall);
  auto order = std::make_shared<std::vector<std::string>>();
  auto answer = std::make_shared<std::optional<MethodAnswer>>();
  auto answeredOn = std::make_shared<QThread*>(nullptr);
  channel.invokeMethod("pbkdf2Sha384", args(600000, 32), [order, answer, answeredOn](MethodAnswer a) {
    order->push_back("answer");
    *answer = std::move(a);
    *answeredOn = QThread::currentThread();
  });
  // Checked before the event loop gets a turn, so an entry here could only come from a callback
  // run inside invokeMethod.
  EXPECT_TRUE(order->empty()) << "the call waited for the derivation";
  // Queued after the call: it runs before the answer, which is queued only once the rounds are done.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [order] { order->push_back("event"); }, Qt::QueuedConnection);
  // Must be fatal, since the lines below dereference the optional.
  ASSERT_TRUE(QTest::qWaitFor([&] { return answer->has_value(); }, 300000));
  EXPECT_EQ(*order, (std::vector<std::string>{"event", "answer"}));
  EXPECT_EQ(*answeredOn, QCoreApplication::instance()->thread());
  ASSERT_TRUE((*answer)->ok());
  EXPECT_EQ((*answer)->value.as<ChannelBytes>()->size(), 32u);

  // Bad arguments need no worker: they are answered during the call.
  int answers = 0;
  // Capturing a local by reference is fine here because the refusal arrives before invokeMethod
  // returns, which is also why the count is read without waiting.
  channel.invokeMethod("pbkdf2Sha384", args(0, 32), [&](MethodAnswer a) {
    ++answers;
    EXPECT_EQ(a.code, "bad_args");
  });
  EXPECT_EQ(answers, 1);
}

TEST(CryptoChannel, ArgumentTable) {
  struct Case {
    const char* what;
    ChannelMap arguments;
    bool accepted;
  };
  // Accepted ranges are 1 to 10,000,000 rounds and 1 to 64 bytes. Integer width does not matter,
  // only the value: a 64-bit 2 passes and 2^40 fails. A real number is refused even when whole, as
  // 1000.0 is. The last row builds its map by hand because args always supplies a password.
  const Case cases[] = {
      {"rounds at the bound", args(10'000'000, 1), true},
      {"rounds one over", args(10'000'001, 1), false},
      {"rounds zero", args(0, 1), false},
      {"rounds negative", args(-1, 1), false},
      {"rounds as 64-bit", args(std::int64_t{2}, 16), true},
      {"rounds as 64-bit out of range", args(std::int64_t{1} << 40, 16), false},
      {"rounds as a real number", args(1000.0, 16), false},
      {"length at the bound", args(1, 64), true},
      {"length one over", args(1, 65), false},
      {"length zero", args(1, 0), false},
      {"length as 64-bit", args(1, std::int64_t{64}), true},
      {"password as text", args(1, 16, ChannelValue("password")), false},
      {"salt as an int list", args(1, 16, bytes("pw"), ChannelValue(std::vector<std::int32_t>{1, 2})), false},
      {"password missing", ChannelMap{{"salt", bytes("s")}, {"rounds", 1}, {"length", 16}}, false},
  };
  for (const auto& c : cases) {
    const MethodAnswer answer = call("pbkdf2Sha384", c.arguments);
    if (c.accepted) {
      EXPECT_TRUE(answer.ok()) << c.what;
    } else {
      // All refusals share one code and message, so the answer does not tell which argument was
      // wrong.
      EXPECT_EQ(answer.kind, MethodAnswer::Kind::Error) << c.what;
      EXPECT_EQ(answer.code, "bad_args") << c.what;
      EXPECT_EQ(answer.message, "password, salt, rounds and length are needed") << c.what;
    }
  }
}

TEST(CryptoChannel, ExtraAndNonTextKeysAreIgnored) {
  ChannelMap plain = args(2, 48);
  ChannelMap extra = plain;
  extra.emplace("colour", "blue");
  extra.emplace(ChannelValue(std::int32_t{7}), ChannelValue(bytes("x")));
  const MethodAnswer a = call("pbkdf2Sha384", plain);
  const MethodAnswer b = call("pbkdf2Sha384", extra);
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  // Equal keys show that the additional entries did not reach the derivation.
  EXPECT_EQ(*a.value.as<ChannelBytes>(), *b.value.as<ChannelBytes>());

  // A byte list under a non-text key does not count as the password.
  ChannelMap numericKey{{ChannelValue(std::int32_t{1}), bytes("password")}, {"salt", bytes("s")},
                        {"rounds", 1}, {"length", 16}};
  EXPECT_EQ(call("pbkdf2Sha384", numericKey).code, "bad_args");
}

TEST(CryptoChannel, OtherMethodsAndNonMapArgumentsAreNotImplemented) {
  // Method names match case-sensitively. The known method with arguments that are not a map counts
  // as not implemented, whereas a map with unusable contents gives "bad_args".
  const std::pair<std::string, ChannelValue> cases[] = {
      {"share", ChannelMap{}},
      {"toJpeg", ChannelValue()},
      {"tuneInfo", ChannelMap{{"path", "/music/song.mp3"}}},
      {"cutTune", ChannelMap{{"path", "/music/song.mp3"}, {"start", 30.0}}},
      {"PBKDF2SHA384", args(1, 16)},
      {"pbkdf2Sha384", ChannelValue()},
      {"pbkdf2Sha384", ChannelList{ChannelValue(bytes("p"))}},
      {"pbkdf2Sha384", ChannelValue("text")},
  };
  for (const auto& [method, arguments] : cases)
    EXPECT_EQ(call(method, arguments).kind, MethodAnswer::Kind::NotImplemented) << method;
}

TEST(CryptoChannel, ArgumentReaders) {
  const ChannelMap map{{"i32", std::int32_t{-5}}, {"i64", std::int64_t{1} << 33}, {"real", 2.5},
                       {"bytes", bytes("ab")}, {"text", "ab"}};
  EXPECT_EQ(IntegerArgument(map, "i32"), -5);
  // 2^33 does not fit in 32 bits, so this fails if the reader narrows the value.
  EXPECT_EQ(IntegerArgument(map, "i64"), std::int64_t{1} << 33);
  // A missing or non-integer entry reads as 0, a value that the argument table refuses for both
  // rounds and length.
  EXPECT_EQ(IntegerArgument(map, "real"), 0);
  EXPECT_EQ(IntegerArgument(map, "missing"), 0);
  ASSERT_NE(BytesArgument(map, "bytes"), nullptr);
  EXPECT_EQ(BytesArgument(map, "bytes")->size(), 2u);
  EXPECT_EQ(BytesArgument(map, "text"), nullptr);
  EXPECT_EQ(BytesArgument(map, "missing"), nullptr);
}

TEST(Messenger, UnansweredOrUnhandledCallsEndAsNotImplemented) {
  Messenger messenger;
  MethodChannel channel(&messenger, "zelvoran/crypto");
  int answers = 0;
  MethodAnswer last;
  // The same counter serves all three calls below, so the expected totals are cumulative.
  auto count = [&](MethodAnswer a) {
    ++answers;
    last = std::move(a);
  };
  // No handler is set yet, and the caller is still answered, before invokeMethod returns.
  channel.invokeMethod("anything", {}, count);
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(last.kind, MethodAnswer::Kind::NotImplemented);

  channel.setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult> result) {
    result->success(std::int32_t{1});
    result->error("late", "ignored");  // a second answer is dropped
  });
  channel.invokeMethod("x", {}, count);
  EXPECT_EQ(answers, 2);
  // The total of 2 shows the late error was not delivered, and the success that came first stands.
  EXPECT_TRUE(last.ok());

  // This handler lets its result be destroyed unanswered; the caller must still get one answer
  // instead of waiting forever.
  channel.setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult>) {});
  channel.invokeMethod("x", {}, count);
  EXPECT_EQ(answers, 3);
  EXPECT_EQ(last.kind, MethodAnswer::Kind::NotImplemented);
}

}  // namespace
}  // namespace zv::host

// Bodies offered to the page: read as they arrive, by their own address once, dropped when left
// too long; and whether the page's text of one is the body.
#include "shell/served_bodies.h"

#include <gtest/gtest.h>

#include <thread>

namespace pelmora::shell {
namespace {

using namespace std::chrono_literals;

std::string pathOf(const std::string& address) {
  return address.substr(std::string("pelmora://localhost").size());
}

std::shared_ptr<BodyStream> streamOf(const std::string& bytes) {
  auto stream = std::make_shared<BodyStream>();
  stream->append(bytes);
  return stream;
}

TEST(ServedBodies, AStreamIsTakenOnceByItsOwnAddressAndAnUntakenOneGoesInTime) {
  ServedBodies bodies("pelmora://localhost", 50ms);
  const auto firstStream = streamOf("first");
  const std::string first = bodies.offer(firstStream);
  const std::string second = bodies.offer(streamOf("second"));
  EXPECT_NE(first, second);
  EXPECT_EQ(bodies.take("/index.html"), nullptr);
  EXPECT_EQ(bodies.take(pathOf(second) + "x"), nullptr);
  EXPECT_EQ(bodies.take(pathOf(second))->bytes(), "second");
  EXPECT_EQ(bodies.take(pathOf(second)), nullptr);

  std::this_thread::sleep_for(100ms);
  const std::string third = bodies.offer(streamOf("third"));
  EXPECT_EQ(bodies.take(pathOf(first)), nullptr) << "left past its time";
  EXPECT_EQ(bodies.take(pathOf(third))->bytes(), "third");
}

TEST(BodyStream, IsReadAsItArrivesAndWakesItsReaderOnlyAfterItFoundNothing) {
  BodyStream stream;
  std::vector<bool> wakes;
  stream.onChange([&](bool ended) { wakes.push_back(ended); });
  char into[8] = {};
  EXPECT_EQ(stream.read(0, into, sizeof into), 0U);
  stream.append("Dal ");
  stream.append("₹120");  // the reader has not looked again since its wake
  EXPECT_EQ(wakes, std::vector<bool>{false});
  EXPECT_EQ(stream.read(2, into, 4), 4U);
  EXPECT_EQ(std::string(into, 4), "l \xE2\x82");
  stream.append(" ghee");
  EXPECT_EQ(wakes, std::vector<bool>{false}) << "a read that found bytes waits for nothing";
  EXPECT_EQ(stream.read(stream.size(), into, sizeof into), 0U);
  stream.append("!");
  EXPECT_FALSE(stream.ended());
  stream.end();
  EXPECT_TRUE(stream.ended());
  EXPECT_EQ(wakes, (std::vector<bool>{false, false, true}));
}

TEST(BodyStream, ABodyOverSeveralBlocksReadsBackWhole) {
  std::string body;
  for (std::size_t i = 0; body.size() < 2 * BodyStream::kBlockSize + 777; ++i) {
    body += "{\"id\":" + std::to_string(i) + ",\"name\":\"Crème brûlée\"},";
  }
  BodyStream stream;
  // Parts of odd sizes, so that some fall across the blocks' bounds.
  for (std::size_t at = 0; at < body.size(); at += 65521) {
    stream.append(std::string_view(body).substr(at, 65521));
  }
  ASSERT_EQ(stream.size(), body.size());
  EXPECT_EQ(stream.bytes(), body);
  EXPECT_TRUE(stream.readsAsText());
  std::string read(body.size(), '\0');
  for (std::size_t at = 0; at < body.size();) {
    at += stream.read(at, read.data() + at, 40000);
  }
  EXPECT_EQ(read, body);
  std::string across(10, '\0');
  EXPECT_EQ(stream.read(BodyStream::kBlockSize - 4, across.data(), 10), 10U);
  EXPECT_EQ(across, body.substr(BodyStream::kBlockSize - 4, 10));
}

TEST(BodyStream, ReadsAsTextOnlyWhenItsTextIsTheBodyExactly) {
  const struct {
    std::vector<std::string> parts;
    bool text;
  } cases[] = {
      {{"{\"name\":\"Crème brûlée\",\"tag\":\"🍛\"}"}, true},
      // A character cut across two parts is whole once both are in.
      {{"Dal \xE2\x82",
        "\xB9"
        "120"},
       true},
      {{"\xF0\x9F", "\x8D", "", "\x9B!"}, true},  // over four parts
      {{"\xE2\x82\xB9\xE2", "\x82\xB9"}, true},
      {{}, true},
      {{"Dal \xE2\x82"}, false},         // cut off at the end
      {{"Dal \xE2\x82", "120"}, false},  // and not followed by the rest
      {{"\xE2", "\x82", "12"}, false},
      {{"\x80", "aa"}, false},      // a lone continuation byte at a part's end
      {{"\xEF\xBB\xBF{}"}, false},  // a byte order mark, which decoding drops
      {{"caf\xE9"}, false},         // Latin-1
      {{"\xED\xA0\xBC"}, false},    // a lone surrogate
      {{"\xC0\xAF"}, false},        // an overlong form
      {{std::string(1000, 'a') + "\xFF" + "aaaaaaaa"}, false},  // past the eight-byte steps
  };
  for (const auto& c : cases) {
    BodyStream stream;
    for (const auto& part : c.parts)
      stream.append(part);
    EXPECT_EQ(stream.readsAsText(), c.text) << ::testing::PrintToString(c.parts);
  }
}

}  // namespace
}  // namespace pelmora::shell

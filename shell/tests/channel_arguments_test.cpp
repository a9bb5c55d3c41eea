// Arguments as the channel delivers them give the value our own reader gives for the same text.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <string>

#include "shell/call_arguments.h"
#include "shell/qt/json_arguments.h"

namespace pelmora::shell {
namespace {

// The arguments of a channel message whose text is `text`, as Qt's reader gives them.
QJsonValue channelValue(const std::string& text) {
  const QByteArray message = QByteArray("{\"args\":[") + text.c_str() + "]}";
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(message, &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
  return document.object().value("args").toArray().at(0);
}

std::string nested(std::size_t depth) {
  return std::string(depth, '[') + "1" + std::string(depth, ']');
}

// Compared with keys sorted: the order of argument keys means nothing to the handlers (Qt sorts
// them), while the kind of each value does (a resource id must be an unsigned number).
nlohmann::json sorted(const Json& value) {
  return nlohmann::json::parse(value.dump());
}

nlohmann::json kinds(const Json& value) {
  if (value.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& entry : value) {
      out.push_back(kinds(entry));
    }
    return out;
  }
  if (value.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, entry] : value.items()) {
      out[key] = kinds(entry);
    }
    return out;
  }
  return static_cast<int>(value.type());
}

// A list long enough to be converted apart, beside the others, of every kind of entry, and a short
// list inside it.
std::string longList(std::size_t entries, const std::string& last) {
  std::string text = "[";
  const std::string kinds[] = {"7", "-3", "120.5", R"("Bench dish")", "null", "true", "[1,[2]]"};
  for (std::size_t i = 0; i + 1 < entries; ++i) {
    text += kinds[i % std::size(kinds)] + ",";
  }
  return text + last + "]";
}

TEST(ChannelArguments, GiveWhatTheTextGives) {
  const std::string texts[] = {
      R"j({"db":"sqlite:kot.db","statements":[{"query":"INSERT INTO items VALUES (?, ?, ?)","values":[7,-3,120.5]}]})j",
      // Whole numbers stay integers (unsigned unless negative), so ids and counts still read as
      // ids and counts; the rest stay fractional.
      R"j({"rid":4294967295,"offset":-1,"price":0.1,"big":1e+21,"tiny":5e-324,"zero":0})j",
      R"j({"text":"₹ 120.00 🍕 Crème brûlée","nul":"Counter\u0000Kitchen","empty":""})j",
      R"j({"flags":[true,false,null],"nested":{"z":1,"a":{"b":[[]]}},"list":[]})j",
      "null",
      nested(kMaxArgumentDepth),
      R"j({"statements":[{"query":"INSERT","columns":[)j" + longList(5000, "0") + "," +
          longList(5000, R"("end")") + "]}," + longList(4096, longList(4096, "1")) + "]}",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text.substr(0, 60));
    const auto read = argumentsFromChannel(channelValue(text));
    ASSERT_TRUE(read) << read.error();
    // Compared as text with sorted keys: the order of argument keys means nothing to the
    // handlers (Qt sorts them), while a number's kind does, and the text shows it (7 or 7.0).
    const auto canonical = [](const Json& value) {
      return nlohmann::json::parse(value.dump()).dump();
    };
    EXPECT_EQ(canonical(read.value()), canonical(parseArguments(text).value()));
  }
}

TEST(ChannelArguments, RefuseWhatIsNestedTooDeepAsTheTextReaderDoes) {
  // Also where the deep part is inside a long list, which is converted apart.
  for (const auto& text : {nested(kMaxArgumentDepth + 1),
                           "[0," + longList(5000, nested(kMaxArgumentDepth - 1)) + "]"}) {
    const auto read = argumentsFromChannel(channelValue(text));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), parseArguments(text).error());
  }
}

}  // namespace
}  // namespace pelmora::shell

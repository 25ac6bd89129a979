// One JSON object, built member by member in the order given and printed on
// one line (nlohmann-json does the writing). Strings go in as UTF-8; bytes
// that are no valid UTF-8 come out as U+FFFD.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

// Members keep their order: {"port":2,"type":6,"id":"…"}.
using Json = nlohmann::ordered_json;

// The text of a value on one line, without blanks.
std::string JsonText(const Json& value);

// The JSON string literal of the text, quotes included.
std::string JsonString(std::string_view utf8);

class JsonObject {
 public:
  JsonObject& Add(std::string_view key, long long number) { return Set(key, number); }
  JsonObject& Add(std::string_view key, int number) { return Set(key, number); }
  JsonObject& Add(std::string_view key, std::string_view text) { return Set(key, text); }
  JsonObject& Add(std::string_view key, const char* text) { return Set(key, std::string_view(text)); }
  JsonObject& Add(std::string_view key, bool value) { return Set(key, value); }
  JsonObject& Add(std::string_view key, const std::vector<std::string>& texts) { return Set(key, texts); }
  // A member whose value is already JSON text (an object or an array of them).
  JsonObject& AddRaw(std::string_view key, std::string_view json) { return Set(key, Json::parse(json)); }
  std::string Text() const { return JsonText(value_); }

 private:
  JsonObject& Set(std::string_view key, Json value) {
    value_[std::string(key)] = std::move(value);
    return *this;
  }
  Json value_ = Json::object();
};

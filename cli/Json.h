// One flat JSON object, built member by member and printed on one line.
// Strings go in as UTF-8 and come out escaped: quote, backslash and every
// control character; bytes that are no valid UTF-8 become U+FFFD.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The JSON string literal of the text, quotes included.
std::string JsonString(std::string_view utf8);

class JsonObject {
 public:
  JsonObject& Add(std::string_view key, long long number);
  JsonObject& Add(std::string_view key, int number) { return Add(key, static_cast<long long>(number)); }
  JsonObject& Add(std::string_view key, std::string_view text);
  JsonObject& Add(std::string_view key, const char* text) { return Add(key, std::string_view(text)); }
  JsonObject& Add(std::string_view key, bool value);
  JsonObject& Add(std::string_view key, const std::vector<std::string>& texts);
  // A member whose value is already JSON (an object or an array of them).
  JsonObject& AddRaw(std::string_view key, std::string_view json);
  std::string Text() const { return "{" + members_ + "}"; }

 private:
  void Key(std::string_view key);
  std::string members_;
};

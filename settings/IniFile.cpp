/*
 * Turns INI text into a map from section to keys and values, and answers lookups in it. Both Load
 * forms lead to Parse, which runs only after a complete read. Parse stores names through Lower and
 * the lookups pass theirs through it too, so the two sides must change together. Each load or
 * parse replaces the earlier content.
 */
#include "IniFile.h"

#include <sstream>

namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string Trim(const std::string& s) {
  const char* blanks = " \t\r\n\v\f";
  size_t b = s.find_first_not_of(blanks);
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

// The line without a comment that starts at a ';' or '#' after a blank or tab.
std::string WithoutTrailingComment(const std::string& line) {
  // Starts at 1 because a mark counts only with a blank before it: "a;b ;c" becomes "a;b ", and
  // the caller trims the end.
  for (size_t i = 1; i < line.size(); ++i)
    if ((line[i] == ';' || line[i] == '#') && (line[i - 1] == ' ' || line[i - 1] == '\t')) return line.substr(0, i);
  return line;
}

}  // namespace

bool IniFile::Load(const std::string& path) {
  std::string why;
  return Load(path, why) == FileRead::Done;
}

FileRead IniFile::Load(const std::string& path, std::string& why) {
  sections_.clear();
  std::string text;
  const FileRead result = ReadRegularFile(path, text, why);
  if (result == FileRead::Done) Parse(text);
  return result;
}

void IniFile::Parse(const std::string& text) {
  sections_.clear();
  std::string section;
  bool inSection = false;
  std::istringstream lines(text);
  std::string raw;
  while (std::getline(lines, raw)) {
    std::string line = Trim(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    // The line starts with neither a blank nor a mark here, so its first character outlasts the
    // cut and line[0] below exists.
    if (comments_ == Comments::AlsoAfterBlank) line = Trim(WithoutTrailingComment(line));
    if (line[0] == '[') {
      size_t close = line.find(']');
      if (close == std::string::npos) continue;  // a broken header is no header
      section = Lower(Trim(line.substr(1, close - 1)));
      inSection = true;
      sections_[section];
      continue;
    }
    size_t eq = line.find('=');
    if (!inSection || eq == std::string::npos) continue;
    std::string key = Lower(Trim(line.substr(0, eq)));
    if (key.empty()) continue;
    auto& keys = sections_[section];
    // Only the first '=' splits, so "a=b=c" stores "b=c" under "a".
    keys.emplace(key, Trim(line.substr(eq + 1)));  // the first of a repeated key holds
  }
}

std::optional<std::string> IniFile::Value(const std::string& section, const std::string& key) const {
  auto s = sections_.find(Lower(section));
  if (s == sections_.end()) return std::nullopt;
  auto k = s->second.find(Lower(key));
  if (k == s->second.end()) return std::nullopt;
  return k->second;
}

// The fallback serves an absent key only; "key=" yields its empty value.
std::string IniFile::Value(const std::string& section, const std::string& key,
                           const std::string& fallback) const {
  auto v = Value(section, key);
  return v ? *v : fallback;
}

#include "Json.h"

std::string JsonText(const Json& value) {
  // A text from the instrument or the command line may hold any bytes.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string JsonString(std::string_view utf8) { return JsonText(Json(utf8)); }

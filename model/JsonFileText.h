#pragma once
// What the tool's JSON files (configuration, station) share in how they are read and refused.

#include <initializer_list>
#include <string>
#include <string_view>

#include "common/JsonValue.h"

// A field's refusal: the field's path in the file (UTF-8), then the message (Windows-1251).
std::string FileFieldError(const std::string& path, const std::string& message);

// The first member of object not among known, refused as an unknown field; "" when none.
std::string CheckFileKeys(const JsonValue& object, const std::string& path,
                          std::initializer_list<std::string_view> known);

// The file's text parsed into an object; the refusal naming the file (name) when it is none.
std::string ParseFileObject(const std::string& json, const std::string& name, JsonValue& root);

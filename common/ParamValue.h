// One parameter value as it travels on the wire: the code and the value text (Windows-1251).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A value the device holds: a parameter's code and its value text in wire form. The descriptor
// (model/ParamDescriptors.h) says what the value means; this is only the value.
struct ParamValue {
  std::uint16_t Code = 0;
  std::string Value;
};
// The values of one hose, or of one request, in order.
using ParamValues = std::vector<ParamValue>;

inline void SetParamValue(ParamValue& par, std::uint16_t code, const std::string& value) {
  par.Code = code;
  par.Value = value;
}

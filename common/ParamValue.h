// One parameter value as it travels on the wire: the code and the value text (Windows-1251).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One parameter value: the code and the value text in its wire form.
struct ParamValue {
  std::uint16_t Code = 0;
  std::string Value;
};
using ParamValues = std::vector<ParamValue>;

inline void SetPar(ParamValue& par, std::uint16_t code, const std::string& value) {
  par.Code = code;
  par.Value = value;
}

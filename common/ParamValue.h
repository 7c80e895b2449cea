// One parameter value as it travels on the wire: the code and the value text (Windows-1251).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One parameter value: the code and the value text in its wire form.
struct TPar {
  std::uint16_t Code = 0;
  std::string Value;
};
using TParList = std::vector<TPar>;

inline void SetPar(TPar& par, std::uint16_t code, const std::string& value) {
  par.Code = code;
  par.Value = value;
}

// The protocol object the device model creates.
#pragma once

#include "uBase20.h"

class T20 : public TBase20 {
 public:
  using TBase20::TBase20;
};

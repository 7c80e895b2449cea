// The windows show wide text; the model, the protocol and the log hold Windows-1251 bytes.
#pragma once

#include <QString>
#include <string>

#include "common/Cp1251.h"

inline QString Wide(const std::string& cp1251Text) {
  return QString::fromStdString(cp1251::ToUtf8(cp1251Text));
}

inline std::string Narrow(const QString& text) { return cp1251::FromUtf8(text.toStdString()); }

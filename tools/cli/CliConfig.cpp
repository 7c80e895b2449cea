// The device configuration as JSON and as a text table, for the command line.
#include "CliConfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "Cp1251.h"
#include "EditChecks.h"

namespace {

// Turns a device's settings into JSON or a two-column text table, and fills a device from such
// JSON. The device side holds its texts in Windows-1251 and Qt works in Unicode, so texts cross
// between them through U and W. SideCells supplies the table's columns, while the JSON writer goes
// through the descriptors itself. Reading takes two passes: the layout is settled first, then
// JsonText flattens each value to text for the checks, which store the result straight into the
// device.
QString U(const std::string& cp) { return QString::fromStdString(cp1251::ToUtf8(cp)); }
std::string W(const QString& text) { return cp1251::FromUtf8(text.toStdString()); }

// More than a loop bound: ConfigToTable prints columns 0 and 1 by name, and ConfigFromJson tests
// hoses[0] and hoses[1] the same way, so a change here must reach both.
constexpr int kSides = 2;

// The cell texts of one side, row by row, as the grid shows them after a read.
QStringList SideCells(const TDev& dev, int side) {
  const TRk& hose = dev.Hose(side);
  // These three cells must keep the order of the fixed captions in ConfigToTable, which pairs them
  // by row number alone.
  QStringList cells = {QString::number(hose.Addr), U(ModeName(hose.Mode)), U(hose.Counter)};
  for (int k = 0; k < dev.Params().Count(); ++k) {
    // Values runs parallel to the descriptors: index k means the same parameter in both.
    cells << U(dev.Params().Param(k).ValueToText(hose.Values[static_cast<std::size_t>(k)].Value));
  }
  return cells;
}

// The text a JSON value stands for, as an operator would have typed it.
QString JsonText(const QJsonValue& v) {
  switch (v.type()) {
    case QJsonValue::String:
      return v.toString();
    case QJsonValue::Double:
      return v.toVariant().toString();  // integers stay exact, 300 not 3e+02
    case QJsonValue::Bool:
      return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
      return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
      return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    default:
      // Null and a missing key both end here, so an omitted field reaches its check as empty text.
      return QString();
  }
}

std::string FieldError(const QString& field, const std::string& message) {
  return W(field) + ": " + message;
}

// A wire value from the file, checked as the grid would check the text it shows.
std::string CheckWireValue(const TParam& param, const std::string& wire, std::string& value) {
  if (IsNotWrittenText(wire)) {
    // The "not written" text is accepted without a check and stored as an empty value, the same
    // result as leaving the parameter out of the file.
    value.clear();
    return std::string();
  }
  // A list value must name one of the list's entries; a plain one is taken as typed.
  if (dynamic_cast<const TLstParam*>(&param) != nullptr) {
    return CheckParamText(param, param.ValueToText(wire), value);
  }
  return CheckParamText(param, wire, value);
}

// One parameter entry of the file: "value" (wire form), "text" (operator text) or both.
std::string CheckParamEntry(const TParam& param, const QJsonObject& entry, const QString& path,
                            std::string& value) {
  // Optionals keep "key absent" apart from "key present but empty": an empty result from "value"
  // still conflicts with a non-empty one from "text".
  std::optional<std::string> fromValue;
  std::optional<std::string> fromText;
  if (entry.contains(QStringLiteral("value"))) {
    std::string v;
    const std::string msg = CheckWireValue(param, W(JsonText(entry.value("value"))), v);
    if (!msg.empty()) return FieldError(path + ".value", msg);
    fromValue = v;
  }
  if (entry.contains(QStringLiteral("text"))) {
    std::string v;
    const std::string msg = CheckParamText(param, W(JsonText(entry.value("text"))), v);
    if (!msg.empty()) return FieldError(path + ".text", msg);
    fromText = v;
  }
  // Which of the two was meant cannot be guessed when they differ.
  if (fromValue && fromText && *fromValue != *fromText) {
    return FieldError(path, cp1251::FromUtf8("значения \"value\" и \"text\" не совпадают"));
  }
  // This is the only assignment to the caller's value, so a rejected entry leaves it as it was. An
  // entry with neither key is no fault and gives an empty value.
  value = fromValue ? *fromValue : fromText.value_or(std::string());
  return std::string();
}

}  // namespace

// Of what is written here, ConfigFromJson ignores "version", "caption" and "counter". It does
// compare "value" with "text", so changing just one of them in a saved file normally gets the
// entry rejected.
QJsonObject ConfigToJson(const TDev& dev) {
  QJsonArray hoses;
  for (int side = 0; side < kSides; ++side) {
    const TRk& hose = dev.Hose(side);
    QJsonArray params;
    for (int k = 0; k < dev.Params().Count(); ++k) {
      const TParam& param = dev.Params().Param(k);
      const std::string& value = hose.Values[static_cast<std::size_t>(k)].Value;
      params.append(QJsonObject{{"code", param.Code()},
                                {"caption", U(param.Caption())},
                                {"value", U(value)},
                                {"text", U(param.ValueToText(value))}});
    }
    hoses.append(QJsonObject{{"addr", hose.Addr},
                             {"mode", hose.Mode},
                             {"counter", U(hose.Counter)},
                             {"params", params}});
  }
  // The id is an unsigned 32-bit number when read back; qint64 also holds the upper half, from
  // 2147483648, which an int could not.
  return QJsonObject{
      {"id", static_cast<qint64>(dev.Id())}, {"version", U(dev.Version())}, {"hoses", hoses}};
}

QString ConfigToTable(const TDev& dev) {
  QStringList captions = {QStringLiteral("Параметр"), QStringLiteral("Сетевой адрес"),
                          QStringLiteral("Режим работы"),
                          QStringLiteral("Суммарный литровый счетчик")};
  for (int k = 0; k < dev.Params().Count(); ++k) captions << U(dev.Params().Param(k).Caption());
  std::array<QStringList, kSides> columns;
  for (int side = 0; side < kSides; ++side) {
    // The heading plus three fixed cells matches the four fixed captions. With 10 parameters each
    // list has 14 entries, and the row loop relies on these equal lengths.
    columns[static_cast<std::size_t>(side)] =
        QStringList{QStringLiteral("Рукав %1").arg(side + 1)} + SideCells(dev, side);
  }
  const auto widest = [](const QStringList& list) {
    qsizetype w = 0;
    for (const QString& s : list) w = std::max(w, s.size());
    return w;
  };
  // The counter caption alone has 26 characters, so with the two blanks the first hose's column
  // starts at offset 28 or further right.
  const qsizetype w0 = widest(captions);
  const qsizetype w1 = widest(columns[0]);
  QString out;
  for (qsizetype row = 0; row < captions.size(); ++row) {
    out += captions[row].leftJustified(w0) + QStringLiteral("  ") +
           columns[0][row].leftJustified(w1) + QStringLiteral("  ") + columns[1][row] + '\n';
  }
  return out;
}

std::string ConfigFromJson(const QJsonObject& root, std::uint32_t idOverride, TDev& dev) {
  // The file's shape first, so that no value is judged against a wrong layout.
  const QJsonValue hosesValue = root.value(QStringLiteral("hoses"));
  const QJsonArray hoses = hosesValue.toArray();
  // The order matters: the size test must pass before elements 0 and 1 are looked at.
  if (!hosesValue.isArray() || hoses.size() != kSides || !hoses[0].isObject() ||
      !hoses[1].isObject()) {
    return FieldError("hoses", cp1251::FromUtf8("ожидается массив из двух рукавов"));
  }
  const int count = dev.Params().Count();
  // Per side, per descriptor: the file's entry for it and the entry's path.
  std::array<std::vector<std::optional<std::pair<QJsonObject, QString>>>, kSides> entries;
  for (int side = 0; side < kSides; ++side) {
    auto& found = entries[static_cast<std::size_t>(side)];
    found.assign(static_cast<std::size_t>(count), std::nullopt);
    const QJsonObject hose = hoses[side].toObject();
    const QString hosePath = QStringLiteral("hoses[%1]").arg(side);
    // A hose without "params" is allowed; its slots stay empty and the second pass clears all its
    // parameter values.
    if (!hose.contains(QStringLiteral("params"))) continue;
    const QJsonValue params = hose.value(QStringLiteral("params"));
    if (!params.isArray()) {
      return FieldError(hosePath + ".params", cp1251::FromUtf8("ожидается массив параметров"));
    }
    const QJsonArray list = params.toArray();
    for (qsizetype j = 0; j < list.size(); ++j) {
      const QString path = hosePath + QStringLiteral(".params[%1]").arg(j);
      if (!list[j].isObject()) {
        return FieldError(path, cp1251::FromUtf8("ожидается объект параметра"));
      }
      const QJsonObject entry = list[j].toObject();
      // Codes are compared as decimal text, so 12 and "12" both match. A missing code becomes
      // empty text, matches nothing and is rejected below.
      const QString code = JsonText(entry.value(QStringLiteral("code")));
      int index = -1;
      for (int k = 0; k < count; ++k) {
        if (code == QString::number(dev.Params().Param(k).Code())) index = k;
      }
      if (index < 0) {
        return FieldError(path + ".code", cp1251::FromUtf8("неизвестный код параметра ") + W(code));
      }
      auto& slot = found[static_cast<std::size_t>(index)];
      if (slot) return FieldError(path + ".code", cp1251::FromUtf8("параметр указан повторно"));
      // The path is kept because the second pass goes by descriptor and no longer knows the
      // entry's position in the file.
      slot = std::make_pair(entry, path);
    }
  }

  // Then the values, in the order the grid checks its cells: ID, then row by
  // row, hose 1 before hose 2.
  if (idOverride != 0) {
    // The file's "id" is not even checked here, so it may be missing or malformed.
    dev.SetId(idOverride);
  } else {
    std::uint32_t id = 0;
    const std::string msg = CheckId(W(JsonText(root.value(QStringLiteral("id")))), id);
    if (!msg.empty()) return FieldError("id", msg);
    dev.SetId(id);
  }
  for (int side = 0; side < kSides; ++side) {
    const QJsonValue addr = hoses[side].toObject().value(QStringLiteral("addr"));
    const std::string msg = CheckAddr(W(JsonText(addr)), dev.Hose(side).Addr);
    if (!msg.empty()) return FieldError(QStringLiteral("hoses[%1].addr").arg(side), msg);
  }
  for (int side = 0; side < kSides; ++side) {
    const QJsonValue mode = hoses[side].toObject().value(QStringLiteral("mode"));
    std::string text;
    if (mode.isString()) {
      text = W(mode.toString());
    } else if (mode.isDouble() && (mode.toDouble() == 0 || mode.toDouble() == 1)) {
      // The exact comparison comes before the cast, which would otherwise turn 0.5 into 0. Numbers
      // such as 2 leave the text empty for CheckMode to judge.
      text = ModeName(static_cast<int>(mode.toDouble()));
    }
    const std::string msg = CheckMode(text, dev.Hose(side).Mode);
    if (!msg.empty()) return FieldError(QStringLiteral("hoses[%1].mode").arg(side), msg);
  }
  for (int k = 0; k < count; ++k) {
    for (int side = 0; side < kSides; ++side) {
      std::string& value = dev.Hose(side).Values[static_cast<std::size_t>(k)].Value;
      const auto& slot = entries[static_cast<std::size_t>(side)][static_cast<std::size_t>(k)];
      if (!slot) {
        // An omitted parameter is cleared; it does not keep what dev held before.
        value.clear();
        continue;
      }
      const std::string msg =
          CheckParamEntry(dev.Params().Param(k), slot->first, slot->second, value);
      // The message already carries the entry's path, so it is returned without another
      // FieldError.
      if (!msg.empty()) return msg;
    }
  }
  return std::string();
}

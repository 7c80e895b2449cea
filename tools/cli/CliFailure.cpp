// A failed run told to the operator or to a script.
#include "tools/cli/CliFailure.h"

#include <iostream>

#include "common/JsonValue.h"
#include "model/EditChecks.h"

namespace {

// Turns a failed run into what standard error shows. PrintFailure picks between the plain message
// with its hint and the object that FailureToJson builds, where an absent value becomes null
// through NumberOrNull. A write that stopped early also gets its cells listed by AccountToJson.
// PrintNote follows the same text-or-JSON choice for words that are no failure.
JsonValue NumberOrNull(bool given, long long n) {
  return given ? JsonValue::Number(n) : JsonValue();
}

const char* StateName(WriteState state) {
  switch (state) {
    case WriteState::Acknowledged:
      return "acknowledged";
    case WriteState::Unconfirmed:
      return "unconfirmed";
    // Leaves the switch for the return below, which also gives a name to a value outside the
    // enumeration.
    case WriteState::NotSent:
      break;
  }
  return "not-sent";
}

JsonValue AccountToJson(const std::vector<CellWrite>& account, const ParamDescriptors& params) {
  JsonValue cells = JsonValue::Array();
  for (const CellWrite& cell : account) {
    JsonValue item = JsonValue::Object();
    item.Set("hose", JsonValue::Number(cell.Hose + 1));
    // The address and mode rows are named here because only the other indexes are looked up in
    // params; hoses count from 0 inside and from 1 in the output.
    if (cell.Index == kAddrRow || cell.Index == kModeRow)
      item.Set("row", JsonValue::String(cell.Index == kAddrRow ? "addr" : "mode"));
    else
      item.Set("code", JsonValue::Number(params.Param(cell.Index).Code()));
    item.Set("state", JsonValue::String(StateName(cell.State)));
    cells.Add(std::move(item));
  }
  return cells;
}

}  // namespace

std::string FailureToJson(const CliFailure& failure, const ParamDescriptors* params) {
  JsonValue root = JsonValue::Object();
  root.Set("status", JsonValue::Number(failure.Status));
  root.Set("code", failure.Code ? JsonValue::String(ResultCodeName(*failure.Code)) : JsonValue());
  // Both arguments are evaluated before the call, so the inner condition keeps an empty Code from
  // being dereferenced.
  root.Set("code_number",
           NumberOrNull(failure.Code.has_value(), failure.Code ? CodeNumber(*failure.Code) : 0));
  root.Set("system_error", NumberOrNull(failure.SystemError != 0, failure.SystemError));
  root.Set("signal", NumberOrNull(failure.Signal != 0, failure.Signal));
  root.Set("message", JsonValue::String(failure.Message));
  root.Set("hint", failure.Hint.empty() ? JsonValue() : JsonValue::String(failure.Hint));
  // Without params the cells cannot be named, so the member is left out altogether, not set to
  // null.
  if (failure.Account && params) root.Set("account", AccountToJson(*failure.Account, *params));
  return WriteJsonCompact(root);
}

void PrintFailure(const CliFailure& failure, bool json, const ParamDescriptors* params) {
  if (failure.Status == 0 || failure.Status == 1) return;
  if (json)
    std::cerr << FailureToJson(failure, params) << '\n';
  else if (!failure.Message.empty())
    std::cerr << failure.Message << '\n' << (failure.Hint.empty() ? "" : failure.Hint + '\n');
  std::cerr.flush();
}

void PrintNote(const char* member, const std::string& message, bool json) {
  if (json) {
    JsonValue root = JsonValue::Object();
    root.Set(member, JsonValue::String(message));
    std::cerr << WriteJsonCompact(root) << '\n';
  } else {
    std::cerr << message << '\n';
  }
  std::cerr.flush();
}

// A run that failed, as the command line tells it: the operator's message on standard error, or
// with --json-errors one JSON object there, so that a script need not read Russian.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/ResultCodes.h"
#include "model/CellWrite.h"
#include "model/ParamDescriptors.h"

struct CliFailure {
  int Status = 0;                  // the exit status; 0 and 1 are no failure
  std::optional<ResultCode> Code;  // none for a usage, file or output failure
  int SystemError = 0;             // the system's number behind it; 0 none
  int Signal = 0;                  // the signal that stopped the command; 0 none
  std::string Message;             // UTF-8, its lines apart by '\n'
  std::string Hint;                // what the operator can do about it, UTF-8; "" none
  // A write that stopped early: every cell it meant to send, with what became of each.
  std::optional<std::vector<CellWrite>> Account;
};

// {"status", "code": its name or null, "code_number": its number or null, "system_error": number or
// null, "signal": number or null, "message", "hint": text or null, and for a write that stopped
// early "account":
// [{"hose": 1 or 2, "row": "addr" or "mode", or "code": the parameter's code, "state":
// "acknowledged", "unconfirmed" or "not-sent"}] in the order the cells go out}, on one line. params
// names the parameters of an account (may be null when there is none).
std::string FailureToJson(const CliFailure& failure, const ParamDescriptors* params);

// On standard error: the message and on the next line its hint, or with json the object; nothing
// for status 0 or 1. What cannot be written there is lost: the status still tells.
void PrintFailure(const CliFailure& failure, bool json, const ParamDescriptors* params);

// A word beside a result that is no failure (diff's "warning" about a file of another device,
// scan's "summary", monitor's "counts"), on standard error: the text, or with json {member: text}.
void PrintNote(const char* member, const std::string& message, bool json);

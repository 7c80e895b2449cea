// What the operator can do about a port or line failure: one line beside the failure's message.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/ResultCodes.h"
#include "link/Channel.h"
#include "link/SerialPort.h"

// The hint for a command that ended with code (Windows-1251): from the port's failure (its step
// and the system's number) when code is ResultCode::Exception, otherwise from the code and what
// the exchange met on the line. "" when there is nothing to add.
//   permission to the port  the group dialout and usermod -aG dialout "$USER" (Linux)
//   the port is busy        what to do about the program that holds it
//   no such port            the adapter and the port list
//   the adapter gone        (Linux) the cable, and the port opened again
//   no answer               the ID, the address, the A/B wires, the timeout
//   bytes while sending     "Эхоподавление" or a second master on the line
//   garbled every attempt   noise, or two devices at one address
std::string FailureHint(ResultCode code, const PortResult& port, LineFault fault);

// Each hint has a section of its own in the operator's guide (docs/guide.ru.md), found by an anchor
// that stays however the section is worded ("hint-busy"). The anchor of a hint FailureHint gave,
// "" for any other text.
std::string FailureHintAnchor(const std::string& hint);
// Every hint as (anchor, text in Windows-1251), for the guide's checks.
std::vector<std::pair<std::string, std::string>> FailureHintTable();

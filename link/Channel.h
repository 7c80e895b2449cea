// The serial channel: one request/answer exchange at a time on a fixed-setting port.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "ExchangeLog.h"
#include "ProtocolBase.h"
#include "SerialPort.h"

// Milliseconds of a clock that neither wraps nor jumps with the wall time.
using TClock = std::function<std::int64_t()>;
std::int64_t SteadyClockMs();

class TCanal {
 public:
  // The channel owns its port (not null). Tests and the fuzzer give a clock of their own.
  explicit TCanal(std::unique_ptr<ISerialPort> port, TClock clock = SteadyClockMs);
  ~TCanal();
  TCanal(const TCanal&) = delete;
  TCanal& operator=(const TCanal&) = delete;

  // Milliseconds one character takes on the line, rounded up.
  int CharTime() const;

  int ResponseTimeout() const { return FResponseTimeout; }
  void SetTimeout(int ms);
  bool EchoSuppression() const { return FEchoSuppression; }
  void SetEchoSuppression(bool on) { FEchoSuppression = on; }

  const std::string& PortName() const { return FPortName; }
  void SetPortName(const std::string& name) { FPortName = name; }
  // Opens PortName; on failure error holds the operator's message (Windows-1251).
  bool Open(std::string& error);
  void Close();
  bool IsOpen() const;

  TLog& Log() { return FLog; }

  void ClearRx();
  int Exchange(const std::string& request, std::string& answer);
  // Exchange bound to this channel, for the protocol object.
  TExchange Transport();

 private:
  int FResponseTimeout = 400;
  std::unique_ptr<ISerialPort> FPort;
  TClock FClock;
  std::string FPortName;
  std::string FRxBuffer;
  std::mutex FLock;
  TLog FLog;
  bool FEchoSuppression = false;
};

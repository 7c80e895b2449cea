// The serial channel: one request/answer exchange at a time on a fixed-setting port.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "ExchangeLog.h"
#include "ProtocolBase.h"
#include "SerialPort.h"

class TCanal {
 public:
  // Without a port, a QSerialPort-backed one is made.
  explicit TCanal(std::unique_ptr<ISerialPort> port = nullptr);
  ~TCanal();
  TCanal(const TCanal&) = delete;
  TCanal& operator=(const TCanal&) = delete;

  // Line settings: 4800 baud, 7 data bits, even parity, 2 stop bits.
  static constexpr int kBaudRate = 4800;
  static constexpr int kDataBits = 7;
  static constexpr bool kParity = true;
  static constexpr double kStopBits = 2;
  static constexpr int kWriteTimeoutConstant = 400;  // ms on top of CharTime per byte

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
  std::string FPortName;
  std::string FRxBuffer;
  std::mutex FLock;
  TLog FLog;
  bool FEchoSuppression = false;
};

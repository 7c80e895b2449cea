// SerialPort on QSerialPort, used without an event loop.
#pragma once

#include <QSerialPort>

#include <memory>

#include "link/SerialPort.h"

class QtSerialPort : public SerialPort {
 public:
  QtSerialPort();
  ~QtSerialPort() override;

  bool Open(const std::string& name, std::string& error) override;
  void Close() override;
  bool IsOpen() const override;
  bool Purge() override;
  int Write(const std::string& data, int timeoutMs, std::string& received) override;
  bool Read(std::string& out, int maxBytes) override;
  void WaitForBytes(int ms) override;

 private:
  // Applies the line settings and opens.
  bool OpenWith();
  std::unique_ptr<QSerialPort> FPort;
};

// Base of the protocol classes: holds the injected transport.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/ResultCodes.h"

// One request/answer exchange on the line. 0: the request went out and answer
// holds what came back (possibly empty or garbled); otherwise a result code.
using ExchangeFunction = std::function<ResultCode(const std::string& request, std::string& answer)>;

class ProtocolBase {
 public:
  explicit ProtocolBase(ExchangeFunction exchange);
  virtual ~ProtocolBase();
  ProtocolBase(const ProtocolBase&) = delete;
  ProtocolBase& operator=(const ProtocolBase&) = delete;

  virtual ResultCode RequestId(std::uint32_t& id) = 0;

  // The owner drops the transport before the channel behind it goes away.
  void ClearTransport();

 protected:
  // Empties answer, then calls the transport; without one, ResultCode::Exception.
  ResultCode Exchange(const std::string& request, std::string& answer);

 private:
  ExchangeFunction FExchange;
};

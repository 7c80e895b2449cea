// The injected transport of the protocol classes.
#include "protocol/ProtocolBase.h"

#include <utility>

#include "common/ResultCodes.h"

ProtocolBase::ProtocolBase(ExchangeFunction exchange) : FExchange(std::move(exchange)) {}

ProtocolBase::~ProtocolBase() = default;

void ProtocolBase::ClearTransport() { FExchange = nullptr; }

ResultCode ProtocolBase::Exchange(const std::string& request, std::string& answer) {
  answer.clear();
  if (!FExchange) return ResultCode::Exception;
  // Nothing raised by a transport may cross into the model.
  try {
    return FExchange(request, answer);
  } catch (...) {
    return ResultCode::Exception;
  }
}

// The injected transport of the protocol classes.
#include "ProtocolBase.h"

#include <utility>

#include "ResultCodes.h"

TBaseProtocol::TBaseProtocol(TExchange exchange) : FExchange(std::move(exchange)) {}

TBaseProtocol::~TBaseProtocol() = default;

void TBaseProtocol::ClearTransport() { FExchange = nullptr; }

int TBaseProtocol::Exchange(const std::string& request, std::string& answer) {
  answer.clear();
  if (!FExchange) return rcException;
  // Nothing raised by a transport may cross into the model.
  try {
    return FExchange(request, answer);
  } catch (...) {
    return rcException;
  }
}

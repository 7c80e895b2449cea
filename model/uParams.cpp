// Parameter descriptors and the device: both sides read and written as a whole.
#include "uParams.h"

#include "Cp1251.h"

const std::string& NotAvailableText() {
  static const std::string text = cp1251::FromUtf8("недоступно");
  return text;
}

const std::string& NoValueText() {
  static const std::string text = "---";
  return text;
}

namespace {

constexpr std::uint16_t kBoardCountCode = 64;
constexpr std::uint16_t kVersionCode = 67;
constexpr std::uint16_t kModeCode = 50;

// Lower case of one Windows-1251 character as a code point, Cyrillic included.
char32_t FoldCase(char c) {
  char32_t cp = cp1251::ToUnicode(static_cast<unsigned char>(c));
  if (cp >= U'A' && cp <= U'Z') return cp + 0x20;
  if (cp >= 0x0410 && cp <= 0x042F) return cp + 0x20;
  if (cp >= 0x0400 && cp <= 0x040F) return cp + 0x50;
  if (cp == 0x0490) return 0x0491;
  return cp;
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

// A signed decimal integer (leading zeros allowed); anything else gives -1.
long long ListPosition(const std::string& value) {
  long long n = -1;
  return ParseDecimal(value, n) ? n : -1;
}

// Address and mode of the side with that ID; the side changes only on success.
int ReadSideStatus(T20& protocol, std::uint32_t id, TRk& hose) {
  std::uint8_t addr = 0;
  std::uint8_t mode = 0;
  const int code = protocol.ReadSide(id, addr, mode);
  if (code != rcOk) return code;
  hose.Addr = addr;
  hose.Mode = mode;
  return rcOk;
}

}  // namespace

TParam* TParam::Init(std::uint16_t code, const std::string& caption) {
  FCode = code;
  FCaption = caption;
  return this;
}

std::string TParam::ValueToText(const std::string& value) const {
  if (value.empty()) return NoValueText();
  if (value == NotAvailableText()) return value;
  std::string text = value;
  StripLeadingZeros(text);
  return text;
}

bool TParam::TextToValue(const std::string& text, std::string& value) const {
  value.clear();
  // Without the list's protocol there is no width to pad to; refusing beats a
  // value of the wrong width on the wire.
  if (FOwner == nullptr || FOwner->Protocol() == nullptr) return false;
  const int width = FOwner->Protocol()->ValueWidth(static_cast<std::uint8_t>(FCode & 0xFF));
  if (static_cast<int>(text.size()) < width) {
    value.assign(static_cast<std::size_t>(width) - text.size(), '0');
  }
  value += text;
  return true;
}

TLstParam* TLstParam::Init(std::uint16_t code, const std::string& caption,
                           const std::vector<std::string>& names) {
  TParam::Init(code, caption);
  FItems = names;
  return this;
}

std::string TLstParam::ValueToText(const std::string& value) const {
  if (value.empty()) return NoValueText();
  if (value == NotAvailableText()) return value;
  const long long n = ListPosition(value);
  if (n >= 0 && n < static_cast<long long>(FItems.size())) {
    return FItems[static_cast<std::size_t>(n)];
  }
  return "RAW(" + value + ")";
}

bool TLstParam::TextToValue(const std::string& text, std::string& value) const {
  value.clear();
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    if (SameTextIgnoringCase(FItems[i], text)) return TParam::TextToValue(std::to_string(i), value);
  }
  return false;
}

int TParams::Add(std::unique_ptr<TParam> param) {
  if (!param) return -1;
  param->FOwner = this;
  FItems.push_back(std::move(param));
  return static_cast<int>(FItems.size()) - 1;
}

TDev::TDev(TExchange exchange)
    : FProtocol(std::make_unique<T20>(std::move(exchange))), FParams(std::make_unique<TParams>()) {
  FParams->SetProtocol(FProtocol.get());
  RegisterParams();
  InitHoses();
}

TDev::~TDev() {
  FParams.reset();
  // The channel behind the transport may already be going away.
  FProtocol->ClearTransport();
  FProtocol.reset();
}

void TDev::RegisterParams() {
  auto boards = std::make_unique<TLstParam>();
  boards->Init(
      kBoardCountCode, cp1251::FromUtf8("Количество табло на сторону"),
      {cp1251::FromUtf8("отключено"), cp1251::FromUtf8("1 табло"), cp1251::FromUtf8("2 табло")});
  FParams->Add(std::move(boards));
}

void TDev::InitHoses() {
  for (TRk& hose : FHoses) {
    hose.Values.resize(static_cast<std::size_t>(FParams->Count()));
    for (int i = 0; i < FParams->Count(); ++i) {
      SetPar(hose.Values[static_cast<std::size_t>(i)], FParams->Param(i).Code(), std::string());
    }
  }
}

void TDev::ClearValues() {
  for (TRk& hose : FHoses) {
    for (TPar& par : hose.Values) par.Value.clear();
  }
}

int TDev::ReadId() {
  // Out values of a failed command are not trusted: Id changes only on success.
  std::uint32_t id = 0;
  const int code = FProtocol->RequestId(id);
  if (code == rcOk) FId = id;
  return code;
}

int TDev::ReadVersion() {
  if (FId == 0) {
    if (const int code = ReadId(); code != rcOk) return code;
  }
  if (const int code = ReadSideStatus(*FProtocol, FId, FHoses[0]); code != rcOk) return code;
  // Side 1 answers for the version only when it is plainly on; otherwise side 2
  // is asked, whatever its own mode.
  std::size_t side = 0;
  if (FHoses[0].Mode != 1) {
    side = 1;
    if (const int code = ReadSideStatus(*FProtocol, FId + 1, FHoses[1]); code != rcOk) return code;
  }
  FVersion.clear();
  std::string version;
  const int code = FProtocol->ReadParam(FHoses[side].Addr, kVersionCode, version);
  if (code != rcOk) return code;
  if (version.size() > 2) version = version.substr(0, 1) + "." + version.substr(1);
  FVersion = version;
  return rcOk;
}

int TDev::ReadAll() {
  ClearValues();
  if (FId == 0) {
    if (const int code = ReadId(); code != rcOk) return code;
    ReadVersion();  // the configuration is read even when the version is not
  }
  for (std::size_t side = 0; side < FHoses.size(); ++side) {
    TRk& hose = FHoses[side];
    int code = ReadSideStatus(*FProtocol, FId + static_cast<std::uint32_t>(side), hose);
    if (code != rcOk) return code;
    if (hose.Mode == 0) {
      hose.Counter = NotAvailableText();
      for (TPar& par : hose.Values) par.Value = NotAvailableText();
      continue;
    }
    hose.Counter.clear();
    std::string first;
    std::string second;
    code = FProtocol->ReadCounters(hose.Addr, first, second);
    if (code != rcOk) return code;
    hose.Counter = first;
    // A device that knows none of the parameters answers NAK; its values stay empty.
    code = FProtocol->ReadParams(hose.Addr, hose.Values);
    if (code != rcOk && code != rcNak) return code;
  }
  return rcOk;
}

int TDev::WriteAll() {
  // Addresses first: everything after goes to the new addresses.
  for (std::size_t side = 0; side < FHoses.size(); ++side) {
    const int code =
        FProtocol->WriteSideAddr(FId + static_cast<std::uint32_t>(side), FHoses[side].Addr);
    if (code != rcOk) return code;
  }
  for (const TRk& hose : FHoses) {
    int code = FProtocol->WriteParam(hose.Addr, kModeCode, std::to_string(hose.Mode));
    if (code != rcOk) return code;
    if (hose.Mode != 0) {
      code = FProtocol->WriteParams(hose.Addr, hose.Values);
      if (code != rcOk) return code;
    }
  }
  return rcOk;
}

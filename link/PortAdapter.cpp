// The adapter's description: /sys read on Linux, the operator's line, the hint and the JSON form.
#include "link/PortAdapter.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/Cp1251.h"
#include "common/TextUtils.h"
#include "link/SerialPort.h"

namespace fs = std::filesystem;

namespace {

// A sysfs attribute's text without its line end; "" when absent.
std::string Attribute(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string text;
  std::getline(in, text);
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// The name a link leads to, its last part: "ftdi_sio" for .../drivers/ftdi_sio.
std::string LinkName(const fs::path& link) {
  std::error_code error;
  const fs::path target = fs::read_symlink(link, error);
  return error ? std::string() : target.filename().string();
}

// Malformed UTF-8 (a device may give anything) as U+FFFD, so that the JSON stays valid.
std::string ValidUtf8(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t n = b < 0x80         ? 1
                          : (b >> 5) == 6  ? 2
                          : (b >> 4) == 14 ? 3
                          : (b >> 3) == 30 ? 4
                                           : 0;
    bool ok = n > 0 && i + n <= text.size() && !(n == 2 && b < 0xC2);
    for (std::size_t k = 1; ok && k < n; ++k)
      ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (ok) {
      out.append(text, i, n);
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

JsonValue TextOrNull(const std::string& text) {
  return text.empty() ? JsonValue() : JsonValue::String(ValidUtf8(text));
}

// A system text in the operator's line: Windows-1251, nothing raw on a terminal.
std::string Shown(const std::string& utf8) { return EscapeControls(cp1251::FromUtf8(utf8)); }

}  // namespace

PortAdapter ReadSysAdapter(const std::string& tty, const std::string& sysRoot) {
  PortAdapter adapter;
  adapter.Port = tty;
  // A name with a folder in it (pts/3) is no terminal of the serial core's.
  if (tty.empty() || tty.find('/') != std::string::npos || tty == "." || tty == "..")
    return adapter;
  const fs::path root(sysRoot);
  std::error_code error;
  const fs::path device = fs::canonical(root / "class" / "tty" / tty / "device", error);
  if (error) return adapter;
  adapter.Driver = LinkName(device / "driver");
  // The USB device is the first folder above the port's that has a vendor.
  const fs::path top = fs::canonical(root, error);
  for (fs::path dir = device; !error && dir != top && dir.has_relative_path();
       dir = dir.parent_path()) {
    if (!fs::exists(dir / "idVendor")) continue;
    adapter.Usb = true;
    adapter.VendorId = Attribute(dir / "idVendor");
    adapter.ProductId = Attribute(dir / "idProduct");
    adapter.Manufacturer = Attribute(dir / "manufacturer");
    adapter.Product = Attribute(dir / "product");
    adapter.Serial = Attribute(dir / "serial");
    break;
  }
  const std::string latency =
      Attribute(root / "bus" / "usb-serial" / "devices" / tty / "latency_timer");
  int ms = -1;
  if (ParseDecimal(latency, ms) && ms >= 0) adapter.LatencyTimerMs = ms;
  return adapter;
}

std::string AdapterText(const PortAdapter& a) {
  std::string text;
  const auto add = [&text](const std::string& piece) {
    if (piece.empty()) return;
    if (!text.empty()) text += ", ";
    text += piece;
  };
  add(Shown(a.FriendlyName));
  if (a.Usb) add("USB " + Shown(a.VendorId) + ":" + Shown(a.ProductId));
  add(Shown(a.Manufacturer));
  add(Shown(a.Product));
  if (!a.Serial.empty()) add(cp1251::FromUtf8("серийный номер ") + Shown(a.Serial));
  if (!a.Driver.empty()) add(cp1251::FromUtf8("драйвер ") + Shown(a.Driver));
  if (a.LatencyTimerMs >= 0)
    add(cp1251::FromUtf8("таймер задержки ") + std::to_string(a.LatencyTimerMs) +
        cp1251::FromUtf8(" мс"));
  return text;
}

std::string AdapterHint(const PortAdapter& a) {
  if (a.LatencyTimerMs < kSlowLatencyTimerMs) return std::string();
  const std::string ms = std::to_string(a.LatencyTimerMs);
  // The chip hands received bytes over when the timer runs out: an answer's end waits for it.
  const long characters = std::lround(a.LatencyTimerMs * 1000.0 / line::CharTimeUs());
  return cp1251::FromUtf8("Таймер задержки адаптера " + ms +
                          " мс: принятые байты доходят до программы с опозданием до " + ms +
                          " мс (около " + std::to_string(characters) +
                          " символов линии при 4800 бод), и каждый обмен на столько же дольше. "
                          "Уменьшить до 1 мс: echo 1 | sudo tee /sys/bus/usb-serial/devices/") +
         Shown(a.Port) +
         cp1251::FromUtf8(
             "/latency_timer (до отключения адаптера; навсегда — правилом udev "
             "с ATTR{latency_timer}=\"1\")");
}

JsonValue AdapterJson(const PortAdapter& a) {
  JsonValue json = JsonValue::Object();
  json.Set("port", JsonValue::String(ValidUtf8(a.Port)));
  JsonValue usb;
  if (a.Usb) {
    usb = JsonValue::Object();
    usb.Set("vendorId", TextOrNull(a.VendorId));
    usb.Set("productId", TextOrNull(a.ProductId));
    usb.Set("manufacturer", TextOrNull(a.Manufacturer));
    usb.Set("product", TextOrNull(a.Product));
    usb.Set("serial", TextOrNull(a.Serial));
  }
  json.Set("usb", std::move(usb));
  json.Set("driver", TextOrNull(a.Driver));
  json.Set("friendlyName", TextOrNull(a.FriendlyName));
  json.Set("latencyTimerMs",
           a.LatencyTimerMs >= 0 ? JsonValue::Number(a.LatencyTimerMs) : JsonValue());
  json.Set("text", JsonValue::String(cp1251::ToUtf8(AdapterText(a))));
  json.Set("hint", TextOrNull(cp1251::ToUtf8(AdapterHint(a))));
  return json;
}

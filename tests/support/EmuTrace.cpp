// The emulator's trace file read back, for EmuProcess on every platform.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fstream>
#include <sstream>

#include "tests/support/EmuProcess.h"

namespace {

// The bytes come as hex numbers with white space between them: "4f 40" gives two bytes. Without
// the space, "4f40" would be read as one number and cut to its low byte; a word that is not hex
// makes std::stoi throw.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  std::istringstream in(hex);
  std::string pair;
  while (in >> pair) bytes += static_cast<char>(std::stoi(pair, nullptr, 16));
  return bytes;
}

}  // namespace

std::vector<EmuEntry> EmuProcess::Trace() const {
  std::vector<EmuEntry> entries;
  std::ifstream in(FTracePath, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t start = 0;
  // Takes only lines that have their line feed: the emulator may still be writing the last one,
  // which is then left for a later call.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const QJsonObject o = QJsonDocument::fromJson(
                              QByteArray(text.data() + start, static_cast<qsizetype>(end - start)))
                              .object();
    EmuEntry e;
    // A key the line lacks reads as zero or an empty string.
    e.T0 = o.value("t0").toInteger();
    e.T1 = o.value("t1").toInteger();
    e.Rx = o.value("dir").toString() == "rx";
    e.Bytes = FromHex(o.value("hex").toString().toStdString());
    const QByteArray latin1 = o.value("text").toString().toLatin1();  // code points are the bytes
    e.Text.assign(latin1.constData(), static_cast<std::size_t>(latin1.size()));
    e.Addr = o.value("addr").toInt();
    e.Kind = o.value("kind").toString().toStdString();
    e.Fault = o.value("fault").toString().toStdString();
    e.Polled = o.value("source").toString() == "poll";
    entries.push_back(std::move(e));
  }
  return entries;
}

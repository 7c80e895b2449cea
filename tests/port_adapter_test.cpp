// The adapter behind a port: /sys read from a tree built in a temporary folder, the operator's
// line, the hint and the JSON form.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>

#include "common/Cp1251.h"
#include "common/JsonValue.h"
#include "link/PortAdapter.h"
#include "link/SerialPort.h"

namespace fs = std::filesystem;

// The tree is Linux's, with its links; Windows asks SetupAPI instead.
#ifndef _WIN32
namespace {

// What the kernel shows of an FTDI adapter, a CDC modem and a board's own UART, in a folder that
// lives as long as the object.
class FakeSys {
 public:
  FakeSys() {
    static int made = 0;
    FRoot = fs::temp_directory_path() /
            ("parmit-sys-" + std::to_string(getpid()) + "-" + std::to_string(++made));
    fs::remove_all(FRoot);
    const std::string usb = "devices/pci0000:00/0000:00:14.0/usb1";
    UsbDevice(usb + "/1-2", "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI");
    Port("ttyUSB0", usb + "/1-2/1-2:1.0/ttyUSB0", "bus/usb-serial/drivers/ftdi_sio");
    Dir("bus/usb-serial/devices");
    Link("bus/usb-serial/devices/ttyUSB0", usb + "/1-2/1-2:1.0/ttyUSB0");
    UsbDevice(usb + "/1-3", "2341", "0043", "Arduino (www.arduino.cc)", "", "");
    Port("ttyACM0", usb + "/1-3/1-3:1.0", "bus/usb/drivers/cdc_acm");
    Port("ttyS0", "devices/platform/serial8250", "bus/platform/drivers/serial8250");
  }
  ~FakeSys() {
    std::error_code ignored;
    fs::remove_all(FRoot, ignored);
  }
  std::string Root() const { return FRoot.string(); }
  void File(const std::string& path, const std::string& text) {
    fs::create_directories((FRoot / path).parent_path());
    std::ofstream(FRoot / path, std::ios::binary) << text;
  }

 private:
  void Dir(const std::string& path) { fs::create_directories(FRoot / path); }
  // A relative link, as sysfs has them.
  void Link(const std::string& at, const std::string& to) {
    Dir(fs::path(at).parent_path().string());
    fs::create_directory_symlink(fs::relative(FRoot / to, (FRoot / at).parent_path()), FRoot / at);
  }
  void UsbDevice(const std::string& dir, const std::string& vendor, const std::string& product,
                 const std::string& maker, const std::string& name, const std::string& serial) {
    File(dir + "/idVendor", vendor + "\n");
    File(dir + "/idProduct", product + "\n");
    File(dir + "/manufacturer", maker + "\n");
    if (!name.empty()) File(dir + "/product", name + "\n");
    if (!serial.empty()) File(dir + "/serial", serial + "\n");
  }
  void Port(const std::string& tty, const std::string& device, const std::string& driver) {
    Dir(device);
    Dir(driver);
    Link(device + "/driver", driver);
    Link("class/tty/" + tty + "/device", device);
  }
  fs::path FRoot;
};

std::string Utf8(const std::string& cp1251Text) { return cp1251::ToUtf8(cp1251Text); }

}  // namespace

TEST(PortAdapter, sysTree_eachKindOfPort_toldAsTheSystemTellsIt) {
  FakeSys sys;
  sys.File("bus/usb-serial/devices/ttyUSB0/latency_timer", "16\n");
  struct Case {
    std::string tty;
    std::string text;  // UTF-8
    bool usb;
  };
  const Case cases[] = {
      {"ttyUSB0",
       "USB 0403:6001, FTDI, FT232R USB UART, серийный номер A50285BI, драйвер ftdi_sio, "
       "таймер задержки 16 мс",
       true},
      {"ttyACM0", "USB 2341:0043, Arduino (www.arduino.cc), драйвер cdc_acm", true},
      {"ttyS0", "драйвер serial8250", false},
      {"ttyUSB7", "", false},  // not there
      {"../ttyUSB0", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tty);
    const PortAdapter a = ReadSysAdapter(c.tty, sys.Root());
    EXPECT_EQ(a.Port, c.tty);
    EXPECT_EQ(a.Usb, c.usb);
    EXPECT_EQ(Utf8(AdapterText(a)), c.text);
  }
}

// What a slow timer costs is said at 16 ms and above; an FTDI adapter set to 1 ms needs no hint.
TEST(PortAdapter, latencyTimer_hintFrom16Ms) {
  for (const int ms : {1, 15, 16, 32}) {
    SCOPED_TRACE(ms);
    FakeSys sys;
    sys.File("bus/usb-serial/devices/ttyUSB0/latency_timer", std::to_string(ms) + "\n");
    const PortAdapter a = ReadSysAdapter("ttyUSB0", sys.Root());
    EXPECT_EQ(a.LatencyTimerMs, ms);
    const std::string hint = Utf8(AdapterHint(a));
    if (ms < 16) {
      EXPECT_EQ(hint, "");
      continue;
    }
    const std::string n = std::to_string(ms);
    const std::string characters = ms == 16 ? "7" : "14";  // 2.29 ms a character at 4800 baud
    EXPECT_EQ(hint, "Таймер задержки адаптера " + n +
                        " мс: принятые байты доходят до программы с опозданием до " + n +
                        " мс (около " + characters +
                        " символов линии при 4800 бод), и каждый обмен на столько же дольше. "
                        "Уменьшить до 1 мс: echo 1 | sudo tee "
                        "/sys/bus/usb-serial/devices/ttyUSB0/latency_timer (до отключения "
                        "адаптера; навсегда — правилом udev с ATTR{latency_timer}=\"1\")");
  }
}

// A device's texts reach the operator's line escaped and the JSON valid, whatever bytes they hold.
TEST(PortAdapter, strangeDeviceTexts_escapedInTheLine_validInTheJson) {
  FakeSys sys;
  sys.File("devices/pci0000:00/0000:00:14.0/usb1/1-2/product", "Evil\x1B[2J\n");
  sys.File("devices/pci0000:00/0000:00:14.0/usb1/1-2/manufacturer", "Bad\xFF\xC3 UTF\n");
  const PortAdapter a = ReadSysAdapter("ttyUSB0", sys.Root());
  EXPECT_NE(AdapterText(a).find("Evil\\x1B[2J"), std::string::npos) << AdapterText(a);
  JsonValue back;
  JsonError error;
  ASSERT_TRUE(ParseJson(WriteJsonCompact(AdapterJson(a)), back, error)) << error.Message;
  ASSERT_NE(back.Find("usb"), nullptr);
  ASSERT_NE(back.Find("usb")->Find("manufacturer"), nullptr);
  EXPECT_EQ(back.Find("usb")->Find("manufacturer")->Text, "Bad\xEF\xBF\xBD\xEF\xBF\xBD UTF");
  EXPECT_EQ(back.Find("usb")->Find("vendorId")->Text, "0403");
}

TEST(PortAdapter, json_everyFieldPresent_nullWhereNothingIsTold) {
  FakeSys sys;
  sys.File("bus/usb-serial/devices/ttyUSB0/latency_timer", "16\n");
  for (const char* tty : {"ttyUSB0", "ttyS0", "ttyUSB7"}) {
    SCOPED_TRACE(tty);
    const PortAdapter a = ReadSysAdapter(tty, sys.Root());
    JsonValue back;
    JsonError error;
    ASSERT_TRUE(ParseJson(WriteJson(AdapterJson(a)), back, error)) << error.Message;
    for (const char* key :
         {"port", "usb", "driver", "friendlyName", "latencyTimerMs", "text", "hint"})
      EXPECT_NE(back.Find(key), nullptr) << key;
    const bool usb = a.Usb;
    EXPECT_EQ(back.Find("usb")->Kind, usb ? JsonKind::Object : JsonKind::Null);
    EXPECT_EQ(back.Find("latencyTimerMs")->Kind, usb ? JsonKind::Number : JsonKind::Null);
    EXPECT_EQ(back.Find("hint")->Kind, usb ? JsonKind::String : JsonKind::Null);
    EXPECT_EQ(back.Find("text")->Text, Utf8(AdapterText(a)));
  }
}

#endif

// The machine's own ports, whatever they are (none with USB here, likely): valid JSON each.
TEST(PortAdapter, systemPorts_eachDescribedAsValidJson) {
  for (const SystemPort& port : SystemPorts()) {
    SCOPED_TRACE(port.Name);
    const PortAdapter a = DescribeAdapter(cp1251::FromUtf8(port.Name));
    JsonValue back;
    JsonError error;
    EXPECT_TRUE(ParseJson(WriteJsonCompact(AdapterJson(a)), back, error)) << error.Message;
  }
  // And a port that is not there at all.
  JsonValue back;
  JsonError error;
  EXPECT_TRUE(ParseJson(WriteJsonCompact(AdapterJson(DescribeAdapter("COM99"))), back, error));
}

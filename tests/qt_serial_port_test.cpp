// The QSerialPort adapter under the channel: a port that is closed or cannot be opened.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/Cp1251.h"
#include "common/ResultCodes.h"
#include "link/Channel.h"
#include "link/QtSerialPort.h"
#include "tests/support/LogLines.h"

namespace {

// "W1?" to address 0.
const std::string kRequest = "\x7F\x02\x57\x28\x31\x4E\x3F\x40\x03\x03\x5A";
// The bytes of kRequest as the log prints them; change both together, because the closed-port test
// compares the log with this text.
const std::string kRequestHex = ">> 7F 02 57 28 31 4E 3F 40 03 03 5A";

}  // namespace

TEST(ChannelQtPort, closedPort_exchangeIsException) {
  Channel channel(std::make_unique<QtSerialPort>());  // never opened
  RecordingSink sink;
  channel.Log().SetTerminalLines(&sink);
  std::string answer;
  EXPECT_FALSE(channel.IsOpen());
  EXPECT_EQ(channel.Exchange(kRequest, answer), ResultCode::Exception);
  // Though the port is closed, the request is still logged, and the answer line stands with no
  // bytes after its arrow.
  EXPECT_EQ(WithoutTime(sink.lines), (std::vector<std::string>{"", kRequestHex, "<< "}));
}

TEST(ChannelQtPort, missingPort_openFailsWithSystemErrorNumber) {
  Channel channel(std::make_unique<QtSerialPort>());
  // The folder is missing as well, so the failure is ENOENT, 2, whatever devices the machine has.
  channel.SetPortName("/nonexistent-dir/ttyParmit");
  std::string error;
  EXPECT_FALSE(channel.Open(error));
  EXPECT_FALSE(channel.IsOpen());
  EXPECT_EQ(error, cp1251::FromUtf8("Не могу открыть COM порт (win error code: 2)"));  // ENOENT
}

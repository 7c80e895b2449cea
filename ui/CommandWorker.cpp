// The exchanges of the window's device commands, off the window's thread.
#include "ui/CommandWorker.h"

#include <algorithm>
#include <exception>

#include "link/Channel.h"
#include "ui/WideText.h"

CommandWorker::CommandWorker(Channel& channel) : FChannel(channel) {
  FChannel.SetStopRequest(&FStop);
}

void CommandWorker::Run(int planned, const Work& work) {
  FDone = 0;
  FPlanned = planned;
  QString message;
  std::string openError;
  if (!FChannel.Open(openError)) {
    message = openError.empty() ? QStringLiteral("Не могу открыть COM порт") : Wide(openError);
  } else {
    try {
      message = work();
    } catch (const std::exception& e) {
      message = QString::fromLocal8Bit(e.what());
    } catch (...) {
      message = Wide(ResultText(ResultCode::Exception));
    }
    FChannel.Close();
  }
  emit finished(message);
}

ResultCode CommandWorker::Exchange(const std::string& request, std::string& answer) {
  const ResultCode code = FChannel.Exchange(request, answer);
  // A command that takes more exchanges than expected (a hose answering in parts) counts on.
  ++FDone;
  emit progress(FDone, std::max(FDone, FPlanned));
  return code;
}

void CommandWorker::AppendLine(const std::string& line) {
  emit lineLogged(QByteArray(line.data(), static_cast<qsizetype>(line.size())));
}

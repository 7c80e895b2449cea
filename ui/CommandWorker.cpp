// The exchanges of the window's device commands, off the window's thread.
#include "ui/CommandWorker.h"

#include <algorithm>
#include <exception>

#include "link/Channel.h"
#include "ui/WideText.h"

CommandWorker::CommandWorker(Channel& channel) : FChannel(channel) {
  FChannel.SetStopRequest(&FStop);
}

// Belongs before Run: called during a command, it would wipe a stop request and the progress so
// far.
void CommandWorker::Prepare(int planned) {
  FStop.store(0);
  const std::lock_guard<std::mutex> lock(FReportLock);
  FReport = Report{{}, 0, planned, {}};
}

// Opens the channel once around the whole work. Exceptions become the message, so Close and
// finished still follow; finished comes after Close, when the port is free again.
void CommandWorker::Run(const Work& work) {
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
  // Runs outside the lock, so TakeReport need not wait for the device. Failed exchanges count as
  // done too.
  const ResultCode code = FChannel.Exchange(request, answer);
  const std::lock_guard<std::mutex> lock(FReportLock);
  // A command that takes more exchanges than expected (a hose answering in parts) counts on.
  ++FReport.Done;
  // With 3 planned, a fourth exchange raises the plan to 4, so Done never exceeds it.
  FReport.Planned = std::max(FReport.Planned, FReport.Done);
  return code;
}

void CommandWorker::AppendLine(const std::string& line) {
  const std::lock_guard<std::mutex> lock(FReportLock);
  FReport.Lines.push_back(line);
}

void CommandWorker::AddCounts(const ExchangeCounts& counts) {
  const std::lock_guard<std::mutex> lock(FReportLock);
  FReport.Counts += counts;
}

// Lines and counts are handed over once and start afresh; Done and Planned stay as running totals.
CommandWorker::Report CommandWorker::TakeReport() {
  const std::lock_guard<std::mutex> lock(FReportLock);
  Report taken;
  taken.Lines.swap(FReport.Lines);
  taken.Counts = FReport.Counts;
  FReport.Counts = ExchangeCounts();
  taken.Done = FReport.Done;
  taken.Planned = FReport.Planned;
  return taken;
}

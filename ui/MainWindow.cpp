// The main window: port and ID choice, the configuration grid and the device commands.
#include "ui/MainWindow.h"

#include <QAccessible>
#include <QAction>
#include <QCloseEvent>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "common/ResultCodes.h"
#include "common/TextUtils.h"
#include "link/Channel.h"
#include "link/NativeSerialPort.h"
#include "model/Device.h"
#include "model/EditChecks.h"
#include "ui/CellEditor.h"
#include "ui/CommandWorker.h"
#include "ui/Dialogs.h"
#include "ui/ParamModel.h"
#include "ui/ParamView.h"
#include "ui/PortComboBox.h"
#include "ui/WideText.h"

namespace {

// Puts up the window, joins it to the channel, the device and a worker thread, and takes them
// apart again in a fixed order. Device commands run on the worker's thread, and FBusy is the
// window's mark that the channel is in use: port, echo and timeout changes and closing look at it
// first. Messages pass through ShowStatus, which shows them for a while and copies each non-empty
// one to the channel's log. The system's ports are listed after the first paint, through a queued
// signal that event sends once.
constexpr int kStatusMs = 4000;
// How often a running command's progress and log lines are fetched: often enough for the eye, and
// apart from the moments the worker sends its requests.
constexpr int kReportMs = 40;

// The settings button's picture: a small gear.
QIcon GearIcon() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // The origin moves to the middle of the picture, so that each rotation below turns about the
  // gear's centre.
  p.translate(8, 8);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(70, 90, 120));
  // Eight teeth at 45 degrees make the full turn. Each spans radius 3.5 to 7.5 and so overlaps the
  // ring of radius 5, leaving no gap between them.
  for (int i = 0; i < 8; ++i) {
    p.drawRect(QRectF(-1.5, -7.5, 3, 4));
    p.rotate(45);
  }
  QPainterPath ring;
  ring.addEllipse(QPointF(0, 0), 5, 5);
  // A painter path fills by the odd-even rule unless told otherwise, so the inner circle becomes
  // the hole.
  ring.addEllipse(QPointF(0, 0), 2, 2);
  p.drawPath(ring);
  return QIcon(pixmap);
}

// The status line's text: wrapped over as many lines as it needs (the bar grows with it), and
// whole in its tooltip, where a word too long for the line would otherwise be cut.
class StatusLabel : public QLabel {
 public:
  explicit StatusLabel(QWidget* parent) : QLabel(parent) {
    setWordWrap(true);
    // A long message must not widen the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  // The text is set before Fit, which measures the text the label holds.
  void SetMessage(const QString& text) {
    setText(text);
    setToolTip(text);
    Fit();
  }

 protected:
  // The wrapping depends on the width, so a message that took two lines may need one, or three,
  // after a resize.
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    Fit();
  }

 private:
  // Sets the minimum height to what the wrapped text needs, 0 for an empty text, so that the
  // layout cannot squeeze the lines. A new minimum can resize the label and bring control back
  // here; the comparison ends that round once the height fits.
  void Fit() {
    const int h = text().isEmpty() ? 0 : heightForWidth(width());
    if (h != minimumHeight()) setMinimumHeight(std::max(h, 0));
  }
};

}  // namespace

MainWindow::MainWindow(MainHooks hooks, QWidget* parent)
    : QMainWindow(parent), FHooks(std::move(hooks)) {
  // CreateDevice comes last: it gives the grid its model, hands the whole window to the settings
  // hook and reads the menu bar's height, so the controls and menus must exist by then.
  CreateControls();
  CreateMenus();
  CreateDevice();
  // The system's ports take a device scan: the window is painted first.
  connect(this, &MainWindow::firstPainted, this, &MainWindow::ListPorts);
}

// The thread is a child of the window, and destroying a QThread that still runs ends the program.
// It is therefore stopped here, before the base class deletes the children.
MainWindow::~MainWindow() { ReleaseDevice(); }

void MainWindow::CreateControls() {
  setWindowTitle(QStringLiteral("Настройка \"Велдо 372-4\""));
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(11);
  setFont(font);

  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(CreateTopBand(central));
  // The two bands have fixed heights; the stretch factor gives the grid all the height that is
  // left.
  column->addWidget(CreateGrid(central), 1);
  column->addWidget(CreateBottomBand(central));
  setCentralWidget(central);
  CreateStatusBar();
}

QWidget* MainWindow::CreateTopBand(QWidget* parent) {
  auto* top = new QWidget(parent);
  top->setFixedHeight(55);
  auto* row = new QHBoxLayout(top);
  row->setContentsMargins(3, 3, 3, 5);
  row->setSpacing(6);
  row->addWidget(CreatePortGroup(top));
  row->addWidget(CreateIdGroup(top), 1);
  return top;
}

QGroupBox* MainWindow::CreatePortGroup(QWidget* parent) {
  FPortGroup = new QGroupBox(QStringLiteral(" COM-порт "), parent);
  FPortGroup->setObjectName(QStringLiteral("portGroup"));
  FPortGroup->setFixedWidth(138);
  auto* row = new QHBoxLayout(FPortGroup);
  row->setContentsMargins(14, 2, 4, 2);
  row->setSpacing(4);

  FPortBox = new PortComboBox(FPortGroup);
  FPortBox->setObjectName(QStringLiteral("portBox"));
  FPortBox->setFixedWidth(90);
  FPortBox->SetHint(QStringLiteral("Выбор COM-порта"));
  FPortBox->setAccessibleName(QStringLiteral("COM-порт"));
  // Connected before there is a channel; PortChanged returns at once until CreateDevice has made
  // one.
  connect(FPortBox, &QComboBox::currentIndexChanged, this, &MainWindow::PortChanged);

  FPortSettingsButton = new QToolButton(FPortGroup);
  FPortSettingsButton->setObjectName(QStringLiteral("portSettingsButton"));
  FPortSettingsButton->setFixedSize(23, 23);
  FPortSettingsButton->setIcon(GearIcon());
  FPortSettingsButton->setAutoRaise(true);
  FPortSettingsButton->setToolTip(QStringLiteral("Настройки COM-порта"));
  FPortSettingsButton->setAccessibleName(QStringLiteral("Настройки COM-порта"));
  connect(FPortSettingsButton, &QToolButton::clicked, this, &MainWindow::QueryTimeout);

  row->addWidget(FPortBox);
  row->addWidget(FPortSettingsButton);
  row->addStretch(1);
  return FPortGroup;
}

QGroupBox* MainWindow::CreateIdGroup(QWidget* parent) {
  FIdGroup = new QGroupBox(QStringLiteral(" ID-номер устройства "), parent);
  FIdGroup->setObjectName(QStringLiteral("idGroup"));
  auto* row = new QHBoxLayout(FIdGroup);
  row->setContentsMargins(14, 2, 8, 2);
  row->setSpacing(6);

  FIdEdit = new QLineEdit(FIdGroup);
  FIdEdit->setObjectName(QStringLiteral("idEdit"));
  FIdEdit->setMinimumWidth(60);
  FIdEdit->setToolTip(QStringLiteral(
      "При подключении нескольких устройств в линии необходимо указать ID-номер вручную"));
  FIdEdit->setAccessibleName(QStringLiteral("ID-номер устройства"));

  FReadIdButton = new QPushButton(QStringLiteral("Считать"), FIdGroup);
  FReadIdButton->setObjectName(QStringLiteral("readIdButton"));
  FReadIdButton->setFixedSize(75, 25);
  FReadIdButton->setToolTip(
      QStringLiteral("Чтение ID-номера устройства (только в случае 1 подключенного устройства)"));
  connect(FReadIdButton, &QPushButton::clicked, this, &MainWindow::ReadId);

  FVersionLabel = new QLabel(QStringLiteral("Версия ПО"), FIdGroup);
  FVersionLabel->setObjectName(QStringLiteral("versionLabel"));
  FVersionEdit = new QLineEdit(FIdGroup);
  FVersionEdit->setObjectName(QStringLiteral("versionEdit"));
  FVersionEdit->setReadOnly(true);
  FVersionEdit->setFixedWidth(100);
  FVersionEdit->setAccessibleName(QStringLiteral("Версия ПО"));
  QPalette yellow = FVersionEdit->palette();
  // The read-only box takes the system's tooltip colours, background and text together, so that
  // the text stays readable under any theme.
  yellow.setColor(QPalette::Base, QToolTip::palette().color(QPalette::ToolTipBase));
  yellow.setColor(QPalette::Text, QToolTip::palette().color(QPalette::ToolTipText));
  FVersionEdit->setPalette(yellow);
  // QLineEdit has no double-click signal; eventFilter catches the event and starts ReadVersion.
  FVersionEdit->installEventFilter(this);
  FVersionLabel->setBuddy(FVersionEdit);

  row->addWidget(FIdEdit, 1);
  row->addWidget(FReadIdButton);
  row->addSpacing(10);
  row->addWidget(FVersionLabel);
  row->addWidget(FVersionEdit);
  return FIdGroup;
}

QWidget* MainWindow::CreateGrid(QWidget* parent) {
  FGrid = new ParamView(parent);
  FGrid->setObjectName(QStringLiteral("grid"));
  FGrid->setAccessibleName(QStringLiteral("Параметры устройства"));
  // A view does not own its delegate, so the grid is made the editor's parent and deletes it.
  FCellEditor = new CellEditor(FGrid);
  FGrid->setItemDelegate(FCellEditor);
  return FGrid;
}

// The two whole-configuration commands at the right edge.
QWidget* MainWindow::CreateBottomBand(QWidget* parent) {
  auto* bottom = new QWidget(parent);
  bottom->setFixedHeight(41);
  auto* row = new QHBoxLayout(bottom);
  row->setContentsMargins(8, 8, 8, 8);
  row->setSpacing(8);

  FReadAllButton = new QPushButton(QStringLiteral("Считать все"), bottom);
  FReadAllButton->setObjectName(QStringLiteral("readAllButton"));
  FReadAllButton->setFixedSize(90, 25);
  FReadAllButton->setToolTip(QStringLiteral("Считать конфигурацию устройства"));
  connect(FReadAllButton, &QPushButton::clicked, this, &MainWindow::ReadAll);

  FWriteAllButton = new QPushButton(QStringLiteral("Записать все"), bottom);
  FWriteAllButton->setObjectName(QStringLiteral("writeAllButton"));
  FWriteAllButton->setFixedSize(90, 25);
  FWriteAllButton->setToolTip(QStringLiteral("Записать конфигурацию в устройство"));
  connect(FWriteAllButton, &QPushButton::clicked, this, &MainWindow::WriteAll);

  row->addStretch(1);
  row->addWidget(CreateStopButton(bottom));
  row->addWidget(FReadAllButton);
  row->addWidget(FWriteAllButton);
  return bottom;
}

// "Прервать", beside the commands, and Esc: enabled only while a command runs.
QWidget* MainWindow::CreateStopButton(QWidget* parent) {
  FStopAction = new QAction(QStringLiteral("Прервать"), this);
  FStopAction->setObjectName(QStringLiteral("stopAction"));
  FStopAction->setShortcut(QKeySequence(Qt::Key_Escape));
  // A disabled action does not take its shortcut, so with no command running Esc goes to the
  // widget that has the focus.
  FStopAction->setEnabled(false);
  connect(FStopAction, &QAction::triggered, this, &MainWindow::StopCommand);
  // The action is in no menu; its shortcut works only because the window itself holds it.
  addAction(FStopAction);

  FStopButton = new QPushButton(QStringLiteral("Прервать"), parent);
  FStopButton->setObjectName(QStringLiteral("stopButton"));
  FStopButton->setFixedSize(90, 25);
  FStopButton->setToolTip(QStringLiteral("Прервать выполняемую команду (Esc)"));
  FStopButton->setEnabled(false);
  connect(FStopButton, &QPushButton::clicked, this, &MainWindow::StopCommand);
  return FStopButton;
}

void MainWindow::CreateStatusBar() {
  FStatusBar = new QStatusBar(this);
  FStatusBar->setObjectName(QStringLiteral("statusBar"));
  FStatusBar->setAccessibleName(QStringLiteral("Строка состояния"));
  // No accessible name of its own: a label's name is all a screen reader gets
  // of it, and without one that is the message shown.
  FStatusLabel = new StatusLabel(FStatusBar);
  FStatusLabel->setObjectName(QStringLiteral("statusLabel"));
  FStatusBar->addWidget(FStatusLabel, 1);
  FProgressBar = new QProgressBar(FStatusBar);
  FProgressBar->setObjectName(QStringLiteral("progressBar"));
  FProgressBar->setAccessibleName(QStringLiteral("Ход выполнения команды"));
  FProgressBar->setFixedWidth(120);
  FProgressBar->setTextVisible(false);
  FProgressBar->hide();
  FStatusBar->addPermanentWidget(FProgressBar);
  setStatusBar(FStatusBar);

  FStatusTimer = new QTimer(this);
  FStatusTimer->setObjectName(QStringLiteral("statusTimer"));
  FStatusTimer->setInterval(kStatusMs);
  FStatusTimer->setSingleShot(true);
  connect(FStatusTimer, &QTimer::timeout, this, &MainWindow::ClearStatus);
}

void MainWindow::CreateMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&Файл"));
  file->setObjectName(QStringLiteral("fileMenu"));
  CreateFileItems(file);
  FExitAction = file->addAction(QStringLiteral("&Выход"), this, &MainWindow::Exit);
  FExitAction->setObjectName(QStringLiteral("exitAction"));

  QMenu* service = menuBar()->addMenu(QStringLiteral("&Сервис"));
  service->setObjectName(QStringLiteral("serviceMenu"));
  FTimeoutAction = service->addAction(QStringLiteral("&Таймаут ожидания ответа..."), this,
                                      &MainWindow::QueryTimeout);
  FTimeoutAction->setObjectName(QStringLiteral("timeoutAction"));
  FEchoAction = service->addAction(QStringLiteral("&Эхоподавление"));
  FEchoAction->setObjectName(QStringLiteral("echoAction"));
  FEchoAction->setCheckable(true);
  // triggered, unlike toggled, does not fire on setChecked. Code that sets the check mark must
  // therefore set the channel's echo suppression itself.
  connect(FEchoAction, &QAction::triggered, this, &MainWindow::ToggleEcho);
  CreateVerifyItem(service);
  service->addSeparator();
  FTerminalAction =
      service->addAction(QStringLiteral("Т&ерминал"), this, &MainWindow::ShowTerminal);
  FTerminalAction->setObjectName(QStringLiteral("terminalAction"));
  FTerminalAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
  // Checked while the terminal appends every line to a file; the terminal answers to it.
  FLogFileAction = service->addAction(QStringLiteral("&Записывать обмен в файл..."));
  FLogFileAction->setObjectName(QStringLiteral("logFileAction"));
  FLogFileAction->setCheckable(true);

  QMenu* help = menuBar()->addMenu(QStringLiteral("С&правка"));
  help->setObjectName(QStringLiteral("helpMenu"));
  FAboutAction = help->addAction(QStringLiteral("&О программе"), this, &MainWindow::ShowAbout);
  FAboutAction->setObjectName(QStringLiteral("aboutAction"));

  // F10 opens the menu bar, as on the platform this tool grew up on; Alt and a letter opens a menu.
  auto* menuKey = new QAction(this);
  menuKey->setObjectName(QStringLiteral("menuKeyAction"));
  menuKey->setShortcut(QKeySequence(Qt::Key_F10));
  connect(menuKey, &QAction::triggered, this,
          [this, file] { menuBar()->setActiveAction(file->menuAction()); });
  // As with the stop action, F10 has no effect until the window holds the action.
  addAction(menuKey);
}

void MainWindow::CreateWorker() {
  FCommandThread = new QThread(this);
  FCommandThread->setObjectName(QStringLiteral("commandThread"));
  // Made without a parent, because an object that has one cannot be moved to another thread. It
  // keeps a reference to the channel, which must be there first and outlive it.
  FWorker = new CommandWorker(*FChannel);
  FWorker->moveToThread(FCommandThread);
  // The worker is deleted on its own thread as that thread ends, so FWorker must not be used after
  // the wait in ReleaseDevice.
  connect(FCommandThread, &QThread::finished, FWorker, &QObject::deleteLater);
  // The two objects live on different threads, so the signal is queued and CommandFinished runs on
  // the window's thread, where it may touch widgets.
  connect(FWorker, &CommandWorker::finished, this, &MainWindow::CommandFinished);
  // While a command runs, its progress and log lines are fetched at this pace.
  FReportTimer = new QTimer(this);
  FReportTimer->setObjectName(QStringLiteral("reportTimer"));
  FReportTimer->setInterval(kReportMs);
  connect(FReportTimer, &QTimer::timeout, this, &MainWindow::TakeReport);
  FCommandThread->start();
}

void MainWindow::CreateDevice() {
  FChannel = std::make_unique<Channel>(std::make_unique<NativeSerialPort>());
  // Before the device: the function given to it below copies the value FWorker has at that moment.
  CreateWorker();
  // The device's commands run on the worker's thread, each exchange counted there.
  FDevice =
      std::make_unique<Device>([worker = FWorker](const std::string& request, std::string& answer) {
        // Called on whichever thread the device works on. For a command that is the worker's, so
        // nothing here may touch a widget.
        return worker->Exchange(request, answer);
      });
  FModel = new ParamModel(*FDevice, this);
  FGrid->setModel(FModel);
  FGrid->SetupColumns();
  if (FHooks.LoadSettings) FHooks.LoadSettings(*this);
  // Called outright, because loading the settings need not have changed the box's index, and the
  // channel needs its port name either way.
  PortChanged();

  // Default client size 599 x 424 below the menu; never smaller than 600 x 270.
  setMinimumSize(600, 270);
  resize(599, 424 + menuBar()->sizeHint().height());
  // rect() starts at 0, 0, so its centre is half the window's size, and the difference of the two
  // centres is the top left corner to move to.
  if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

void MainWindow::ReleaseDevice() {
  // A command still under way stops first; the worker goes with its thread.
  FWorker->RequestStop();
  // quit takes effect only when the thread is back in its event loop, which is why the stop is
  // asked for first. wait blocks the window's thread until then; after it nothing else uses the
  // channel.
  FCommandThread->quit();
  FCommandThread->wait();
  // The queued end of a command does not arrive during destruction, so the log gets its usual sink
  // back here. Otherwise it would keep pointing at the worker, which is gone with its thread.
  if (FBusy) FChannel->Log().SetTerminalLines(FLogTarget);
  // The hook may read the channel and the device, so it runs while both are alive, but after the
  // worker has let go of them.
  if (FHooks.SaveSettings) FHooks.SaveSettings(*this);
  FStatusTimer->stop();
  // An open cell editor refers to the model and is closed before the model goes; text still in it
  // is dropped, since closeEvent is the place that keeps it.
  FGrid->CancelEdit();
  // Users go before what they use: the grid lets go of the model, the model of the device, and the
  // device goes before the channel that its exchanges run through.
  FGrid->setModel(nullptr);
  delete FModel;
  FModel = nullptr;
  FDevice.reset();
  FChannel.reset();
}

void MainWindow::ListPorts() {
  if (!FPortBox->Listed()) FPortBox->Relist();
  // Hands over the current choice even if listing left the index alone and so sent no signal, or
  // if the ports were already listed.
  PortChanged();
}

bool MainWindow::event(QEvent* event) {
  const bool handled = QMainWindow::event(event);
  // Queued: it runs once the whole frame is drawn.
  if (event->type() == QEvent::Paint && !FPainted) {
    // Set before the call is queued, so that further paints before it runs do not queue a second
    // one.
    FPainted = true;
    QMetaObject::invokeMethod(this, &MainWindow::firstPainted, Qt::QueuedConnection);
  }
  return handled;
}

void MainWindow::UsePort(const QString& name) {
  FPortBox->AddPort(name);
  // The channel gets the name whether or not AddPort changed the box's index; setting it twice
  // does no harm.
  PortChanged();
}

void MainWindow::ShowStatus(const QString& text) {
  ++FStatusShown;
  FStatusTimer->stop();
  SetStatusText(text);
  // Each message gets the full time: one that comes 3 s after another is cleared at 7 s, not at 4
  // s.
  FStatusTimer->start();
  // The status line clears itself: the terminal keeps each message with its time.
  if (!text.isEmpty() && FChannel) {
    QString line = text;
    // A log entry is one line: a message of two lines goes there joined by a space, while the
    // status line keeps its break.
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    FChannel->Log().AddLine(TimeStamp(LocalTimeNow()) + " " + Narrow(line));
  }
}

void MainWindow::SetStatusText(const QString& text) {
  // The cast below relies on CreateStatusBar making the label a StatusLabel; the header knows it
  // only as a QLabel.
  if (text != FStatusLabel->text()) {
    // The label announces a new text itself.
    static_cast<StatusLabel*>(FStatusLabel)->SetMessage(text);
    return;
  }
  // Clearing a line that is already empty is no news and is not announced.
  if (text.isEmpty()) return;
  // The same message again (a second failure alike) is news all the same.
  QAccessibleEvent changed(FStatusLabel, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&changed);
}

void MainWindow::ShowError(const QString& text) { ShowStatus(text); }
void MainWindow::ShowInfo(const QString& text) { ShowStatus(text); }
QString MainWindow::StatusText() const { return FStatusLabel->text(); }

void MainWindow::ClearStatus() {
  FStatusTimer->stop();
  SetStatusText(QString());
}

void MainWindow::FillTree() {
  FModel->FillTree();
  FSaveAction->setEnabled(true);
}
QString MainWindow::CollectEdits() { return FModel->CollectEdits(FIdEdit->text()); }
void MainWindow::CommitRow(int row) { FModel->CommitRow(row); }

void MainWindow::PortChanged() {
  if (!FChannel) return;
  // The worker has the channel; the new port is its once the command is over.
  FPortPending = FBusy;
  // FPortPending, just set, remembers that the channel still has the old name. A call with no
  // command running clears it and passes the name on.
  if (FBusy) return;
  // The index decides, not the text: with nothing chosen the channel gets an empty name.
  FChannel->SetPortName(FPortBox->currentIndex() < 0 ? std::string()
                                                     : Narrow(FPortBox->currentText()));
}

void MainWindow::QueryTimeout() {
  // The dialog is asked for by signal, so the window does not depend on who shows it. A command
  // under way keeps the timeout it started with.
  if (!FBusy) emit settingsRequested();
}

void MainWindow::ToggleEcho() {
  // The worker is using the channel during a command, so its echo setting is not changed under it.
  if (!FBusy) FChannel->SetEchoSuppression(FEchoAction->isChecked());
}

void MainWindow::ShowTerminal() { emit terminalRequested(); }

void MainWindow::ShowAbout() { emit aboutRequested(); }

void MainWindow::Exit() { close(); }

void MainWindow::closeEvent(QCloseEvent* event) {
  // A command under way is stopped first; the window closes once it has.
  if (FBusy) {
    FCloseWhenDone = true;
    StopCommand();
    // The ignored event keeps the window, and with it the thread, alive while the command ends. A
    // close that comes with FBusy false again goes on to the question about unwritten edits.
    event->ignore();
    return;
  }
  FGrid->EndEdit();  // a cell still being edited is an edit too
  // Only an explicit yes lets the window go; No and a result of 0 both keep it open. No is also
  // the default button, so a stray Enter loses nothing.
  if (FModel && FModel->HasChanges() &&
      MessageDialog(QStringLiteral("Есть незаписанные изменения. Выйти без записи?"),
                    MessageType::mtConfirmation, mbYes | mbNo,
                    {QStringLiteral("Да"), QStringLiteral("Нет")}, this, mbNo) != mbYes) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FVersionEdit && event->type() == QEvent::MouseButtonDblClick) ReadVersion();
  // The event is passed on after the read has been started, so the box still treats the double
  // click in its usual way and selects the word.
  return QMainWindow::eventFilter(watched, event);
}

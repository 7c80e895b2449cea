// The main window: port and ID choice, the configuration grid and the device commands.
#include "ui/MainWindow.h"

#include <QAccessible>
#include <QAction>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "common/ResultCodes.h"
#include "link/Channel.h"
#include "link/QtSerialPort.h"
#include "model/Device.h"
#include "model/EditChecks.h"
#include "ui/CellEditor.h"
#include "ui/ParamModel.h"
#include "ui/ParamView.h"
#include "ui/PortComboBox.h"
#include "ui/WideText.h"

namespace {

constexpr int kStatusMs = 4000;

// The settings button's picture: a small gear.
QIcon GearIcon() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(8, 8);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(70, 90, 120));
  for (int i = 0; i < 8; ++i) {
    p.drawRect(QRectF(-1.5, -7.5, 3, 4));
    p.rotate(45);
  }
  QPainterPath ring;
  ring.addEllipse(QPointF(0, 0), 5, 5);
  ring.addEllipse(QPointF(0, 0), 2, 2);
  p.drawPath(ring);
  return QIcon(pixmap);
}

// The cursor shows that the window is busy while a command blocks it.
class BusyCursor {
 public:
  BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

MainWindow::MainWindow(MainHooks hooks, QWidget* parent)
    : QMainWindow(parent), FHooks(std::move(hooks)) {
  CreateControls();
  CreateMenus();
  FormCreate();
  // The system's ports take a device scan: the window is painted first.
  connect(this, &MainWindow::firstPainted, this, &MainWindow::ListPorts);
}

MainWindow::~MainWindow() { FormDestroy(); }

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
  gbPort = new QGroupBox(QStringLiteral(" COM-порт "), parent);
  gbPort->setObjectName(QStringLiteral("gbPort"));
  gbPort->setFixedWidth(138);
  auto* row = new QHBoxLayout(gbPort);
  row->setContentsMargins(14, 2, 4, 2);
  row->setSpacing(4);

  ccbPort = new PortComboBox(gbPort);
  ccbPort->setObjectName(QStringLiteral("ccbPort"));
  ccbPort->setFixedWidth(90);
  ccbPort->SetHint(QStringLiteral("Выбор COM-порта"));
  ccbPort->setAccessibleName(QStringLiteral("COM-порт"));
  connect(ccbPort, &QComboBox::currentIndexChanged, this, &MainWindow::ccbPortChange);

  PngSpeedButton1 = new QToolButton(gbPort);
  PngSpeedButton1->setObjectName(QStringLiteral("PngSpeedButton1"));
  PngSpeedButton1->setFixedSize(23, 23);
  PngSpeedButton1->setIcon(GearIcon());
  PngSpeedButton1->setAutoRaise(true);
  PngSpeedButton1->setToolTip(QStringLiteral("Настройки COM-порта"));
  PngSpeedButton1->setAccessibleName(QStringLiteral("Настройки COM-порта"));
  connect(PngSpeedButton1, &QToolButton::clicked, this, &MainWindow::miSettingsClick);

  row->addWidget(ccbPort);
  row->addWidget(PngSpeedButton1);
  row->addStretch(1);
  return gbPort;
}

QGroupBox* MainWindow::CreateIdGroup(QWidget* parent) {
  gbID = new QGroupBox(QStringLiteral(" ID-номер устройства "), parent);
  gbID->setObjectName(QStringLiteral("gbID"));
  auto* row = new QHBoxLayout(gbID);
  row->setContentsMargins(14, 2, 8, 2);
  row->setSpacing(6);

  eID = new QLineEdit(gbID);
  eID->setObjectName(QStringLiteral("eID"));
  eID->setMinimumWidth(60);
  eID->setToolTip(QStringLiteral(
      "При подключении нескольких устройств в линии необходимо указать ID-номер вручную"));
  eID->setAccessibleName(QStringLiteral("ID-номер устройства"));

  bReadID = new QPushButton(QStringLiteral("Считать"), gbID);
  bReadID->setObjectName(QStringLiteral("bReadID"));
  bReadID->setFixedSize(75, 25);
  bReadID->setToolTip(
      QStringLiteral("Чтение ID-номера устройства (только в случае 1 подключенного устройства)"));
  connect(bReadID, &QPushButton::clicked, this, &MainWindow::bReadIDClick);

  lVerPO = new QLabel(QStringLiteral("Версия ПО"), gbID);
  lVerPO->setObjectName(QStringLiteral("lVerPO"));
  leVerPO = new QLineEdit(gbID);
  leVerPO->setObjectName(QStringLiteral("leVerPO"));
  leVerPO->setReadOnly(true);
  leVerPO->setFixedWidth(100);
  leVerPO->setAccessibleName(QStringLiteral("Версия ПО"));
  QPalette yellow = leVerPO->palette();
  yellow.setColor(QPalette::Base, QToolTip::palette().color(QPalette::ToolTipBase));
  yellow.setColor(QPalette::Text, QToolTip::palette().color(QPalette::ToolTipText));
  leVerPO->setPalette(yellow);
  leVerPO->installEventFilter(this);
  lVerPO->setBuddy(leVerPO);

  row->addWidget(eID, 1);
  row->addWidget(bReadID);
  row->addSpacing(10);
  row->addWidget(lVerPO);
  row->addWidget(leVerPO);
  return gbID;
}

QWidget* MainWindow::CreateGrid(QWidget* parent) {
  vstParams = new ParamView(parent);
  vstParams->setObjectName(QStringLiteral("vstParams"));
  vstParams->setAccessibleName(QStringLiteral("Параметры устройства"));
  FEditLink = new CellEditor(vstParams);
  vstParams->setItemDelegate(FEditLink);
  return vstParams;
}

// The two whole-configuration commands at the right edge.
QWidget* MainWindow::CreateBottomBand(QWidget* parent) {
  auto* bottom = new QWidget(parent);
  bottom->setFixedHeight(41);
  auto* row = new QHBoxLayout(bottom);
  row->setContentsMargins(8, 8, 8, 8);
  row->setSpacing(8);

  bReadAll = new QPushButton(QStringLiteral("Считать все"), bottom);
  bReadAll->setObjectName(QStringLiteral("bReadAll"));
  bReadAll->setFixedSize(90, 25);
  bReadAll->setToolTip(QStringLiteral("Считать конфигурацию устройства"));
  connect(bReadAll, &QPushButton::clicked, this, &MainWindow::bReadAllClick);

  bWriteAll = new QPushButton(QStringLiteral("Записать все"), bottom);
  bWriteAll->setObjectName(QStringLiteral("bWriteAll"));
  bWriteAll->setFixedSize(90, 25);
  bWriteAll->setToolTip(QStringLiteral("Записать конфигурацию в устройство"));
  connect(bWriteAll, &QPushButton::clicked, this, &MainWindow::bWriteAllClick);

  row->addStretch(1);
  row->addWidget(bReadAll);
  row->addWidget(bWriteAll);
  return bottom;
}

void MainWindow::CreateStatusBar() {
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setAccessibleName(QStringLiteral("Строка состояния"));
  // No accessible name of its own: a label's name is all a screen reader gets
  // of it, and without one that is the message shown.
  lStatus = new QLabel(StatusBar1);
  lStatus->setObjectName(QStringLiteral("lStatus"));
  StatusBar1->addWidget(lStatus, 1);
  setStatusBar(StatusBar1);

  StatusTimer = new QTimer(this);
  StatusTimer->setObjectName(QStringLiteral("StatusTimer"));
  StatusTimer->setInterval(kStatusMs);
  StatusTimer->setSingleShot(true);
  connect(StatusTimer, &QTimer::timeout, this, &MainWindow::StatusTimerTimer);
}

void MainWindow::CreateMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("Файл"));
  file->setObjectName(QStringLiteral("mFile"));
  CreateFileItems(file);
  N3 = file->addAction(QStringLiteral("Выход"), this, &MainWindow::N3Click);
  N3->setObjectName(QStringLiteral("N3"));

  QMenu* service = menuBar()->addMenu(QStringLiteral("Сервис"));
  service->setObjectName(QStringLiteral("mService"));
  miSettings = service->addAction(QStringLiteral("Таймаут ожидания ответа..."), this,
                                  &MainWindow::miSettingsClick);
  miSettings->setObjectName(QStringLiteral("miSettings"));
  miEcho = service->addAction(QStringLiteral("Эхоподавление"));
  miEcho->setObjectName(QStringLiteral("miEcho"));
  miEcho->setCheckable(true);
  connect(miEcho, &QAction::triggered, this, &MainWindow::miEchoClick);
  CreateVerifyItem(service);
  service->addSeparator();
  miTerminal = service->addAction(QStringLiteral("Терминал"), this, &MainWindow::miTerminalClick);
  miTerminal->setObjectName(QStringLiteral("miTerminal"));
  miTerminal->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));

  QMenu* help = menuBar()->addMenu(QStringLiteral("Справка"));
  help->setObjectName(QStringLiteral("mHelp"));
  miAbout = help->addAction(QStringLiteral("О программе"), this, &MainWindow::miAboutClick);
  miAbout->setObjectName(QStringLiteral("miAbout"));
}

void MainWindow::FormCreate() {
  FChannel = std::make_unique<Channel>(std::make_unique<QtSerialPort>());
  FDevice = std::make_unique<Device>(FChannel->Transport());
  FModel = new ParamModel(*FDevice, this);
  vstParams->setModel(FModel);
  vstParams->SetupColumns();
  if (FHooks.LoadSettings) FHooks.LoadSettings(*this);
  ccbPortChange();

  // Default client size 599 x 424 below the menu; never smaller than 600 x 270.
  setMinimumSize(600, 270);
  resize(599, 424 + menuBar()->sizeHint().height());
  if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

void MainWindow::FormDestroy() {
  if (FHooks.SaveSettings) FHooks.SaveSettings(*this);
  StatusTimer->stop();
  vstParams->CancelEdit();
  vstParams->setModel(nullptr);
  delete FModel;
  FModel = nullptr;
  FDevice.reset();
  FChannel.reset();
}

void MainWindow::ListPorts() {
  if (!ccbPort->Listed()) ccbPort->Relist();
  ccbPortChange();
}

bool MainWindow::event(QEvent* event) {
  const bool handled = QMainWindow::event(event);
  // Queued: it runs once the whole frame is drawn.
  if (event->type() == QEvent::Paint && !FPainted) {
    FPainted = true;
    QMetaObject::invokeMethod(this, &MainWindow::firstPainted, Qt::QueuedConnection);
  }
  return handled;
}

void MainWindow::UsePort(const QString& name) {
  ccbPort->AddPort(name);
  ccbPortChange();
}

void MainWindow::ShowStatus(const QString& text) {
  StatusTimer->stop();
  SetStatusText(text);
  StatusTimer->start();
}

void MainWindow::SetStatusText(const QString& text) {
  if (text != lStatus->text()) {
    lStatus->setText(text);  // the label announces a new text itself
    return;
  }
  if (text.isEmpty()) return;
  // The same message again (a second failure alike) is news all the same.
  QAccessibleEvent changed(lStatus, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&changed);
}

void MainWindow::ShowError(const QString& text) { ShowStatus(text); }
void MainWindow::ShowInfo(const QString& text) { ShowStatus(text); }
QString MainWindow::StatusText() const { return lStatus->text(); }

void MainWindow::StatusTimerTimer() {
  StatusTimer->stop();
  SetStatusText(QString());
}

void MainWindow::FillTree() {
  FModel->FillTree();
  miSave->setEnabled(true);
}
QString MainWindow::CollectEdits() { return FModel->CollectEdits(eID->text()); }
void MainWindow::CommitRow(int row) { FModel->CommitRow(row); }

void MainWindow::RunCommand(const std::function<QString()>& steps) {
  // A cell still being edited counts: its text is what the operator sees.
  vstParams->EndEdit();
  BusyCursor busy;
  emit commandStarted();
  QString message;
  std::string openError;
  if (!FChannel->Open(openError)) {
    message = openError.empty() ? QStringLiteral("Не могу открыть COM порт") : Wide(openError);
  } else {
    try {
      message = steps();
    } catch (const std::exception& e) {
      message = QString::fromLocal8Bit(e.what());
    } catch (...) {
      message = Wide(ResultText(ResultCode::Exception));
    }
    FChannel->Close();
  }
  emit commandFinished();
  if (!message.isEmpty()) ShowError(message);
}

void MainWindow::bReadAllClick() {
  RunCommand([this] {
    const std::uint32_t fieldId = IdFromText(Narrow(eID->text()));
    FDevice->SetId(fieldId);
    const ResultCode code = FDevice->ReadAll();
    if (code != ResultCode::Ok) return Wide(ResultText(code, ReadAllPrefix()));
    if (fieldId == 0) {
      eID->setText(QString::number(FDevice->Id()));
      leVerPO->setText(Wide(FDevice->Version()));
    }
    FillTree();
    ShowInfo(QStringLiteral("Конфигурация считана"));
    return QString();
  });
}

void MainWindow::bReadIDClick() {
  RunCommand([this] {
    ResultCode code = FDevice->ReadId();
    if (code != ResultCode::Ok) return Wide(ResultText(code, ReadIdPrefix()));
    eID->setText(QString::number(FDevice->Id()));
    code = FDevice->ReadVersion();
    leVerPO->setText(code == ResultCode::Ok ? Wide(FDevice->Version()) : QString());
    return QString();
  });
}

void MainWindow::bWriteAllClick() {
  RunCommand([this] {
    const QString error = CollectEdits();
    if (!error.isEmpty()) return error;
    const ResultCode code = FDevice->WriteAll();
    if (code != ResultCode::Ok) return Wide(ResultText(code, WriteAllPrefix()));
    if (miVerify->isChecked()) return CheckWrite();
    for (int row = 0; row < FModel->rowCount(); ++row) CommitRow(row);
    vstParams->viewport()->update();
    ShowInfo(QStringLiteral("Конфигурация записана"));
    return QString();
  });
}

void MainWindow::leVerPODblClick() {
  RunCommand([this] {
    const std::uint32_t fieldId = IdFromText(Narrow(eID->text()));
    FDevice->SetId(fieldId);
    const ResultCode code = FDevice->ReadVersion();
    if (fieldId == 0 && FDevice->Id() != 0) eID->setText(QString::number(FDevice->Id()));
    if (code != ResultCode::Ok) return Wide(ResultText(code, ReadVersionPrefix()));
    leVerPO->setText(Wide(FDevice->Version()));
    return QString();
  });
}

void MainWindow::ccbPortChange() {
  if (!FChannel) return;
  FChannel->SetPortName(ccbPort->currentIndex() < 0 ? std::string()
                                                    : Narrow(ccbPort->currentText()));
}

void MainWindow::miSettingsClick() { emit settingsRequested(); }

void MainWindow::miEchoClick() { FChannel->SetEchoSuppression(miEcho->isChecked()); }

void MainWindow::miTerminalClick() { emit terminalRequested(); }

void MainWindow::miAboutClick() { emit aboutRequested(); }

void MainWindow::N3Click() { close(); }

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == leVerPO && event->type() == QEvent::MouseButtonDblClick) leVerPODblClick();
  return QMainWindow::eventFilter(watched, event);
}

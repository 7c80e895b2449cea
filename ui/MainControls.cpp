// The main window's controls, made and laid out.
#include "ui/MainControls.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "ui/CellEditor.h"
#include "ui/ParamView.h"
#include "ui/PortComboBox.h"

namespace {

// The settings button's picture: a small gear.
QIcon GearIcon() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // With the origin in the middle of the 16 by 16 picture, each rotation turns about the gear's
  // centre.
  p.translate(8, 8);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(70, 90, 120));
  // Eight turns of 45 degrees make the full circle. A tooth reaches from 7.5 to 3.5 above the
  // centre, so its foot lies under the ring of radius 5 and no gap shows between them.
  for (int i = 0; i < 8; ++i) {
    p.drawRect(QRectF(-1.5, -7.5, 3, 4));
    p.rotate(45);
  }
  // A path fills by the odd-even rule unless told otherwise, so the inner circle of radius 2 stays
  // an open hole.
  QPainterPath ring;
  ring.addEllipse(QPointF(0, 0), 5, 5);
  ring.addEllipse(QPointF(0, 0), 2, 2);
  p.drawPath(ring);
  return QIcon(pixmap);
}

// Gives back the action it was handed, so that making, naming and storing one fits in a single
// statement.
QAction* NamedAction(QAction* action, const char* name) {
  action->setObjectName(QString::fromLatin1(name));
  return action;
}

}  // namespace

// Only makes, names and lays out the controls; apart from F10, nothing here is connected to a
// command. The widgets and actions have Qt parents that delete them, so the pointers kept here are
// good only while the window lives.
MainControls::MainControls(QMainWindow& window) {
  window.setWindowTitle(QStringLiteral("Настройка \"Велдо 372-4\""));
  // The system's own UI font at the size the layout was made for: a named family that a system
  // lacks (Tahoma, absent from a fresh Wine prefix) falls back to a serif that clips the headers.
  QFont font = QApplication::font();
  // A size in pixels, not points, keeps the text in step with the fixed widths and heights given
  // in pixels below.
  font.setPixelSize(11);
  window.setFont(font);

  auto* central = new QWidget(&window);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(CreateTopBand(central));
  column->addWidget(CreateSourceLine(central));
  // The grid alone has a stretch, so it takes all the height the window gains while the bands keep
  // theirs.
  column->addWidget(CreateGrid(central), 1);
  column->addWidget(CreateBottomBand(window, central));
  window.setCentralWidget(central);
  CreateMenus(window);
}

QWidget* MainControls::CreateTopBand(QWidget* parent) {
  auto* top = new QWidget(parent);
  top->setFixedHeight(55);
  auto* row = new QHBoxLayout(top);
  row->setContentsMargins(3, 3, 3, 5);
  row->setSpacing(6);
  row->addWidget(CreatePortGroup(top));
  // The port group has a fixed width, so the ID group takes whatever is left of the row.
  row->addWidget(CreateIdGroup(top), 1);
  return top;
}

QGroupBox* MainControls::CreatePortGroup(QWidget* parent) {
  FPortGroup = new QGroupBox(QStringLiteral(" COM-порт "), parent);
  FPortGroup->setObjectName(QStringLiteral("portGroup"));
  // Margins, box, gap and button need 14 + 90 + 4 + 23 + 4 = 135 of these 138 pixels. A wider box
  // or button needs a wider group.
  FPortGroup->setFixedWidth(138);
  auto* row = new QHBoxLayout(FPortGroup);
  row->setContentsMargins(14, 2, 4, 2);
  row->setSpacing(4);

  FPortBox = new PortComboBox(FPortGroup);
  FPortBox->setObjectName(QStringLiteral("portBox"));
  FPortBox->setFixedWidth(90);
  FPortBox->SetHint(QStringLiteral("Выбор COM-порта"));
  FPortBox->setAccessibleName(QStringLiteral("COM-порт"));

  FPortSettingsButton = new QToolButton(FPortGroup);
  FPortSettingsButton->setObjectName(QStringLiteral("portSettingsButton"));
  FPortSettingsButton->setFixedSize(23, 23);
  FPortSettingsButton->setIcon(GearIcon());
  FPortSettingsButton->setAutoRaise(true);
  FPortSettingsButton->setToolTip(QStringLiteral("Настройки COM-порта"));
  // The button shows only a picture, so a screen reader has no text of its own to read out.
  FPortSettingsButton->setAccessibleName(QStringLiteral("Настройки COM-порта"));

  row->addWidget(FPortBox);
  row->addWidget(FPortSettingsButton);
  row->addStretch(1);
  return FPortGroup;
}

QGroupBox* MainControls::CreateIdGroup(QWidget* parent) {
  FIdGroup = new QGroupBox(QStringLiteral(" ID-номер устройства "), parent);
  FIdGroup->setObjectName(QStringLiteral("idGroup"));
  auto* row = new QHBoxLayout(FIdGroup);
  row->setContentsMargins(14, 2, 8, 2);
  row->setSpacing(6);

  // The field has no validator and takes any text; its content is checked where it is used, as
  // JournalActions::ShowJournal does with CheckId.
  FIdEdit = new QLineEdit(FIdGroup);
  FIdEdit->setObjectName(QStringLiteral("idEdit"));
  FIdEdit->setMinimumWidth(60);
  FIdEdit->setToolTip(QStringLiteral(
      "При подключении нескольких устройств в линии необходимо указать ID-номер вручную"));
  FIdEdit->setAccessibleName(QStringLiteral("ID-номер устройства"));

  FReadIdButton = new QPushButton(QStringLiteral("С&читать"), FIdGroup);
  FReadIdButton->setObjectName(QStringLiteral("readIdButton"));
  FReadIdButton->setFixedSize(75, 25);
  FReadIdButton->setToolTip(
      QStringLiteral("Чтение ID-номера устройства (только в случае 1 подключенного устройства)"));

  FVersionLabel = new QLabel(QStringLiteral("Версия ПО"), FIdGroup);
  FVersionLabel->setObjectName(QStringLiteral("versionLabel"));
  FVersionEdit = new QLineEdit(FIdGroup);
  FVersionEdit->setObjectName(QStringLiteral("versionEdit"));
  // Read-only rather than disabled: the version can still be selected and copied.
  FVersionEdit->setReadOnly(true);
  FVersionEdit->setFixedWidth(100);
  FVersionEdit->setAccessibleName(QStringLiteral("Версия ПО"));
  // The background and the text colour are both taken from the system's tooltips, so the pair
  // stays legible under a dark scheme too. A line edit paints its background with Base; the source
  // line, a label, needs Window for the same look.
  QPalette yellow = FVersionEdit->palette();
  yellow.setColor(QPalette::Base, QToolTip::palette().color(QPalette::ToolTipBase));
  yellow.setColor(QPalette::Text, QToolTip::palette().color(QPalette::ToolTipText));
  FVersionEdit->setPalette(yellow);
  FVersionLabel->setBuddy(FVersionEdit);

  row->addWidget(FIdEdit, 1);
  row->addWidget(FReadIdButton);
  row->addSpacing(10);
  row->addWidget(FVersionLabel);
  row->addWidget(FVersionEdit);
  return FIdGroup;
}

QLabel* MainControls::CreateSourceLine(QWidget* parent) {
  FSourceLabel = new QLabel(parent);
  FSourceLabel->setObjectName(QStringLiteral("sourceLabel"));
  FSourceLabel->setContentsMargins(6, 2, 6, 2);
  // A label does not paint its own background by default, and the Window colour set below would
  // not show.
  FSourceLabel->setAutoFillBackground(true);
  QPalette yellow = FSourceLabel->palette();
  yellow.setColor(QPalette::Window, QToolTip::palette().color(QPalette::ToolTipBase));
  yellow.setColor(QPalette::WindowText, QToolTip::palette().color(QPalette::ToolTipText));
  FSourceLabel->setPalette(yellow);
  // A long file name is cut off here and stays whole in the tooltip: the window does not widen.
  FSourceLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // While hidden the line takes no height, and the grid begins right under the top band.
  FSourceLabel->setVisible(false);
  return FSourceLabel;
}

QWidget* MainControls::CreateGrid(QWidget* parent) {
  FGrid = new ParamView(parent);
  FGrid->setObjectName(QStringLiteral("grid"));
  FGrid->setAccessibleName(QStringLiteral("Параметры устройства"));
  // setItemDelegate does not take ownership, so the grid is made the editor's parent and deletes
  // it.
  FCellEditor = new CellEditor(FGrid);
  FGrid->setItemDelegate(FCellEditor);
  return FGrid;
}

QPushButton* MainControls::CreateButton(const QString& text, const QString& hint, const char* name,
                                        QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setFixedSize(90, 25);
  button->setToolTip(hint);
  return button;
}

// The two whole-configuration commands at the right edge, "Прервать" before them.
QWidget* MainControls::CreateBottomBand(QMainWindow& window, QWidget* parent) {
  auto* bottom = new QWidget(parent);
  // Margins of 8 above and below a button 25 high make exactly 41.
  bottom->setFixedHeight(41);
  auto* row = new QHBoxLayout(bottom);
  row->setContentsMargins(8, 8, 8, 8);
  row->setSpacing(8);

  // Tab goes through widgets in the order they are made unless told otherwise, so these two come
  // before "Прервать", although the row shows that one first.
  FReadAllButton =
      CreateButton(QStringLiteral("Считать &все"),
                   QStringLiteral("Считать конфигурацию устройства"), "readAllButton", bottom);
  FWriteAllButton =
      CreateButton(QStringLiteral("&Записать все"),
                   QStringLiteral("Записать конфигурацию в устройство"), "writeAllButton", bottom);
  // Enabled only while a command runs, as is Esc.
  FStopAction = NamedAction(new QAction(QStringLiteral("Прервать"), &window), "stopAction");
  FStopAction->setShortcut(QKeySequence(Qt::Key_Escape));
  FStopAction->setEnabled(false);
  // The action sits in no menu, so its key works only because the window holds it. While the
  // action is disabled it does not claim Esc, which stays free for whatever has the focus.
  window.addAction(FStopAction);
  // The button is not tied to the action here. Each has its own enabled state, so a change to one
  // must be made to the other as well.
  FStopButton =
      CreateButton(QStringLiteral("Прервать"), QStringLiteral("Прервать выполняемую команду (Esc)"),
                   "stopButton", bottom);
  FStopButton->setEnabled(false);

  // The stretch in front pushes the three buttons to the right edge.
  row->addStretch(1);
  row->addWidget(FStopButton);
  row->addWidget(FReadAllButton);
  row->addWidget(FWriteAllButton);
  return bottom;
}

void MainControls::CreateMenus(QMainWindow& window) {
  FFileMenu = window.menuBar()->addMenu(QStringLiteral("&Файл"));
  FFileMenu->setObjectName(QStringLiteral("fileMenu"));
  FOpenAction =
      NamedAction(FFileMenu->addAction(QStringLiteral("&Открыть конфигурацию...")), "openAction");
  FOpenAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  FSaveAction =
      NamedAction(FFileMenu->addAction(QStringLiteral("&Сохранить конфигурацию...")), "saveAction");
  FSaveAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  // Opening and comparing stay enabled, since neither is switched off here.
  FSaveAction->setEnabled(false);  // until a read or a file fills the grid
  FCompareAction =
      NamedAction(FFileMenu->addAction(QStringLiteral("С&равнить с файлом...")), "compareAction");
  FFileMenu->addSeparator();
  // This and the report are enabled from the start: JournalActions itself checks for an ID, a read
  // and a journal, and says in the status line what is lacking.
  FJournalAction =
      NamedAction(FFileMenu->addAction(QStringLiteral("&Журнал устройства...")), "journalAction");
  FReportAction =
      NamedAction(FFileMenu->addAction(QStringLiteral("Отчё&т о настройке...")), "reportAction");
  FStationAction =
      NamedAction(FFileMenu->addAction(QStringLiteral("Ст&анция...")), "stationAction");
  FFileMenu->addSeparator();
  FExitAction = NamedAction(FFileMenu->addAction(QStringLiteral("&Выход")), "exitAction");

  // Menus stand in the bar in the order they are added, so this call has to come between "Файл"
  // and "Справка".
  CreateServiceMenu(window);

  QMenu* help = window.menuBar()->addMenu(QStringLiteral("С&правка"));
  help->setObjectName(QStringLiteral("helpMenu"));
  FGuideAction =
      NamedAction(help->addAction(QStringLiteral("&Руководство оператора")), "guideAction");
  FGuideAction->setShortcut(QKeySequence(Qt::Key_F1));
  help->addSeparator();
  FAboutAction = NamedAction(help->addAction(QStringLiteral("&О программе")), "aboutAction");

  // F10 opens the menu bar, as on the platform this tool grew up on; Alt and a letter opens a menu.
  auto* menuKey = NamedAction(new QAction(&window), "menuKeyAction");
  menuKey->setShortcut(QKeySequence(Qt::Key_F10));
  // The lambda keeps the menu's pointer and not this object, so it does not depend on how long
  // MainControls lives. With the window as context, the connection ends when the window does.
  QObject::connect(menuKey, &QAction::triggered, &window, [&window, file = FFileMenu] {
    window.menuBar()->setActiveAction(file->menuAction());
  });
  // In no menu either, so without this the F10 key would do nothing.
  window.addAction(menuKey);
}

void MainControls::CreateServiceMenu(QMainWindow& window) {
  QMenu* service = window.menuBar()->addMenu(QStringLiteral("&Сервис"));
  service->setObjectName(QStringLiteral("serviceMenu"));
  FTimeoutAction = NamedAction(service->addAction(QStringLiteral("&Таймаут ожидания ответа...")),
                               "timeoutAction");
  FEchoAction = NamedAction(service->addAction(QStringLiteral("&Эхоподавление")), "echoAction");
  // A checkable action flips its mark before triggered is sent, so a handler already sees the new
  // state. This and the two other checkable actions start unchecked until something sets them.
  FEchoAction->setCheckable(true);
  FVerifyAction =
      NamedAction(service->addAction(QStringLiteral("&Проверять запись")), "verifyAction");
  FVerifyAction->setCheckable(true);
  service->addSeparator();
  FTerminalAction = NamedAction(service->addAction(QStringLiteral("Т&ерминал")), "terminalAction");
  FTerminalAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
  // Checked while the terminal appends every line to a file; the terminal answers to it.
  FLogFileAction = NamedAction(service->addAction(QStringLiteral("&Записывать обмен в файл...")),
                               "logFileAction");
  FLogFileAction->setCheckable(true);
  service->addSeparator();
  // Both run as commands: "Прервать" (Esc) ends them.
  FMonitorAction =
      NamedAction(service->addAction(QStringLiteral("&Монитор линии")), "monitorAction");
  FScanAction =
      NamedAction(service->addAction(QStringLiteral("По&иск устройств на линии...")), "scanAction");
}

// The grid's table model without widgets: texts after a read, change marks, edit permission, edit
// checks.
#include <QAbstractItemModelTester>
#include <QFont>
#include <QtTest>

#include "common/ResultCodes.h"
#include "model/Device.h"
#include "model/EditChecks.h"
#include "model/WritePlan.h"
#include "ui/ParamModel.h"
#include "ui/WideText.h"

namespace {

// A device with no line: the model only reads and stores its fields.
ExchangeFunction NoLine() {
  // Each exchange fails at once and leaves the reply string untouched, so the hoses hold just what
  // a test puts there.
  return [](const std::string&, std::string&) { return ResultCode::NoAnswer; };
}

// Display order: three fixed rows, then the device parameters, so rTablo is parameter 0. A new
// fixed row shifts this enum and the offset of 3 used in the tests.
enum Row { rAddr = 0, rMode = 1, rCounter = 2, rTablo = 3 };

// A device read: hose 1 at address 8 and off, hose 2 at address 9 with two boards.
void FillRead(ParamModel& model, const Device& dev) {
  std::array<Hose, 2> hoses = dev.Hoses();
  hoses[0] = Hose{8, 0, {{64, NotAvailableText()}}, NotAvailableText()};
  hoses[1] = Hose{9, 1, {{64, "2"}}, "2.00"};
  model.FillTree(hoses);
}

// A plan's rows as "row/hose before>after", "!" when not writable.
QStringList PlanRows(const WritePlan& plan) {
  QStringList rows;
  for (const PlannedCell& c : plan.Cells)
    rows << QStringLiteral("%1/%2 %3>%4%5")
                .arg(c.Index)
                .arg(c.Hose + 1)
                .arg(Wide(c.Before), Wide(c.After), c.Writable ? "" : " !");
  return rows;
}

}  // namespace

class ParamTreeTest : public QObject {
  Q_OBJECT

 private:
  // A cell without a change mark may return no font at all, which counts as not bold.
  bool Bold(const ParamModel& m, int row, int column) {
    const QVariant f = m.index(row, column).data(Qt::FontRole);
    return f.isValid() && f.value<QFont>().bold();
  }
  QString Cell(const ParamModel& m, int row, int column) {
    return m.index(row, column).data().toString();
  }

 private slots:
  void beforeRead_rowsEmptyAndEditableExceptCounterAndCaptions() {
    Device dev(NoLine());
    ParamModel model(dev.Params());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    QCOMPARE(model.rowCount(), dev.Params().Count() + 3);
    QCOMPARE(model.columnCount(), 3);
    const QStringList captions{"Сетевой адрес", "Режим работы", "Суммарный литровый счетчик",
                               "Количество табло на сторону"};
    const QList<EditorKind> kinds{ekText, ekList, ekNone, ekList};
    for (int row = 0; row < model.rowCount(); ++row) {
      QCOMPARE(Cell(model, row, 0), captions[row]);
      QCOMPARE(model.Row(row).Index, row - 3);
      QCOMPARE(model.Row(row).Kind, kinds[row]);
      QVERIFY(!(model.flags(model.index(row, 0)) & Qt::ItemIsEditable));
      for (int column = 1; column <= 2; ++column) {
        QCOMPARE(Cell(model, row, column), QString());
        QVERIFY(!Bold(model, row, column));
        QCOMPARE(bool(model.flags(model.index(row, column)) & Qt::ItemIsEditable), row != rCounter);
      }
    }
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Параметр"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Рукав 1"));
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Рукав 2"));
    QCOMPARE(model.ListItems(rMode), QStringList({"отключен", "включен"}));
    QCOMPARE(model.ListItems(rTablo), QStringList({"отключено", "1 табло", "2 табло"}));
  }

  void fillTree_sideOffModeOutOfRangeAndRawValue() {
    Device dev(NoLine());
    ParamModel model(dev.Params());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    Hose& one = dev.GetHose(0);
    one.Addr = 255;
    one.Mode = 2;
    one.Counter = "12345.67";
    one.Values[0].Value = "3";
    Hose& two = dev.GetHose(1);
    two.Addr = 0;
    two.Mode = 0;
    two.Counter = NotAvailableText();
    two.Values[0].Value = NotAvailableText();

    model.FillTree(dev.Hoses());

    const QStringList hose1{"255", "Ошибка", "12345.67", "RAW(3)"};
    const QStringList hose2{"0", "отключен", "недоступно", "недоступно"};
    for (int row = 0; row < model.rowCount(); ++row) {
      QCOMPARE(Cell(model, row, 1), hose1[row]);
      QCOMPARE(Cell(model, row, 2), hose2[row]);
      QVERIFY(!Bold(model, row, 1));
      QVERIFY(!Bold(model, row, 2));
    }
    // "недоступно" may be edited; "---" (a value never read) may not.
    QVERIFY(model.flags(model.index(rTablo, 2)) & Qt::ItemIsEditable);
    one.Values[0].Value.clear();
    model.FillTree(dev.Hoses());
    QCOMPARE(Cell(model, rTablo, 1), QStringLiteral("---"));
    QVERIFY(!(model.flags(model.index(rTablo, 1)) & Qt::ItemIsEditable));
    QVERIFY(!model.setData(model.index(rTablo, 1), QStringLiteral("1 табло")));
    QCOMPARE(Cell(model, rTablo, 1), QStringLiteral("---"));
  }

  void changeMarks_followTextAgainstSaved() {
    Device dev(NoLine());
    dev.GetHose(0).Addr = 1;
    dev.GetHose(1).Addr = 2;
    ParamModel model(dev.Params());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.FillTree(dev.Hoses());
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    QVERIFY(model.setData(model.index(rAddr, 1), QStringLiteral("7")));
    QVERIFY(Bold(model, rAddr, 1));
    QVERIFY(!Bold(model, rAddr, 0));
    QVERIFY(!Bold(model, rAddr, 2));
    QCOMPARE(changed.count(), 1);

    // The same text again is not a change and raises no signal.
    QVERIFY(model.setData(model.index(rAddr, 1), QStringLiteral("7")));
    QCOMPARE(changed.count(), 1);

    QVERIFY(model.setData(model.index(rAddr, 1), QStringLiteral("1")));
    QVERIFY(!Bold(model, rAddr, 1));

    QVERIFY(model.setData(model.index(rAddr, 2), QStringLiteral("9")));
    QVERIFY(Bold(model, rAddr, 2));
    model.CommitRow(rAddr);
    QVERIFY(!Bold(model, rAddr, 2));
    QCOMPARE(model.Row(rAddr).Saved[1], QStringLiteral("9"));

    // Neither the captions nor the counter take edits.
    QVERIFY(!model.setData(model.index(rAddr, 0), QStringLiteral("x")));
    QVERIFY(!model.setData(model.index(rCounter, 1), QStringLiteral("x")));
  }

  // Each changed cell is checked as typed; a cell left as the device reported it is not.
  void planEdits_rejects_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QStringList>("cells");  // addr1, addr2, mode1, mode2, tablo1, tablo2
    QTest::addColumn<QString>("message");

    const QStringList good{"1", "2", "включен", "отключен", "2 табло", "недоступно"};
    auto with = [&good](int i, const QString& text) {
      QStringList cells = good;
      cells[i] = text;
      return cells;
    };
    const QString badId = QStringLiteral("Введен некорректный ID-номер");
    const QString badAddr =
        QStringLiteral("Введен некорректный сетевой адрес (допустимо от 1 до 255)");
    const QString badMode = QStringLiteral("Не введен режим работы рукава");
    const QString badTablo =
        QStringLiteral("Введено некорректное значение параметра\r\nКоличество табло на сторону");

    QTest::newRow("empty id") << "" << good << badId;
    QTest::newRow("id 0") << "0" << good << badId;
    QTest::newRow("id letters") << "12a" << good << badId;
    QTest::newRow("id beyond 32 bits") << "4294967296" << good << badId;
    QTest::newRow("empty address") << "5" << with(0, "") << "'' is not a valid integer value";
    QTest::newRow("address letters") << "5" << with(1, "x1") << "'x1' is not a valid integer value";
    QTest::newRow("address 0") << "5" << with(0, "0") << badAddr;
    QTest::newRow("address 256") << "5" << with(1, "256") << badAddr;
    QTest::newRow("address 300") << "5" << with(0, "300") << badAddr;
    QTest::newRow("address -1") << "5" << with(1, "-1") << badAddr;
    // Both hoses at one address would answer together; the mode row is not reached.
    QTest::newRow("addresses equal")
        << "5" << QStringList{"7", "007", "", "", "x", "x"}
        << QStringLiteral("Введен некорректный сетевой адрес (совпадает с адресом другого рукава)");
    // "Ошибка" is what a device in an error state reports: there is no mode to write back.
    QTest::newRow("mode Ошибка")
        << "5" << with(3, "Ошибка")
        << QStringLiteral(
               "Устройство сообщает о состоянии ошибки рукава 2: выберите режим работы рукава");
    QTest::newRow("mode empty") << "5" << with(3, "") << badMode;
    QTest::newRow("mode other case") << "5" << with(2, "Включен") << badMode;
    QTest::newRow("tablo RAW") << "5" << with(4, "RAW(3)") << badTablo;
    QTest::newRow("tablo unknown") << "5" << with(5, "3 табло") << badTablo;
    // The first failure in display order wins: hose 1 before hose 2, address before mode.
    QTest::newRow("first failure wins")
        << "5" << QStringList{"1", "0", "", "", "x", "x"} << badAddr;
  }

  void planEdits_rejects() {
    QFETCH(QString, id);
    QFETCH(QStringList, cells);
    QFETCH(QString, message);
    Device dev(NoLine());
    ParamModel model(dev.Params());
    FillRead(model, dev);
    for (int i = 0; i < cells.size(); ++i)
      QVERIFY(model.setData(model.index(i / 2 == 2 ? rTablo : i / 2, 1 + i % 2), cells[i]));
    WritePlan plan;
    QCOMPARE(model.PlanEdits(id, plan), message);
    QCOMPARE(plan.Id, 0u);  // nothing given for a write
    QVERIFY(plan.Cells.empty());
  }

  // What the device reported stays what it is when the grid is kept as a configuration; an edit
  // away from it and back to a state text is judged as typed.
  void collectConfig_keepsReportedStates_andChecksTheRest() {
    Device dev(NoLine());
    dev.GetHose(0) = Hose{1, 2, {{64, "2"}}, "1.00"};
    dev.GetHose(1) = Hose{2, 1, {{64, "3"}}, "2.00"};
    ParamModel model(dev.Params());
    model.FillTree(dev.Hoses());
    QCOMPARE(Cell(model, rMode, 1), QStringLiteral("Ошибка"));
    QCOMPARE(Cell(model, rTablo, 2), QStringLiteral("RAW(3)"));

    ConfigFile config;
    QCOMPARE(model.CollectConfig(config), QString());
    QCOMPARE(int(config.Hoses[0].Mode), 2);
    QCOMPARE(config.Hoses[1].Values[0].Value, std::string("3"));
    QCOMPARE(config.Hoses[1].Counter, std::string("2.00"));
    // They are no edits, so nothing is written.
    WritePlan plan;
    QCOMPARE(model.PlanEdits(QStringLiteral("5"), plan), QString());
    QVERIFY(plan.Cells.empty());

    QVERIFY(model.setData(model.index(rMode, 1), QString()));
    QCOMPARE(model.CollectConfig(config), QStringLiteral("Не введен режим работы рукава"));
    QVERIFY(model.setData(model.index(rMode, 1), QStringLiteral("включен")));
    QCOMPARE(model.CollectConfig(config), QString());
    QCOMPARE(int(config.Hoses[0].Mode), 1);
    // The mode chosen goes out; the value outside its list, never edited, does not.
    QCOMPARE(model.PlanEdits(QStringLiteral("5"), plan), QString());
    QCOMPARE(PlanRows(plan), QStringList({"-2/1 Ошибка>включен"}));
  }

  void planEdits_givesTheChangedCellsInSendOrder_withTheDevicesTextsAndTheNewOnes() {
    Device dev(NoLine());
    ParamModel model(dev.Params());
    FillRead(model, dev);
    const QStringList cells{"1", "255", "включен", "отключен", "1 ТАБЛО", "недоступно"};
    for (int i = 0; i < cells.size(); ++i)
      QVERIFY(model.setData(model.index(i / 2 == 2 ? rTablo : i / 2, 1 + i % 2), cells[i]));
    WritePlan plan;

    QCOMPARE(model.PlanEdits(QStringLiteral("4294967295"), plan), QString());

    QCOMPARE(plan.Id, 4294967295u);
    // "недоступно" writes nothing; a hose switched on takes a value after its mode.
    QCOMPARE(PlanRows(plan),
             QStringList({"-3/1 8>1", "-3/2 9>255", "-2/1 отключен>включен",
                          "0/1 недоступно>1 табло", "-2/2 включен>отключен", "0/2 2 табло>--- !"}));
    QCOMPARE(plan.Cells[3].Needs, std::vector<std::size_t>{2});
    QCOMPARE(int(plan.After[0].Addr), 1);
    QCOMPARE(plan.After[0].Values[0].Value, std::string("1"));
    QCOMPARE(plan.Before[1].Values[0].Value, std::string("2"));
    // Planning is not writing: the marks stay until the write succeeds.
    QVERIFY(model.IsChanged(rAddr, 1));
    QCOMPARE(Narrow(model.Row(rMode).Text[0]), ModeName(1));
    // A cell edited back to what the device holds is no change.
    QVERIFY(model.setData(model.index(rAddr, 1), QStringLiteral("8")));
    QCOMPARE(model.PlanEdits(QStringLiteral("5"), plan), QString());
    QCOMPARE(plan.Cells.size(), std::size_t{5});
  }

  // After a write only what the device acknowledged and kept is committed, as the text written.
  void commitWritten_takesTheCellsAcknowledgedAndKept_asTheirWrittenText() {
    Device dev(NoLine());
    ParamModel model(dev.Params());
    FillRead(model, dev);
    QVERIFY(model.setData(model.index(rAddr, 1), QStringLiteral("007")));
    QVERIFY(model.setData(model.index(rAddr, 2), QStringLiteral("5")));
    QVERIFY(model.setData(model.index(rTablo, 2), QStringLiteral("1 табло")));
    WritePlan plan;
    QCOMPARE(model.PlanEdits(QStringLiteral("5"), plan), QString());
    QCOMPARE(PlanRows(plan), QStringList({"-3/1 8>7", "-3/2 9>5", "0/2 2 табло>1 табло"}));
    const std::vector<CellWrite> account = {{kAddrRow, 0, WriteState::Acknowledged},
                                            {kAddrRow, 1, WriteState::NotSent},
                                            {0, 1, WriteState::Acknowledged}};
    const std::vector<CellDiff> unstored = {{0, 1, "1 табло", "2 табло"}};

    model.CommitWritten(plan, account, unstored, true);

    QCOMPARE(Cell(model, rAddr, 1), QStringLiteral("7"));
    QVERIFY(!model.IsChanged(rAddr, 1));
    QVERIFY(model.IsChanged(rAddr, 2));   // never sent
    QVERIFY(model.IsChanged(rTablo, 2));  // not kept
    QVERIFY(model.IsMarked(rTablo, 2));
  }

  // A read that gives what the grid shows tells the view of no change: nothing to paint again.
  void fillTreeAgainWithTheSameValues_signalsNoChange() {
    Device dev(NoLine());
    dev.GetHose(0) = Hose{1, 1, {{64, "2"}}, "1.00"};
    dev.GetHose(1) = Hose{2, 1, {{64, "1"}}, "2.00"};
    ParamModel model(dev.Params());
    model.FillTree(dev.Hoses());
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.FillTree(dev.Hoses());
    QCOMPARE(changed.count(), 0);
    dev.GetHose(1).Values[0].Value = "2";
    model.FillTree(dev.Hoses());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed[0][0].value<QModelIndex>().row(), rTablo);
    QCOMPARE(changed[0][1].value<QModelIndex>().row(), rTablo);
    QCOMPARE(Cell(model, rTablo, 2), QStringLiteral("2 табло"));
  }
};

// The generated main creates the application object and runs the slots. Q_OBJECT is used inside a
// .cpp, so the moc output has to be included after the class.
QTEST_MAIN(ParamTreeTest)
#include "param_model_test.moc"

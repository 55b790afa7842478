#include "features/tables/screen/floor_plan_editor_screen.h"
#include "floor_plan_support.h"

using namespace floor_plan_test;

namespace {

class FloorPlanEditorTest : public FloorPlanFixture {
 protected:
  FloorPlanEditorScreen* openEditor(QSize size = {1280, 720}) {
    openRoute(QStringLiteral("/floor_plan"), size);
    auto* plan = top<FloorPlanScreen>();
    EXPECT_NE(plan, nullptr);
    plan->editButton()->click();  // the owner works the till
    auto* editor = top<FloorPlanEditorScreen>();
    EXPECT_NE(editor, nullptr);
    return editor;
  }
  int saves() const { return int(server.requestsTo(QStringLiteral("tables/layout/save")).size()); }
  // Fills and saves the open table form.
  void fillForm(const QString& number, int seatsDelta, const char* shape) {
    auto* form = waitFor<TableFormDialog>("TableFormDialog");
    ASSERT_NE(form, nullptr);
    form->numberField()->setText(number);
    for (int i = 0; i < seatsDelta; ++i) form->findChild<QPushButton*>(QStringLiteral("seatsPlus"))->click();
    form->findChild<QPushButton*>(QStringLiteral("shape_") + QString::fromLatin1(shape))->click();
    form->okButton()->click();
  }
};

TEST_F(FloorPlanEditorTest, ADragSavesAndPushesOnce600MsAfterTheLastMove) {
  const qint64 main = floor("Main");
  const qint64 twelve = table(main, "12", 100, 100);
  table(main, "14", 300, 100);
  FloorPlanEditorScreen* editor = openEditor();
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->tables().size() == 2; }, 10000));
  // the floor plan's opening pull first pushes the two new tables: that exchange ends before the drag
  ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requestsTo(QStringLiteral("tables/layout")).isEmpty(); }, 10000));
  settle();
  const int before = saves();
  FloorCanvas* canvas = editor->canvas();
  QPoint at = canvas->tableCenter(twelve);
  press(canvas, at);
  EXPECT_EQ(editor->selectedId(), twelve);
  EXPECT_TRUE(editor->button(QStringLiteral("editTable"))->isVisible());
  // a drag of several seconds: a step every 200 ms, the last one as the finger lifts
  for (int i = 0; i < 20; ++i) {
    clock.advance(200);
    at += QPoint(5, 3);
    moveTo(canvas, at);
    settle();
  }
  release(canvas, at);
  EXPECT_EQ(saves(), before);
  EXPECT_EQ(waitTask(RestaurantTableRepository().getById(twelve))->posX, 100.0);  // not written yet
  clock.advance(599);
  settle();
  // still waiting: how fast the write and the post would go has no say in what is counted here
  EXPECT_TRUE(editor->savePending());
  EXPECT_EQ(saves(), before);
  clock.advance(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return saves() == before + 1; }, 10000));
  settle();
  EXPECT_EQ(saves(), before + 1);
  const auto row = waitTask(RestaurantTableRepository().getById(twelve));
  EXPECT_EQ(row->posX, 200.0);
  EXPECT_EQ(row->posY, 160.0);
  const Json sent = server.requestsTo(QStringLiteral("tables/layout/save")).last().json();
  bool found = false;
  for (const Json& t : sent["tables"]) {
    if (t["client_id"] != twelve) continue;
    found = true;
    EXPECT_EQ(t["pos_x"], 200.0);
    EXPECT_EQ(t["pos_y"], 160.0);
  }
  EXPECT_TRUE(found);
  // the fake stored it under a server id, recorded locally
  EXPECT_TRUE(QTest::qWaitFor([&] { return waitTask(RestaurantTableRepository().getById(twelve))->serverId.has_value(); }, 10000));
}

// The editor does not pan, so on a narrow till every table must still be in reach.
TEST_F(FloorPlanEditorTest, ANarrowWindowShowsTheWholeFloorTheTitleAndTheHint) {
  const qint64 main = floor("Main");
  const qint64 near = table(main, "1", 40, 40);
  const qint64 far = table(main, "4", 520, 40);
  const qint64 low = table(main, "20", 40, 700);
  FloorPlanEditorScreen* editor = openEditor({600, 720});
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->tables().size() == 3; }, 10000));
  settle();
  FloorCanvas* canvas = editor->canvas();
  EXPECT_LT(canvas->zoom(), 1.0);
  for (const qint64 id : {near, far, low}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(canvas->rect().contains(canvas->handleCenter(id)));
  }
  // a table far out is still dragged by its own handle
  press(canvas, canvas->tableCenter(far));
  EXPECT_EQ(editor->selectedId(), far);
  release(canvas, canvas->tableCenter(far));

  auto* title = editor->findChild<QLabel*>(QStringLiteral("appBarTitle"));
  ASSERT_NE(title, nullptr);
  EXPECT_GE(title->width(), title->fontMetrics().horizontalAdvance(title->text()));
  EXPECT_EQ(editor->button(QStringLiteral("addTable"))->text(), QStringLiteral("Add"));
  auto* hint = editor->findChild<QLabel*>(QStringLiteral("editorHint"));
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->isVisible());
  EXPECT_LE(hint->mapTo(editor, QPoint(hint->width(), 0)).x(), editor->width());

  // a hand zoom stays when the window changes, and a wide window has the long names back
  canvas->setZoom(0.6);
  window->resize(1280, 720);
  nav->setGeometry(QRect(0, 0, 1280, 720));
  settle();
  EXPECT_DOUBLE_EQ(canvas->zoom(), 0.6);
  EXPECT_EQ(editor->button(QStringLiteral("addTable"))->text(), QStringLiteral("Add table"));
}

TEST_F(FloorPlanEditorTest, MovesAndResizesStopAtTheirLimits) {
  const qint64 main = floor("Main");
  const qint64 twelve = table(main, "12", 30, 30);
  FloorPlanEditorScreen* editor = openEditor();
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->tables().size() == 1; }, 10000));
  FloorCanvas* canvas = editor->canvas();
  QPoint at = canvas->tableCenter(twelve);
  press(canvas, at);
  moveTo(canvas, at + QPoint(-100, -100));
  release(canvas, at + QPoint(-100, -100));
  EXPECT_EQ(editor->tables()[0].posX, 0.0);
  EXPECT_EQ(editor->tables()[0].posY, 0.0);
  // the handle: wider to the limit on one side, smaller to it on the other
  at = canvas->handleCenter(twelve);
  press(canvas, at);
  moveTo(canvas, at + QPoint(20, 0));
  moveTo(canvas, at + QPoint(600, -90));
  release(canvas, at + QPoint(600, -90));
  EXPECT_EQ(editor->tables()[0].width, 480.0);
  EXPECT_EQ(editor->tables()[0].height, 48.0);
  // a tap on the floor clears the selection
  tap(canvas, QPoint(canvas->width() - 5, canvas->height() - 5));
  EXPECT_FALSE(editor->selectedId().has_value());
  EXPECT_FALSE(editor->button(QStringLiteral("editTable"))->isVisible());
}

TEST_F(FloorPlanEditorTest, TablesFillAGridOfFiveAndNumbersStayUniqueOnAFloor) {
  floor("Main");
  FloorPlanEditorScreen* editor = openEditor();
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->currentFloorId().has_value(); }, 10000));
  EXPECT_EQ(editor->bodyKind(), QStringLiteral("empty"));
  for (int i = 1; i <= 6; ++i) {
    editor->button(QStringLiteral("addTable"))->click();
    fillForm(QString::number(i), 0, i == 6 ? "rectangle" : "round");
    ASSERT_TRUE(QTest::qWaitFor([&] { return int(editor->tables().size()) == i; }, 10000));
  }
  const auto& rows = editor->tables();
  EXPECT_EQ(QPointF(rows[0].posX, rows[0].posY), QPointF(24, 24));
  EXPECT_EQ(QPointF(rows[4].posX, rows[4].posY), QPointF(504, 24));
  EXPECT_EQ(QPointF(rows[5].posX, rows[5].posY), QPointF(24, 144));
  EXPECT_EQ(rows[5].width, 140.0);
  EXPECT_EQ(rows[0].width, 96.0);
  EXPECT_EQ(editor->bodyKind(), QStringLiteral("canvas"));

  // a number already on the floor is refused; an empty one or Cancel adds nothing
  editor->button(QStringLiteral("addTable"))->click();
  fillForm(QStringLiteral("3"), 0, "square");
  EXPECT_TRUE(waitSnack(QStringLiteral("Table \"3\" already exists on this floor.")));
  editor->button(QStringLiteral("addTable"))->click();
  fillForm(QStringLiteral("   "), 0, "square");
  settle();
  EXPECT_EQ(editor->tables().size(), 6u);

  // edit the selected table
  tap(editor->canvas(), editor->canvas()->tableCenter(rows[1].id));
  editor->button(QStringLiteral("editTable"))->click();
  auto* form = waitFor<TableFormDialog>("TableFormDialog");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Edit Table 2"));
  EXPECT_EQ(form->shape(), QStringLiteral("round"));
  fillForm(QStringLiteral("2A"), 2, "square");
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->tables()[1].tableNo == QStringLiteral("2A"); }, 10000));
  EXPECT_EQ(editor->tables()[1].seats, 6);
  EXPECT_EQ(editor->tables()[1].posX, 144.0);  // position stays
}

TEST_F(FloorPlanEditorTest, ATableWithAnOpenCheckAndAFloorWithTablesAreKept) {
  const qint64 main = floor("Main");
  const qint64 twelve = table(main, "12");
  openCheck("12", tableTwelveCart(), twelve);
  FloorPlanEditorScreen* editor = openEditor();
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->tables().size() == 1; }, 10000));
  tap(editor->canvas(), editor->canvas()->tableCenter(twelve));
  editor->button(QStringLiteral("deleteTable"))->click();
  EXPECT_TRUE(waitSnack(QStringLiteral("This table has an open check. Pay or remove it first.")));
  EXPECT_TRUE(waitTask(RestaurantTableRepository().getById(twelve)).has_value());

  editor->button(QStringLiteral("manageFloors"))->click();
  QDialog* sheet = waitFor<QDialog>("FloorsSheet");
  ASSERT_NE(sheet, nullptr);
  sheet->findChild<QPushButton*>(QStringLiteral("deleteFloor"))->click();
  EXPECT_TRUE(waitSnack(QStringLiteral("This floor still has 1 table(s). Move or delete them first.")));
  EXPECT_EQ(waitTask(FloorRepository().getFloors()).size(), 1u);

  // a new floor becomes current; switching floors clears the selection
  tap(editor->canvas(), editor->canvas()->tableCenter(twelve));
  editor->button(QStringLiteral("manageFloors"))->click();
  sheet = waitFor<QDialog>("FloorsSheet");
  ASSERT_NE(sheet, nullptr);
  sheet->findChild<QPushButton*>(QStringLiteral("addFloor"))->click();
  answer("askTextDialog", QStringLiteral("Save"), QStringLiteral(" Patio "));
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->floors().size() == 2; }, 10000));
  EXPECT_EQ(editor->floors()[1].name, QStringLiteral("Patio"));
  EXPECT_EQ(editor->currentFloorId(), editor->floors()[1].id);
  EXPECT_FALSE(editor->selectedId().has_value());
  EXPECT_EQ(editor->bodyKind(), QStringLiteral("empty"));
}

}  // namespace

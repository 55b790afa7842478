#include "product_screens_support.h"

#include <QFileInfo>
#include <QImage>

#include "features/category/repository/category_repository.h"
#include "features/product/repository/product_repository.h"

TEST_F(ProductScreensTest, NewProductWithTwoSizesAndTemplateAddonsIsSavedOnceWithEveryKey) {
  ProductListScreen* screen = open();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(screen->isWide());
  AddNewProductPage* editor = screen->editor();
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->priceType(), "Fixed Price");  // chosen once the screen is drawn
  ASSERT_TRUE(QTest::qWaitFor([editor] { return editor->templates().size() == 1; }, 5000));

  type(editor->nameInput(), QStringLiteral("  Calzone "));
  choose(editor->categoryField(), QStringLiteral("Pizza"));
  editor->findChild<QRadioButton*>(QStringLiteral("priceRange"))->click();
  PriceRangeWidget* sizes = editor->priceRange();
  ASSERT_TRUE(sizes);
  ASSERT_EQ(sizes->rowCount(), 1);
  type(sizes->sizeEdit(0), QStringLiteral("Small"));
  type(sizes->priceEdit(0), QStringLiteral("800"));
  editor->findChild<QPushButton*>(QStringLiteral("addSize"))->click();
  type(sizes->sizeEdit(1), QStringLiteral("Large"));
  type(sizes->priceEdit(1), QStringLiteral("1250"));
  EXPECT_EQ(editor->sizesInput()->text(), "Small:8.00;Large:12.50");

  choose(editor->templateField(), QStringLiteral("Pizza extras"));
  editor->findChild<QPushButton*>(QStringLiteral("applyTemplate"))->click();
  EXPECT_EQ(snack(), "Template \"Pizza extras\" applied");
  ASSERT_EQ(editor->addonGroups().size(), 1u);  // the blank group made way
  EXPECT_EQ(editor->addonGroups()[0].title, "Toppings");
  EXPECT_EQ(editor->addonGroups()[0].maxChoose, "2");
  ASSERT_EQ(editor->addonGroups()[0].subs.size(), 2u);
  EXPECT_EQ(editor->addonGroups()[0].subs[1].price, "0.50");

  // a photo from a file, cropped 4:3 and compressed: a big picture chosen through the file dialog
  const QString picture = dir.filePath(QStringLiteral("big.png"));
  {
    QImage image(1920, 1080, QImage::Format_RGB32);
    quint32 seed = 7;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int n = int(seed >> 28);
        image.setPixel(x, y, qRgb((x / 8 + n) % 256, (y / 5 + n) % 256, (x + y) / 12 % 256));
      }
    ASSERT_TRUE(image.save(picture, "PNG"));
    ASSERT_GT(QFileInfo(picture).size(), 1048576);
  }
  messenger.setPlatformHandler(QStringLiteral("quillmart/file_selector"), [picture](const QByteArray&, BinaryMessenger::Reply respond) {
    respond(qm::codec::encodeSuccess(QCborValue(picture)));
  });
  editor->imagePanel()->selectButton()->click();
  QDialog* source = shownDialog("imageSourceDialog");
  ASSERT_TRUE(source);
  source->findChild<QPushButton*>(QStringLiteral("sourceGallery"))->click();
  QDialog* crop = shownDialog("imageCropDialog");
  ASSERT_TRUE(crop);
  crop->findChild<QPushButton*>(QStringLiteral("Crop"))->click();
  ASSERT_TRUE(QTest::qWaitFor([editor] { return editor->imagePanel()->fields().imageChanged; }, 10000));

  // a double tap: the second tap finds SAVE disabled while the first save runs
  QPushButton* save = editor->header()->saveButton();
  QTest::mouseClick(save, Qt::LeftButton);
  QTest::mouseClick(save, Qt::LeftButton);
  editor->header()->onSave();
  EXPECT_FALSE(save->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([this] { return snack() == "Product added successfully!"; }, 10000))
      << snack().toStdString() << " saves " << saves().size();
  settleEvents();
  ASSERT_EQ(saves().size(), 1);
  const Json body = saves().front().json();
  std::vector<std::string> keys = bodyKeys();
  keys.insert(std::find(keys.begin(), keys.end(), "menu_spl_instruction"), "menu_photo");
  EXPECT_EQ(bodyKeysOf(body), keys);
  const std::string photo = body["menu_photo"].get<std::string>();
  const std::string prefix = "data:image/png;base64,";
  ASSERT_EQ(photo.rfind(prefix, 0), 0u);
  const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(photo.substr(prefix.size())));
  EXPECT_LE(bytes.size(), 1048576);
  EXPECT_TRUE(bytes.startsWith("\xFF\xD8"));  // re-encoded as JPEG
  const QImage sent = QImage::fromData(bytes);
  ASSERT_FALSE(sent.isNull());
  EXPECT_EQ(sent.width() * 3, sent.height() * 4);  // 4:3
  EXPECT_EQ(sent.size(), QSize(1152, 864));        // the starting frame: 80 % of the largest 4:3 one
  EXPECT_EQ(body["menu_name"], "Calzone");
  EXPECT_EQ(body["menu_category"], "3");
  EXPECT_EQ(body["sizeoption"], "size");
  EXPECT_EQ(body["menu_price"], "0.00");
  EXPECT_EQ(Json::parse(body["menu_size"].get<std::string>()),
            Json::parse(R"([{"menu_slice_id":"1","sizename":"Small","sizevalue":"8.00","menu_slice_restaurantid":"0","menu_slice_categoryid":"0","menu_slice_menuid":"0"},
                            {"menu_slice_id":"2","sizename":"Large","sizevalue":"12.50","menu_slice_restaurantid":"0","menu_slice_categoryid":"0","menu_slice_menuid":"0"}])"));
  EXPECT_EQ(body["menu_addons"], "Yes");
  EXPECT_EQ(body["mainaddons"], Json::parse(R"([{"mainaddonsname":"Toppings","mainaddoncnt":"2","mainaddons_priceoption":"","addonstype":"multiple",
      "subaddons":[{"subaddonsname":"Olives","subaddonsprice":"1.5","subaddonscheck":"1","subaddonsid":"0"},
                   {"subaddonsname":"Basil","subaddonsprice":"0.5","subaddonscheck":"1","subaddonsid":"0"}]}])"));
  EXPECT_EQ(body["menu_spl_instruction"], "Yes");
  EXPECT_EQ(body["is_available_online"], "Yes");

  // one product, under the server's id, listed in its category and selected in the editor
  EXPECT_EQ(waitTask(products::count(*db)), 5);
  ASSERT_TRUE(row(501));
  EXPECT_EQ(row(501)->menuName, "Calzone");
  ASSERT_TRUE(QTest::qWaitFor([screen] { return list(screen)->rowOfProduct(501) >= 0; }, 10000));
  ASSERT_TRUE(screen->selected());
  EXPECT_EQ(screen->selected()->menuName, "Calzone");
  EXPECT_EQ(editor->header()->findChild<QLabel*>(QStringLiteral("title"))->text(), "EDIT PRODUCT");
  clock.advance(3000);
  settleEvents();
  EXPECT_TRUE(save->isEnabled());
  EXPECT_EQ(nav->currentScreen(), screen);  // the embedded editor stays after a save
}

TEST_F(ProductScreensTest, HeaderChecksComeBeforeAnySave) {
  ProductListScreen* screen = open();
  ASSERT_TRUE(screen);
  AddNewProductPage* editor = screen->editor();
  HeaderAddNewProduct* header = editor->header();
  struct Case {
    const char* name;
    bool category;
    bool range;
    const char* snack;
    const char* fieldError;
  } cases[] = {
      {"Soup", false, false, "category is required", ""},
      {"", true, false, "", "Please Input Product Name"},  // the category chosen here stays for the next
      {"Soup", true, true, "Size is required", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.snack);
    screen->addProductButton()->click();
    settleEvents();
    type(editor->nameInput(), QString::fromLatin1(c.name));
    type(editor->priceInput(), QStringLiteral("500"));
    if (c.category) choose(editor->categoryField(), QStringLiteral("Drinks"));
    editor->findChild<QRadioButton*>(c.range ? QStringLiteral("priceRange") : QStringLiteral("fixedPrice"))->click();
    // no sizes at all: the only row deleted
    if (c.range) editor->priceRange()->findChild<QPushButton*>(QStringLiteral("removeSize"))->click();
    settleEvents();
    if (SnackBar* bar = SnackBar::of(nav)) bar->hide();
    header->saveButton()->click();
    settleEvents();
    EXPECT_EQ(snack(), QString::fromLatin1(c.snack)) << editor->nameInput()->text().toStdString();
    bool shown = QString::fromLatin1(c.fieldError).isEmpty();
    for (QLabel* l : editor->findChildren<QLabel*>())
      if (l->isVisible() && l->text() == QLatin1String(c.fieldError)) shown = true;
    EXPECT_TRUE(shown);
    EXPECT_TRUE(header->saveButton()->isEnabled());
  }
  EXPECT_TRUE(saves().isEmpty());
}

TEST_F(ProductScreensTest, PriceEditedOfflineIsListedAtOnceAndSentWhenTheServerIsBack) {
  ProductListScreen* screen = open();
  ASSERT_TRUE(screen);
  AddNewProductPage* editor = screen->editor();
  tapProduct(screen, 41);
  ASSERT_TRUE(screen->selected());
  EXPECT_EQ(editor->nameInput()->text(), "Iced Tea");
  EXPECT_EQ(editor->priceInput()->text(), "3.25");

  goOffline();
  type(editor->priceInput(), QStringLiteral("475"));
  editor->header()->saveButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([this] { return snack().contains("saved on this till"); }, 10000));
  // the list holds the product as it now is on this till
  ASSERT_TRUE(QTest::qWaitFor([screen] {
    ProductBloc* drinks = list(screen)->blocFor(4);
    return drinks && !drinks->products().isEmpty() && drinks->products().front().menuPrice == 4.75;
  }, 10000));
  EXPECT_GE(list(screen)->rowOfProduct(41), 0);
  EXPECT_DOUBLE_EQ(row(41)->menuPrice, 4.75);
  EXPECT_TRUE(saves().isEmpty());
  ASSERT_EQ(outbox().size(), 1u);

  goOnline();
  flushOutbox();
  ASSERT_EQ(saves().size(), 1);
  EXPECT_EQ(saves().front().json()["menu_price"], "4.75");
  EXPECT_EQ(saves().front().json()["id"], 41);
  EXPECT_EQ(outbox().front().syncStatus, "synced");
}

// Margherita is moved to Drinks at 12.00 while the server is away. Until the server takes the
// edit, no refresh of either category, nor of the whole menu, loses her; once the server refuses
// it, her row says so and the next refresh brings back the server's Margherita.
TEST_F(ProductScreensTest, AMoveWaitingSurvivesEveryRefreshAndARefusedOneGivesBackTheServersProduct) {
  ProductListScreen* screen = open();
  ASSERT_TRUE(screen);
  AddNewProductPage* editor = screen->editor();
  tapProduct(screen, 31);
  ASSERT_EQ(editor->nameInput()->text(), "Margherita");
  goOffline();
  choose(editor->categoryField(), QStringLiteral("Drinks"));
  type(editor->priceInput(), QStringLiteral("1200"));
  editor->header()->saveButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([this] { return snack().contains("saved on this till"); }, 10000));
  // the run the save started ends while the server is still away
  ASSERT_TRUE(QTest::qWaitFor([] { return !SyncEngine::instance().productOutbox().isRunning() && SyncEngine::runsUnderWay() == 0; }, 10000));
  ASSERT_EQ(outbox().size(), 1u);
  ASSERT_EQ(row(31)->maincateid, 4);

  // the server is back; its lists still have her under Pizza at 9.00
  goOnline();
  const auto categoryRefresh = [this](const char* id) {
    return [this, id] { waitTask(ProductRepositoryDatabaseCache(db).getProducts(QString::fromLatin1(id), false)); };
  };
  const std::pair<const char*, std::function<void()>> refreshes[] = {
      {"Drinks' refresh", categoryRefresh("4")},
      {"Pizza's refresh", categoryRefresh("3")},
      {"the whole menu's refresh",
       [this] { waitTask(CategoryRepositoryDatabaseCache(db).getcategory(QStringLiteral("1001"), false)); }},
  };
  for (const auto& [name, refresh] : refreshes) {
    refresh();
    const std::optional<ProductTableData> kept = row(31);
    EXPECT_TRUE(kept) << name;
    if (!kept) continue;
    EXPECT_EQ(kept->maincateid, 4) << name;
    EXPECT_DOUBLE_EQ(kept->menuPrice, 12.0) << name;
  }
  EXPECT_TRUE(saves().isEmpty());

  // the server refuses the edit: her row says so, and the next refresh gives back the server's
  server.script(QStringLiteral("menu_add_update"), FakeBackOffice::Reply::json({{"message", "Not allowed"}}, 400));
  flushOutbox();
  ASSERT_EQ(outbox().front().syncStatus, "rejected");
  const auto note = [screen] {
    CategoryProductList* l = list(screen);
    const int at = l->rowOfProduct(31);
    return at < 0 ? QString() : l->model()->data(l->model()->index(at), Qt::ToolTipRole).toString();
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return note() == "Rejected by the server: HTTP 400"; }, 10000)) << note().toStdString();
  // the whole menu's refresh first: Drinks' alone drops her from Drinks, where the server does not list her
  for (const auto& [name, refresh] : {refreshes[2], refreshes[0], refreshes[1]}) {
    refresh();
    const std::optional<ProductTableData> restored = row(31);
    EXPECT_TRUE(restored) << name;
    if (!restored) continue;
    EXPECT_EQ(restored->maincateid, 3) << name;
    EXPECT_DOUBLE_EQ(restored->menuPrice, 9.0) << name;
  }
}

TEST_F(ProductScreensTest, RefusalShowsItsFirstErrorAndChangesNothing) {
  ProductListScreen* screen = open();
  ASSERT_TRUE(screen);
  AddNewProductPage* editor = screen->editor();
  tapProduct(screen, 31);
  const std::optional<ProductTableData> before = row(31);
  type(editor->nameInput(), QStringLiteral("Pepperoni"));
  server.script(QStringLiteral("menu_add_update"),
                FakeBackOffice::Reply::json({{"message", " "}, {"errors", {{"menu_name", {"The menu name has already been taken.", "x"}}}}}, 422));
  editor->header()->saveButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([this] { return snack() == "The menu name has already been taken."; }, 10000));
  EXPECT_TRUE(SnackBar::of(nav)->isVisible());
  EXPECT_EQ(row(31), before);
  EXPECT_TRUE(outbox().empty());
  EXPECT_EQ(waitTask(products::count(*db)), 4);
  EXPECT_EQ(editor->nameInput()->text(), "Pepperoni");  // the form keeps its values
  clock.advance(3000);
  settleEvents();
  EXPECT_TRUE(editor->header()->saveButton()->isEnabled());
}

TEST_F(ProductScreensTest, DeleteWhileTheServerIsDownIsKeptOnThisTillUntilSent) {
  ProductListScreen* screen = open();
  ASSERT_TRUE(screen);
  goOffline();
  swipeProduct(screen, 32);
  ASSERT_TRUE(answer("ConfirmDialog", true));
  ASSERT_TRUE(QTest::qWaitFor([this] { return snack().contains("kept on this till"); }, 10000));
  EXPECT_FALSE(snack().contains(" deleted"));
  ASSERT_TRUE(QTest::qWaitFor([screen] { return list(screen)->waitingDeletes().contains(32); }, 5000));
  EXPECT_GE(list(screen)->rowOfProduct(32), 0);
  EXPECT_TRUE(row(32));
  ASSERT_EQ(outbox().size(), 1u);

  goOnline();
  flushOutbox();
  ASSERT_EQ(server.requestsTo(QStringLiteral("menu_delete")).size(), 1);
  EXPECT_EQ(server.requestsTo(QStringLiteral("menu_delete")).front().json(), (Json{{"id", "32"}}));
  EXPECT_FALSE(row(32));
  // the rows and the waiting marks are read apart: either may come back first
  ASSERT_TRUE(QTest::qWaitFor([screen] { return list(screen)->rowOfProduct(32) < 0; }, 10000));
  EXPECT_TRUE(QTest::qWaitFor([screen] { return !list(screen)->waitingDeletes().contains(32); }, 10000));

  // online, the row goes and the snack bar says so only once the server has taken it
  swipeProduct(screen, 31);
  ASSERT_TRUE(answer("ConfirmDialog", true));
  ASSERT_TRUE(QTest::qWaitFor([this] { return snack() == "Margherita deleted"; }, 10000));
  EXPECT_FALSE(row(31));
  EXPECT_LT(list(screen)->rowOfProduct(31), 0);
  // a cancelled question keeps the row
  swipeProduct(screen, 41);
  ASSERT_TRUE(answer("ConfirmDialog", false));
  settleEvents();
  EXPECT_GE(list(screen)->rowOfProduct(41), 0);
  EXPECT_EQ(server.requestsTo(QStringLiteral("menu_delete")).size(), 2);
}

// A product made while the server was away is being sent when it is edited or deleted: the change
// waits behind its creation and goes out under the server's id.
class ProductSentWhileChangedTest : public ProductScreensTest {
 protected:
  // Calzone made with the server away; then the outbox sends it and the server's answer is held.
  // Answers its id on this till.
  qint64 makeCalzoneAndStartSending(ProductListScreen* screen) {
    const qint64 local = makeCalzoneOffline(screen);
    if (local == 0) return 0;
    goOnline();
    startSending();
    return local;
  }
  // Calzone made with the server away; its creation waits. Answers its id on this till.
  qint64 makeCalzoneOffline(ProductListScreen* screen) {
    AddNewProductPage* editor = screen->editor();
    goOffline();
    type(editor->nameInput(), QStringLiteral("Calzone"));
    choose(editor->categoryField(), QStringLiteral("Pizza"));
    type(editor->priceInput(), QStringLiteral("800"));
    editor->header()->saveButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([this] { return snack().contains("saved on this till"); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([] { return !SyncEngine::instance().productOutbox().isRunning() && SyncEngine::runsUnderWay() == 0; }, 10000));
    const std::vector<ProductSyncTableData> waiting = outbox();
    EXPECT_EQ(waiting.size(), 1u);
    if (waiting.empty()) return 0;
    const qint64 local = waiting.front().localProductId.value_or(0);
    EXPECT_TRUE(QTest::qWaitFor([screen, local] { return list(screen)->rowOfProduct(local) >= 0; }, 10000));
    settleEvents();
    return local;
  }
  // The outbox sends the waiting creation; the server's answer is held.
  void startSending() {
    server.hold(QStringLiteral("menu_add_update"));
    clock.advance(ProductOutbox::kRetryDelayMs + 1000);
    sending.emplace(SyncEngine::instance().productOutbox().flush());
    EXPECT_TRUE(QTest::qWaitFor([this] { return server.parkedCount(QStringLiteral("menu_add_update")) == 1; }, 10000));
    EXPECT_EQ(outbox().front().syncStatus, "syncing");
  }
  // The server answers the creation; the send ends.
  void answerCreation() {
    server.release(QStringLiteral("menu_add_update"));
    if (sending) waitTask(std::move(*sending));
    sending.reset();
    settleEvents();
    EXPECT_TRUE(QTest::qWaitFor([] { return !SyncEngine::instance().productOutbox().isRunning() && SyncEngine::runsUnderWay() == 0; }, 10000));
    settleEvents();
  }
  // The server's Calzones.
  std::vector<Json> calzones() const {
    std::vector<Json> found;
    for (const Json& item : menu->items.value(QStringLiteral("3")))
      if (item.value("menu_name", Json()) == "Calzone") found.push_back(item);
    return found;
  }

  std::optional<QCoro::Task<ProductOutbox::RunResult>> sending;
};

TEST_F(ProductSentWhileChangedTest, AnEditWaitsForTheServersIdAndLeavesOneProduct) {
  ProductListScreen* screen = open();
  ASSERT_TRUE(screen);
  const qint64 local = makeCalzoneAndStartSending(screen);
  ASSERT_GT(local, 0);

  tapProduct(screen, local);
  AddNewProductPage* editor = screen->editor();
  ASSERT_TRUE(QTest::qWaitFor([editor] { return editor->nameInput()->text() == "Calzone"; }, 5000));
  type(editor->priceInput(), QStringLiteral("950"));
  editor->header()->saveButton()->click();
  EXPECT_TRUE(QTest::qWaitFor([this] { return snack().contains("saved on this till"); }, 5000)) << snack().toStdString();
  EXPECT_EQ(saves().size(), 1);  // only the creation went out

  answerCreation();
  const std::vector<Json> onServer = calzones();
  ASSERT_EQ(onServer.size(), 1u);
  EXPECT_EQ(onServer[0]["id"], "501");
  EXPECT_EQ(onServer[0]["menu_price"], "9.50");
  ASSERT_EQ(saves().size(), 2);
  EXPECT_FALSE(saves()[0].json().contains("id"));
  EXPECT_EQ(saves()[1].json()["id"], 501);
  EXPECT_FALSE(row(local));
  ASSERT_TRUE(row(501));
  int calzonesHere = 0;
  for (const ProductTableData& p : waitTask(db->select(db->productTable).get()))
    if (p.menuName == "Calzone") ++calzonesHere;
  EXPECT_EQ(calzonesHere, 1);
  for (const ProductSyncTableData& entry : outbox()) EXPECT_EQ(entry.syncStatus, "synced");
}

TEST_F(ProductSentWhileChangedTest, ADeleteWaitsForTheServersIdAndLeavesNone) {
  ProductListScreen* screen = open();
  ASSERT_TRUE(screen);
  const qint64 local = makeCalzoneAndStartSending(screen);
  ASSERT_GT(local, 0);

  swipeProduct(screen, local);
  ASSERT_TRUE(answer("ConfirmDialog", true));
  EXPECT_TRUE(QTest::qWaitFor([this] { return snack().contains("kept on this till"); }, 5000)) << snack().toStdString();
  EXPECT_TRUE(server.requestsTo(QStringLiteral("menu_delete")).isEmpty());

  answerCreation();
  EXPECT_TRUE(calzones().empty());
  const auto deletes = server.requestsTo(QStringLiteral("menu_delete"));
  ASSERT_EQ(deletes.size(), 1);
  EXPECT_EQ(deletes[0].json(), (Json{{"id", "501"}}));
  EXPECT_FALSE(row(local));
  EXPECT_FALSE(row(501));
  ASSERT_TRUE(QTest::qWaitFor([screen] { return list(screen)->rowOfProduct(501) < 0; }, 10000));
  for (const ProductSyncTableData& entry : outbox()) EXPECT_EQ(entry.syncStatus, "synced");
}

// Once the server refused the product's creation, an edit stays on this till for good: the
// editor says so rather than promising a send.
TEST_F(ProductSentWhileChangedTest, AnEditAfterTheServerRefusedTheProductSaysItStaysHere) {
  ProductListScreen* screen = open();
  ASSERT_TRUE(screen);
  server.script(QStringLiteral("menu_add_update"), FakeBackOffice::Reply::json({{"message", "Not allowed"}}, 400));
  const qint64 local = makeCalzoneAndStartSending(screen);
  ASSERT_GT(local, 0);
  answerCreation();
  ASSERT_EQ(outbox().front().syncStatus, "rejected");

  tapProduct(screen, local);
  AddNewProductPage* editor = screen->editor();
  ASSERT_TRUE(QTest::qWaitFor([editor] { return editor->nameInput()->text() == "Calzone"; }, 5000));
  type(editor->priceInput(), QStringLiteral("950"));
  editor->header()->saveButton()->click();
  EXPECT_TRUE(QTest::qWaitFor(
      [this] { return snack() == "Product saved on this till only: the server rejected this product."; }, 5000))
      << snack().toStdString();
  flushOutbox();
  EXPECT_EQ(saves().size(), 1);  // the refused creation only
  const std::vector<ProductSyncTableData> entries = outbox();
  EXPECT_EQ(entries.size(), 2u);
  for (const ProductSyncTableData& entry : entries) EXPECT_EQ(entry.syncStatus, "rejected");
}

// A product made here that the server has not taken, or refused, stays through every refresh from
// the server; a product the server no longer lists still goes.
TEST_F(ProductSentWhileChangedTest, ARefreshKeepsAProductTheServerHasNotTakenOrRefused) {
  ProductListScreen* screen = open();
  ASSERT_TRUE(screen);
  const qint64 local = makeCalzoneOffline(screen);
  ASSERT_GT(local, 0);
  goOnline();
  // a product the server has dropped since this till last asked
  const auto dropped = [this](qint64 id) {
    waitTask(db->into(db->productTable)
                 .insert(ProductTableCompanion::insert(
                     {.id = id, .maincateid = 3, .maincatename = QStringLiteral("Pizza"), .menuName = QStringLiteral("Dropped")})));
  };
  // saving another product reloads its category from the server
  const auto saveMargherita = [&](const char* price) {
    clock.advance(3000);  // SAVE is enabled again a while after the last save
    settleEvents();
    tapProduct(screen, 31);
    AddNewProductPage* editor = screen->editor();
    EXPECT_TRUE(QTest::qWaitFor([editor] { return editor->nameInput()->text() == "Margherita"; }, 5000));
    type(editor->priceInput(), QString::fromLatin1(price));
    editor->header()->saveButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([this] { return snack() == "Product updated successfully!"; }, 10000)) << snack().toStdString();
    clock.advance(3000);
    settleEvents();
  };
  // once the category's list has been read again after the refresh
  const auto stillListed = [&](const char* when) {
    EXPECT_TRUE(row(local)) << when;
    ProductBloc* pizzas = list(screen)->blocFor(3);
    ASSERT_TRUE(pizzas);
    EXPECT_TRUE(QTest::qWaitFor([pizzas] { return pizzas->runningHandlers() == 0; }, 10000)) << when;
    settleEvents();
    bool shown = false;
    for (const ProductModel& p : pizzas->products()) shown = shown || p.id == local;
    EXPECT_TRUE(shown) << when;
    EXPECT_GE(list(screen)->rowOfProduct(local), 0) << when;
  };

  // its creation waits (its send failed a moment ago)
  dropped(33);
  saveMargherita("950");
  EXPECT_TRUE(QTest::qWaitFor([this] { return !row(33); }, 10000));
  stillListed("waiting");

  // its creation is out and the server is slow to refuse it: the register's refresh of the menu
  server.script(QStringLiteral("menu_add_update"), FakeBackOffice::Reply::json({{"message", "Not allowed"}}, 400));
  startSending();
  dropped(34);
  CategoryBloc* categories = scope->read<CategoryBloc>();
  categories->add(FetchCategoryStarted{QStringLiteral("0"), QStringLiteral("0"), false});
  EXPECT_TRUE(QTest::qWaitFor([this] { return !row(34); }, 10000));
  EXPECT_TRUE(QTest::qWaitFor([categories] { return categories->runningHandlers() == 0; }, 10000));
  EXPECT_TRUE(row(local));

  // refused: the lists read the till's menu again, and it stays on this till
  answerCreation();
  ASSERT_EQ(outbox().front().syncStatus, "rejected");
  stillListed("sending");
  dropped(35);
  saveMargherita("975");
  EXPECT_TRUE(QTest::qWaitFor([this] { return !row(35); }, 10000));
  stillListed("refused");
  ASSERT_TRUE(row(local));
  EXPECT_EQ(row(local)->menuName, "Calzone");
  EXPECT_EQ(saves().size(), 3);  // the two edits and the refused creation
}

// A new product's first send is out and the server has not listed it yet: a refresh meanwhile
// keeps it. The send then fails, and it waits in the outbox, still on this till.
TEST_F(ProductSentWhileChangedTest, ARefreshDuringTheFirstSendKeepsTheNewProduct) {
  ProductListScreen* screen = open();
  ASSERT_TRUE(screen);
  server.script(QStringLiteral("menu_add_update"), FakeBackOffice::Reply::neverAnswers());
  AddNewProductPage* editor = screen->editor();
  type(editor->nameInput(), QStringLiteral("Calzone"));
  choose(editor->categoryField(), QStringLiteral("Pizza"));
  type(editor->priceInput(), QStringLiteral("800"));
  editor->header()->saveButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([this] { return saves().size() == 1; }, 10000));
  qint64 local = 0;
  for (const ProductTableData& p : waitTask(db->select(db->productTable).get()))
    if (p.menuName == "Calzone") local = p.id;
  ASSERT_GT(local, 0);
  EXPECT_TRUE(outbox().empty());

  // the register's refresh of the menu; product 34 is one the server has dropped
  waitTask(db->into(db->productTable)
               .insert(ProductTableCompanion::insert(
                   {.id = 34, .maincateid = 3, .maincatename = QStringLiteral("Pizza"), .menuName = QStringLiteral("Dropped")})));
  CategoryBloc* categories = scope->read<CategoryBloc>();
  categories->add(FetchCategoryStarted{QStringLiteral("0"), QStringLiteral("0"), false});
  ASSERT_TRUE(QTest::qWaitFor([this] { return !row(34); }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([categories] { return categories->runningHandlers() == 0; }, 10000));
  EXPECT_TRUE(row(local));

  goOffline();  // what the outbox then tries fails as well
  clock.advance(ApiProvider::kSilenceTimeoutMs);  // the send gives up on the silent server
  EXPECT_TRUE(QTest::qWaitFor([this] { return snack().contains("saved on this till"); }, 10000)) << snack().toStdString();
  ASSERT_TRUE(row(local));
  EXPECT_EQ(row(local)->menuName, "Calzone");
  const std::vector<ProductSyncTableData> waiting = outbox();
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting.front().localProductId, local);
  EXPECT_TRUE(waiting.front().isNew);
  EXPECT_TRUE(QTest::qWaitFor([screen, local] { return list(screen)->rowOfProduct(local) >= 0; }, 10000));
}

// The server takes the creation but its answer is slow: a refresh meanwhile brings the server's
// copy of the product while this till still holds its own. Once the answer comes there is one.
TEST_F(ProductSentWhileChangedTest, ARefreshWhileTheServerTakesTheProductLeavesOne) {
  ProductListScreen* screen = open();
  ASSERT_TRUE(screen);
  const qint64 local = makeCalzoneAndStartSending(screen);
  ASSERT_GT(local, 0);
  CategoryBloc* categories = scope->read<CategoryBloc>();
  categories->add(FetchCategoryStarted{QStringLiteral("0"), QStringLiteral("0"), false});
  EXPECT_TRUE(QTest::qWaitFor([this] { return row(501).has_value(); }, 10000));
  EXPECT_TRUE(QTest::qWaitFor([categories] { return categories->runningHandlers() == 0; }, 10000));
  EXPECT_TRUE(row(local));

  answerCreation();
  std::vector<qint64> calzonesHere;
  for (const ProductTableData& p : waitTask(db->select(db->productTable).get()))
    if (p.menuName == "Calzone") calzonesHere.push_back(p.id);
  EXPECT_EQ(calzonesHere, std::vector<qint64>{501});
  ASSERT_TRUE(row(501));
  EXPECT_DOUBLE_EQ(row(501)->menuPrice, 8.0);
  ASSERT_TRUE(QTest::qWaitFor([screen] { return list(screen)->rowOfProduct(501) >= 0; }, 10000));
  EXPECT_LT(list(screen)->rowOfProduct(local), 0);
  for (const ProductSyncTableData& entry : outbox()) EXPECT_EQ(entry.syncStatus, "synced");
}

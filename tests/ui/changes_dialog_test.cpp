// The dialog "What changed" on reports made here: a row per change in the
// user's units, per dropped item and per picture, the counts, and the picture
// of the card before and after.

#include "ui/changes_dialog.hpp"

#include <QDialogButtonBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <memory>

#include "support/files.hpp"

namespace {

namespace fs = std::filesystem;
using qbd::test::TempDir;

QString QPath(const fs::path& path) { return QString::fromStdString(path.string()); }

// Each row of `table`, its cells joined by " | "; an empty cell is "".
QStringList Rows(const QTableWidget* table) {
  QStringList rows;
  for (int row = 0; row < table->rowCount(); ++row) {
    QStringList cells;
    for (int column = 0; column < table->columnCount(); ++column) {
      const QTableWidgetItem* item = table->item(row, column);
      cells << (item != nullptr ? item->text() : QString());
    }
    rows << cells.join(QStringLiteral(" | "));
  }
  return rows;
}

QColor SwatchColour(const QTableWidget* table, int row, int column) {
  const QIcon icon = table->item(row, column)->icon();
  if (icon.isNull()) return {};
  return icon.pixmap(8, 8).toImage().pixelColor(4, 4);
}

// A layout with one picture object, 30 x 20 mm at 5 mm from the top left.
qbd::CardLayout OnePicture(const char* version, qbd::PictureRef picture) {
  qbd::LayoutObject object;
  object.slot = 1;
  object.kind = 2;
  object.role = qbd::ObjectRole::kPicture;
  object.left = 500;
  object.top = 500;
  object.width = 3000;
  object.height = 2000;
  object.text = "logo.png";
  object.pictures = {std::move(picture)};
  return {version, "Test card", {object}};
}

// A run of a 6.5 layout in `folder`: a picture whose file is red in the
// graphics folder, and a destination that is no longer there.
qbd::ui::ReviewedRun Run(const fs::path& folder) {
  fs::create_directories(folder / "graphics");
  QImage red(40, 30, QImage::Format_RGB32);
  red.fill(Qt::red);
  if (!red.save(QPath(folder / "graphics" / "logo.png"), "PNG")) qFatal("cannot write the picture");

  qbd::ui::ReviewedRun run;
  qbd::ChangeReport& report = run.review.report;
  report.changes = {
      {1, 2, "Width", 1000, 1052.9166259765625, std::string(qbd::kReasonPictureEnlarged)},
      {2, 1, "FontSize", 24, std::int32_t{12}, std::string(qbd::kReasonFontScale)},
      {3, 9, "Color1", 255, std::int32_t{0}, std::string(qbd::kReasonKind9)},
      {4, 1, "Height", 500, 512.5, ""},
  };
  report.dropped = {
      {"object", 26, std::nullopt, 5, std::nullopt},
      {"data field", 10, std::nullopt, std::nullopt, "Club"},
      {"picture name", 6, 3, std::nullopt, "spare.png"},
  };
  report.pictures = {
      {0, "LOGO.PNG", "logo.png", "png", 40, 30, 1234, 1},
      {1, "Photo.jpg", "photos/photo.jpg", "jpeg", 640, 480, 99999, 6},
  };
  run.review.before = OnePicture("6.5", {-1, "logo.png"});
  run.review.after = OnePicture("7.0", {0, {}});
  run.sourcePath = folder / "layout.qbd";
  run.destination = folder / "moved-away.qbd";
  return run;
}

// Whether the picture holds red pixels in its left and its right half.
std::pair<bool, bool> RedHalves(const QImage& picture) {
  bool left = false, right = false;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      if (c.red() > 230 && c.green() < 30 && c.blue() < 30) (x < picture.width() / 2 ? left : right) = true;
    }
  }
  return {left, right};
}

}  // namespace

class ChangesDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void tables();
  void texts();
  void picture();
  void nothingChanged();
  void closedBeforeDrawn();
  void longPaths();
  void toolTip_data();
  void toolTip();
  // Drawing uses the application's fonts: it ends before the application.
  void cleanupTestCase() { QVERIFY(qbd::ui::FinishDrawings(20000)); }
};

// Kinds in words, font sizes in points (a legacy size counts half points),
// sizes in millimetres, colours as #RRGGBB with a swatch, every reason.
void ChangesDialogTest::tables() {
  TempDir dir;
  const qbd::ui::ChangesDialog dialog(Run(dir.path()));
  QCOMPARE(Rows(dialog.ChangesTable()),
           QStringList({
               "1 | single picture | Width | 10 mm | 10.53 mm | picture enlarged by two screen pixels",
               "2 | text | Font size | 12 pt | 12 pt | 7.0 font sizes are whole points, at least 6",
               "3 | element with fixed settings | Colour | #FF0000 | #000000 | "
               "elements with fixed settings take 8 pt and black",
               "4 | text | Height | 5 mm | 5.12 mm | ",
           }));
  QCOMPARE(SwatchColour(dialog.ChangesTable(), 2, 3), QColor(Qt::red));  // 255 is red + 256 * 0 + 65536 * 0
  QCOMPARE(SwatchColour(dialog.ChangesTable(), 2, 4), QColor(Qt::black));
  QVERIFY(dialog.ChangesTable()->item(0, 3)->icon().isNull());

  QCOMPARE(Rows(dialog.DroppedTable()), QStringList({
                                            "object 26 | object (kind 5) | ",
                                            "data field 10 |  | Club",
                                            "picture name 6 of object 3 |  | spare.png",
                                        }));
  // The picture files in the system's form of a path.
  QCOMPARE(Rows(dialog.PicturesTable()),
           QStringList({
               QDir::toNativeSeparators("0 | LOGO.PNG | graphics/logo.png | png | 40 \u00d7 30 px | 1234 | "),
               QDir::toNativeSeparators("1 | Photo.jpg | graphics/photos/photo.jpg | jpeg | 640 \u00d7 480 px | "
                                        "99999 | EXIF 6 (embedded as stored)"),
           }));
  for (const QTableWidget* table : {dialog.ChangesTable(), dialog.DroppedTable(), dialog.PicturesTable()}) {
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
  }
}

void ChangesDialogTest::texts() {
  TempDir dir;
  const qbd::ui::ChangesDialog dialog(Run(dir.path()));
  QCOMPARE(dialog.windowTitle(), QStringLiteral("What changed \u2013 Convert QBD"));
  const auto* tabs = dialog.findChild<QTabWidget*>();
  QVERIFY(tabs != nullptr);
  QStringList titles;
  for (int i = 0; i < tabs->count(); ++i) titles << tabs->tabText(i);
  QCOMPARE(titles, QStringList({"Changes (4)", "Dropped items (3)", "Pictures (2)"}));
  const auto* summary = dialog.findChild<QLabel*>(QStringLiteral("summary"));
  QVERIFY(summary != nullptr);
  QCOMPARE(summary->text(), QStringLiteral("%1 \u2192 %2\n4 changes, 3 dropped items, 2 pictures.")
                                .arg(QPath(dir / "layout.qbd"), QPath(dir / "moved-away.qbd")));
  const auto* buttons = dialog.findChild<QDialogButtonBox*>();
  QVERIFY(buttons != nullptr);
  QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Close);
}

// The card before and after, drawn off the dialog's thread while a
// placeholder stands in: the legacy picture from the graphics folder on the
// left; on the right the embedded one, whose document has gone, as a
// placeholder. Scaled to fit, and Close closes.
void ChangesDialogTest::picture() {
  TempDir dir;
  qbd::ui::ChangesDialog dialog(Run(dir.path()));
  // The drawing comes back through the event loop, never within the constructor.
  QCOMPARE(dialog.Picture()->text(), QStringLiteral("Drawing the card before and after\u2026"));
  QVERIFY(dialog.Picture()->pixmap().isNull());
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  QTRY_VERIFY2_WITH_TIMEOUT(!dialog.Picture()->pixmap().isNull(), "the card was not drawn", 20000);
  const QPixmap pixmap = dialog.Picture()->pixmap();
  QVERIFY(!pixmap.isNull());
  QVERIFY(dialog.Picture()->text().isEmpty());
  QVERIFY2(pixmap.width() > 200, qPrintable(QString::number(pixmap.width())));
  const auto* area = dialog.findChild<QScrollArea*>();
  QVERIFY(area != nullptr);
  QVERIFY(dialog.Picture()->width() <= area->contentsRect().width());
  QVERIFY(dialog.Picture()->height() <= area->contentsRect().height());
  QCOMPARE(RedHalves(pixmap.toImage()), std::make_pair(true, false));

  // Smaller, the picture shrinks with the dialog.
  dialog.resize(dialog.width() / 2, dialog.height());
  QTRY_VERIFY2(dialog.Picture()->pixmap().width() < pixmap.width(), "the picture kept its size");
  QVERIFY(dialog.Picture()->width() <= area->contentsRect().width());

  dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
  QVERIFY(dialog.isHidden());
  QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

// A layout with nothing to report still has its tables (empty) and its picture.
void ChangesDialogTest::nothingChanged() {
  TempDir dir;
  qbd::ui::ReviewedRun run = Run(dir.path());
  run.review.report = {};
  const qbd::ui::ChangesDialog dialog(run);
  QCOMPARE(dialog.ChangesTable()->rowCount(), 0);
  QCOMPARE(dialog.DroppedTable()->rowCount(), 0);
  QCOMPARE(dialog.PicturesTable()->rowCount(), 0);
  QVERIFY(dialog.findChild<QLabel*>(QStringLiteral("summary"))->text().endsWith("\nNo object changed; no pictures."));
  QTRY_VERIFY2_WITH_TIMEOUT(!dialog.Picture()->pixmap().isNull(), "the card was not drawn", 20000);
}

// A dialog closed before its drawing is done goes away at once; the drawing
// ends unseen.
void ChangesDialogTest::closedBeforeDrawn() {
  TempDir dir;
  for (int i = 0; i < 3; ++i) {
    auto dialog = std::make_unique<qbd::ui::ChangesDialog>(Run(dir.path()));
    dialog->show();
    dialog.reset();
  }
  // Whatever is still drawing delivers to no one.
  QVERIFY2(qbd::ui::FinishDrawings(20000), "the drawings did not end");
  QCoreApplication::sendPostedEvents();
}

// Paths too long for the screen are elided in the middle; the dialog fits
// its screen, Close included, and the summary's tooltip holds them whole.
void ChangesDialogTest::longPaths() {
  TempDir dir;
  fs::path folder = dir.path();
  for (int i = 0; i < 12; ++i) folder /= std::string(60, static_cast<char>('a' + i));
  qbd::ui::ChangesDialog dialog(Run(folder));
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  const QRect screen = dialog.screen()->availableGeometry();
  QVERIFY2(dialog.frameGeometry().width() <= screen.width(),
           qPrintable(QString::number(dialog.frameGeometry().width())));
  QVERIFY(dialog.minimumSizeHint().width() <= screen.width());
  const auto* close = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close);
  QVERIFY(screen.contains(QRect(close->mapToGlobal(QPoint(0, 0)), close->size())));
  const auto* summary = dialog.findChild<QLabel*>(QStringLiteral("summary"));
  QVERIFY(summary->toolTip().contains(QPath(folder / "layout.qbd")));
  QVERIFY(summary->toolTip().contains(QPath(folder / "moved-away.qbd")));
  QTRY_VERIFY2_WITH_TIMEOUT(!dialog.Picture()->pixmap().isNull(), "the card was not drawn", 20000);
}

void ChangesDialogTest::toolTip_data() {
  QTest::addColumn<int>("changes");
  QTest::addColumn<int>("dropped");
  QTest::addColumn<int>("pictures");
  QTest::addColumn<QString>("tip");
  QTest::newRow("none") << 0 << 0 << 0 << "no changes, no dropped items, no pictures";
  QTest::newRow("one each") << 1 << 1 << 1 << "1 change, 1 dropped item, 1 picture";
  QTest::newRow("several") << 3 << 2 << 12 << "3 changes, 2 dropped items, 12 pictures";
}

void ChangesDialogTest::toolTip() {
  QFETCH(int, changes);
  QFETCH(int, dropped);
  QFETCH(int, pictures);
  QFETCH(QString, tip);
  qbd::ChangeReport report;
  report.changes.resize(static_cast<std::size_t>(changes));
  report.dropped.resize(static_cast<std::size_t>(dropped));
  report.pictures.resize(static_cast<std::size_t>(pictures));
  QCOMPARE(qbd::ui::ChangesToolTip(report), QStringLiteral("Right-click to see what changed: ") + tip);
}

QTEST_MAIN(ChangesDialogTest)
#include "changes_dialog_test.moc"

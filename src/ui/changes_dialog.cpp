/*
 * Shows the outcome of one conversion run in a dialog: a summary line, three tables built from its
 * ChangeReport, and a picture of the card before and after. The tables are filled while the
 * constructor runs, but the picture is drawn on the global thread pool from copies of the run's
 * data and handed back through ComparisonDelivery's queued signal to ShowComparison.
 * ShowComparison keeps the full-size image, and FitPicture scales it again whenever the scroll
 * area is resized. Until that image arrives FitPicture does nothing, so resizes during
 * construction and drawing leave the placeholder text alone.
 */
#include "ui/changes_dialog.hpp"

#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QScrollArea>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QThreadPool>
#include <QVBoxLayout>
#include <exception>
#include <variant>

#include "ui/path_text.hpp"

namespace qbd::ui {
namespace {

// The length is passed along because a string_view need not end in a zero byte.
QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString PathText(const std::filesystem::path& path) { return QStringFromPath(path); }

// "1 change", "3 changes", "no changes".
QString Count(std::size_t count, const char* one, const char* many) {
  // Zero is spelled out with the plural word: 0 gives "no changes", 1 gives "1 change", 3 gives "3
  // changes".
  if (count == 0) return QStringLiteral("no %1").arg(QLatin1String(many));
  return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

QString Counts(const ChangeReport& report) {
  // The three parts go in through one arg call, which replaces all markers in a single pass. The
  // carried changes are not counted here; Summary adds them as a line of their own.
  return QStringLiteral("%1, %2, %3")
      .arg(Count(report.changes.size(), "change", "changes"),
           Count(report.dropped.size(), "dropped item", "dropped items"),
           Count(report.pictures.size(), "picture", "pictures"));
}

// A number with at most `decimals` decimals, without trailing zeros, as the
// command line's report writes it.
QString Decimal(double value, int decimals) {
  QString text = QString::number(value, 'f', decimals);
  // Zeros are cut only behind a decimal point, so "12.500000" becomes "12.5" and "3.000000" first
  // "3." and then "3", while "100" written with no decimals keeps its zeros.
  if (text.contains(QLatin1Char('.'))) {
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  }
  // A tiny negative value such as -0.0000001 is formatted as "-0.000000" and trimmed to "-0"; it
  // is shown as plain zero.
  return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

double Number(const std::variant<std::int32_t, double>& value) {
  // Both alternatives fit a double exactly as far as int32 goes, so callers need not ask which one
  // a change holds.
  return std::visit([](auto n) { return static_cast<double>(n); }, value);
}

// A colour number (red + 256 * green + 65536 * blue) as a small square of its
// colour; none for a number that is no such colour.
QIcon Swatch(double number) {
  // The range is tested on the double, before the cast: converting a negative or too large double
  // to an unsigned integer is undefined.
  if (number < 0 || number > 0xFFFFFF) return {};
  const auto value = static_cast<std::uint32_t>(number);
  QPixmap square(12, 12);
  // Red sits in the lowest byte, the reverse of the usual #RRGGBB order. So 255 is pure red, and
  // 16711680 (255 * 65536) is pure blue.
  square.fill(QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                     static_cast<int>((value >> 16) & 0xFF)));
  return QIcon(square);
}

// What one Before or After cell shows. The icon stays null except for a colour within range, and a
// null icon leaves the cell with its text alone.
struct Value {
  QString text;
  QIcon icon;
};

// The value of a changed field in the user's units: font sizes in points,
// sizes in millimetres, colours as their numbers beside a swatch.
Value Before(const FieldChange& change) {
  if (change.field == "FontSize" || change.field == "Width" || change.field == "Height") {
    return {Text(FromText(change)), {}};
  }
  if (change.field == "Color1") return {Text(FromText(change)), Swatch(change.from)};
  // A field outside the four known ones still gets a row, with its raw number instead of a unit.
  return {QString::number(change.from), {}};
}

Value After(const FieldChange& change) {
  const double to = Number(change.to);
  if (change.field == "FontSize" || change.field == "Width" || change.field == "Height") {
    return {Text(ToText(change)), {}};
  }
  if (change.field == "Color1") return {Text(ToText(change)), Swatch(to)};
  // The new value may be a double, so an unknown field is written with up to six decimals, trimmed
  // by Decimal: 2.5 shows as "2.5".
  return {Decimal(to, 6), {}};
}

QString FieldName(const std::string& field) {
  if (field == "FontSize") return QStringLiteral("Font size");
  if (field == "Color1") return QStringLiteral("Colour");
  // Width and Height pass through unchanged, as does a field name not listed above.
  return Text(field);
}

QString DroppedName(const DroppedItem& item) {
  if (item.what == "object") return QStringLiteral("object %1").arg(item.index);
  if (item.what == "picture name") {
    // The element number comes first, then its object: element 2 of object 5 reads "picture name 2
    // of object 5". A missing object number is shown as 0.
    return QStringLiteral("picture name %1 of object %2").arg(item.index).arg(item.object.value_or(0));
  }
  return QStringLiteral("%1 %2").arg(Text(item.what)).arg(item.index);
}

// A table that only shows: one row per entry, no editing, no row numbers.
QTableWidget* MakeTable(const QString& name, const QStringList& headers, int rows) {
  // The row count is fixed here and the cells start without items; a cell that a caller never
  // fills stays blank. The table has no parent until it is added to the tab widget.
  auto* table = new QTableWidget(rows, static_cast<int>(headers.size()));
  table->setObjectName(name);
  table->setHorizontalHeaderLabels(headers);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setAlternatingRowColors(true);
  table->setWordWrap(false);
  table->verticalHeader()->hide();
  table->horizontalHeader()->setStretchLastSection(true);
  table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return table;
}

void Put(QTableWidget* table, int row, int column, const QString& text, const QIcon& icon = {}) {
  auto* item = new QTableWidgetItem(icon, text);
  // The table takes ownership of the item.
  table->setItem(row, column, item);
}

void Put(QTableWidget* table, int row, int column, qint64 number) {
  auto* item = new QTableWidgetItem(QString::number(number));
  // Numbers are set flush right so that their digits line up in the column; the text overload
  // keeps the default alignment.
  item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  table->setItem(row, column, item);
}

QTableWidget* MakeChangesTable(const std::vector<FieldChange>& changes, bool pictureWithParameters) {
  auto* table = MakeTable(QStringLiteral("changes"),
                          {QStringLiteral("Object"), QStringLiteral("Kind"), QStringLiteral("Field"),
                           QStringLiteral("Before"), QStringLiteral("After"), QStringLiteral("Reason")},
                          static_cast<int>(changes.size()));
  // MakeTable was given changes.size() as its row count, so row is a valid index into the vector
  // and the rows keep the report's order.
  for (int row = 0; row < table->rowCount(); ++row) {
    const FieldChange& change = changes[static_cast<std::size_t>(row)];
    const Value before = Before(change);
    const Value after = After(change);
    Put(table, row, 0, change.object);
    Put(table, row, 1, Text(KindName(change.kind, pictureWithParameters)));
    Put(table, row, 2, FieldName(change.field));
    Put(table, row, 3, before.text, before.icon);
    Put(table, row, 4, after.text, after.icon);
    Put(table, row, 5, Text(change.reason));
  }
  return table;
}

QTableWidget* MakeDroppedTable(const std::vector<DroppedItem>& dropped, bool pictureWithParameters) {
  auto* table =
      MakeTable(QStringLiteral("dropped"), {QStringLiteral("Item"), QStringLiteral("Kind"), QStringLiteral("Name")},
                static_cast<int>(dropped.size()));
  for (int row = 0; row < table->rowCount(); ++row) {
    const DroppedItem& item = dropped[static_cast<std::size_t>(row)];
    Put(table, row, 0, DroppedName(item));
    // Kind and name are optional and depend on what was dropped; without a value the cell is left
    // empty.
    if (item.kind) Put(table, row, 1, Text(KindName(*item.kind, pictureWithParameters)));
    if (item.name) Put(table, row, 2, Text(*item.name));
  }
  return table;
}

QTableWidget* MakePicturesTable(const std::vector<PictureReport>& pictures) {
  auto* table = MakeTable(
      QStringLiteral("pictures"),
      {QStringLiteral("Number"), QStringLiteral("Stored name"), QStringLiteral("File"), QStringLiteral("Format"),
       QStringLiteral("Size"), QStringLiteral("Bytes"), QStringLiteral("Orientation")},
      static_cast<int>(pictures.size()));
  for (int row = 0; row < table->rowCount(); ++row) {
    const PictureReport& picture = pictures[static_cast<std::size_t>(row)];
    Put(table, row, 0, picture.number);
    Put(table, row, 1, Text(picture.name));
    // The report holds the file relative to the graphics folder, so the folder is put in front
    // before the separators are turned into the platform's own.
    Put(table, row, 2, QDir::toNativeSeparators(QStringLiteral("graphics/") + Text(picture.file)));
    Put(table, row, 3, Text(picture.format));
    Put(table, row, 4, QStringLiteral("%1 \u00d7 %2 px").arg(picture.width).arg(picture.height));
    Put(table, row, 5, picture.bytes);
    // Orientation 1 is the ordinary upright one and leaves the cell blank, so only pictures whose
    // stored pixels are turned or mirrored stand out.
    if (picture.orientation != 1) {
      Put(table, row, 6, QStringLiteral("EXIF %1 (embedded as stored)").arg(picture.orientation));
    }
  }
  return table;
}

// What the dialog says above the tables.
QString Summary(const ReviewedRun& run) {
  const ChangeReport& report = run.review.report;
  // Both paths go into one arg call: with two chained calls, a "%2" inside the source path would
  // be taken for the second marker.
  QString text = QStringLiteral("%1 \u2192 %2\n").arg(PathText(run.sourcePath), PathText(run.destination));
  // Carried changes do not count as a changed object here. With no changes and one dropped item,
  // the other branch is taken and the text starts "no changes, 1 dropped item".
  if (report.changes.empty() && report.dropped.empty()) {
    text += QStringLiteral("No object changed; %1.").arg(Count(report.pictures.size(), "picture", "pictures"));
  } else {
    text += Counts(report) + QLatin1Char('.');
  }
  if (const std::string carried = CarriedSummary(report); !carried.empty()) text += QLatin1Char('\n') + Text(carried);
  return text;
}

// One or more lines, each elided in the middle to the label's width, so that
// a long path never makes the dialog wider than its screen; the whole text is
// in the tooltip.
class ElidedLabel final : public QLabel {
 public:
  using QLabel::QLabel;

  QSize minimumSizeHint() const override {
    const QMargins margins = contentsMargins();
    // One line more than there are line breaks: a text with two breaks needs the height of three
    // lines.
    const auto lines = static_cast<int>(text().count(QLatin1Char('\n'))) + 1;
    // The width is a fixed 20 average characters whatever the text holds. QLabel's own hint would
    // grow with the longest line and force the dialog to that width.
    return {fontMetrics().averageCharWidth() * 20 + margins.left() + margins.right(),
            fontMetrics().lineSpacing() * lines + margins.top() + margins.bottom()};
  }

 protected:
  // Replaces QLabel's painting altogether, so the text is drawn as plain lines and a pixmap or
  // rich text set on this label would not appear. Eliding is worked out at each paint and
  // therefore follows the current width.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect area = contentsRect();
    const QFontMetrics metrics = fontMetrics();
    int top = area.top();
    for (const QString& line : text().split(QLatin1Char('\n'))) {
      style()->drawItemText(&painter, QRect(area.left(), top, area.width(), metrics.height()),
                            Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(),
                            metrics.elidedText(line, Qt::ElideMiddle, area.width()), foregroundRole());
      top += metrics.lineSpacing();
    }
  }
};

}  // namespace

// Carries the drawn comparison from the pool's thread back to the dialog. It
// lives in the dialog's thread and deletes itself once it has sent; a dialog
// closed meanwhile receives nothing.
class ComparisonDelivery final : public QObject {
  Q_OBJECT

 signals:
  // Emitted on the pool's thread while the dialog lives in another, so the automatic connection
  // queues the call and ShowComparison runs in the dialog's thread. A null picture marks a
  // failure, and `failure` then holds the text to show.
  void Drawn(const QImage& picture, const QString& failure);
};

QString ChangesToolTip(const ChangeReport& report) {
  return QStringLiteral("Right-click to see what changed: ") + Counts(report);
}

QString ChangesCounts(const ChangeReport& report) { return Counts(report); }

// Waits for everything in the global pool, not just the drawings of one dialog, and returns false
// when the time runs out first. A finished drawing still reaches its dialog only once the event
// loop delivers the queued signal.
bool FinishDrawings(int msecs) { return QThreadPool::globalInstance()->waitForDone(msecs); }

ChangesDialog::ChangesDialog(const ReviewedRun& run, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ChangesDialog"));
  setWindowTitle(QStringLiteral("What changed \u2013 Convert QBD"));
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  setSizeGripEnabled(true);
  const ChangeReport& report = run.review.report;

  auto* summary = new ElidedLabel(Summary(run));
  summary->setObjectName(QStringLiteral("summary"));
  summary->setTextFormat(Qt::PlainText);
  summary->setToolTip(summary->text());

  // Only the visible changes get rows; the carried ones appear solely as the line in the summary.
  changes_ = MakeChangesTable(report.changes, report.pictureWithParameters);
  dropped_ = MakeDroppedTable(report.dropped, report.pictureWithParameters);
  pictures_ = MakePicturesTable(report.pictures);
  tabs_ = new QTabWidget;
  tabs_->addTab(changes_, QStringLiteral("Changes (%1)").arg(report.changes.size()));
  tabs_->addTab(dropped_, QStringLiteral("Dropped items (%1)").arg(report.dropped.size()));
  tabs_->addTab(pictures_, QStringLiteral("Pictures (%1)").arg(report.pictures.size()));
  for (QTableWidget* table : {changes_, dropped_, pictures_}) table->resizeColumnsToContents();

  picture_ = new QLabel;
  picture_->setObjectName(QStringLiteral("comparison"));
  picture_->setAlignment(Qt::AlignCenter);
  picture_->setTextFormat(Qt::PlainText);
  picture_->setWordWrap(true);
  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("comparisonArea"));
  scroll_->setAlignment(Qt::AlignCenter);
  scroll_->setWidget(picture_);
  scroll_->setWidgetResizable(false);
  // Resizes of the scroll area now pass through eventFilter, which refits the picture. It may be
  // installed before the picture exists because FitPicture returns early without one.
  scroll_->installEventFilter(this);
  // Drawing decodes the card's pictures, which takes a while for photographs
  // or a crafted layout: it runs on a thread of the pool, and a placeholder
  // stands in until the picture comes back.
  picture_->setText(QStringLiteral("Drawing the card before and after\u2026"));
  // While the label holds text the area sizes it, so that the wrapped placeholder or failure
  // message fills the room. ShowComparison switches this off for the picture.
  scroll_->setWidgetResizable(true);
  // Has no parent on purpose: closing the dialog must not delete it while the pool's thread still
  // has to emit through it.
  auto* delivery = new ComparisonDelivery;
  // Connected before the task starts, so even a drawing that finishes at once is received.
  connect(delivery, &ComparisonDelivery::Drawn, this, &ChangesDialog::ShowComparison);
  // Everything is captured by value, and the dialog itself not at all, since both `run` and the
  // dialog may be gone before the task ends.
  QThreadPool::globalInstance()->start([delivery, before = run.review.before, after = run.review.after,
                                        changed = ChangedObjectsOf(report), folder = run.sourcePath.parent_path(),
                                        destination = run.destination] {
    // A QImage, not a QPixmap, because this runs outside the GUI thread. If anything below throws,
    // it stays null and `failure` says why; an exception must not leave the task.
    QImage picture;
    QString failure;
    try {
      RenderOptions options;
      options.dpi = kChangesPictureDpi;
      options.graphicsPicture = GraphicsPictures(folder);
      options.embeddedPicture = EmbeddedPictures(destination);
      picture = RenderComparison(before, after, changed, options);
    } catch (const std::exception& error) {
      failure = QString::fromStdString(CardNotDrawn(error));
    } catch (...) {
      failure = QStringLiteral("The card could not be drawn: an unknown error");
    }
    emit delivery->Drawn(picture, failure);
    // Deletion is posted to the thread the object lives in. The queued Drawn call was posted to
    // the dialog and does not need its sender any more.
    delivery->deleteLater();
  });

  auto* splitter = new QSplitter(Qt::Vertical);
  splitter->setChildrenCollapsible(false);
  splitter->addWidget(tabs_);
  splitter->addWidget(scroll_);
  // Extra height from enlarging the dialog goes to the card; the tables keep theirs.
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  // Close has the reject role, so the button box reports it through rejected rather than accepted.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(summary);
  layout->addWidget(splitter, 1);
  layout->addWidget(buttons);

  // Room for the comparison at its own size where the screen has it.
  QSize size(900, 700);
  // At most nine tenths of the usable screen: on 1280 x 720 the limit is 1152 x 648, so the dialog
  // opens at 900 x 648.
  if (const QScreen* screen = this->screen()) size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
  resize(size);
  // The tables as tall as their rows need, within bounds; the rest for the card.
  int rows = 0;
  for (const QTableWidget* table : {changes_, dropped_, pictures_}) rows = qMax(rows, table->rowCount());
  const int rowHeight = changes_->verticalHeader()->defaultSectionSize();
  // The tallest table decides, with two rows to spare for the header and the tab bar added, but at
  // least six rows and at most two fifths of the dialog. With rows of 30 pixels and a height of
  // 700, ten entries ask for over 360 and get 280; empty tables get 180.
  const int tables =
      qBound(6 * rowHeight, (rows + 2) * rowHeight + tabs_->tabBar()->sizeHint().height(), size.height() * 2 / 5);
  splitter->setSizes({tables, size.height() - tables});
  FitPicture();
}

void ChangesDialog::ShowComparison(const QImage& picture, const QString& failure) {
  if (picture.isNull()) {
    picture_->setText(failure);
    return;
  }
  // Kept at full size, so that each refit scales from the original and enlarging the dialog again
  // brings back the detail.
  comparison_ = picture;
  // Must come before FitPicture, which sets the label's size itself; a resizable widget would be
  // stretched by the scroll area instead.
  scroll_->setWidgetResizable(false);
  picture_->setToolTip(
      QStringLiteral("The card before and after; each changed object is outlined and labelled with its number."));
  FitPicture();
}

bool ChangesDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_ && event->type() == QEvent::Resize) FitPicture();
  // The event is only observed here; the base class's answer lets the scroll area handle it as
  // usual.
  return QDialog::eventFilter(watched, event);
}

void ChangesDialog::FitPicture() {
  if (comparison_.isNull()) return;
  // The whole room inside the frame: a picture that fits it needs no scroll bar.
  const QSize room = scroll_->contentsRect().size();
  // Image sizes are in device pixels and widget sizes in logical ones, so the room is multiplied
  // by this ratio before the two are compared.
  const qreal ratio = devicePixelRatioF();
  QSize size = comparison_.size();
  // The picture is only ever shrunk. At ratio 2, a room of 800 x 300 holds 1600 x 600 device
  // pixels, so a 2000 x 1000 image becomes 1200 x 600. The lower bound of 1 keeps a collapsed area
  // from giving an empty target size.
  if (size.width() > room.width() * ratio || size.height() > room.height() * ratio) {
    size = size.scaled(QSize(qMax(1, qRound(room.width() * ratio)), qMax(1, qRound(room.height() * ratio))),
                       Qt::KeepAspectRatio);
  }
  QPixmap pixmap = QPixmap::fromImage(size == comparison_.size()
                                          ? comparison_
                                          : comparison_.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  // Tells Qt that the pixels are already device pixels; without it the pixmap would be laid out at
  // `ratio` times the intended size.
  pixmap.setDevicePixelRatio(ratio);
  picture_->setPixmap(pixmap);
  // The label takes the logical size, 600 x 300 for a pixmap of 1200 x 600 at ratio 2.
  picture_->resize((QSizeF(pixmap.size()) / ratio).toSize());
}

}  // namespace qbd::ui

#include "changes_dialog.moc"

// The controls of the window "Convert QBD", made and placed as designed, and
// the message area that grows with its text, the window with it.

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QStylePainter>
#include <qdrawutil.h>
#include <QToolButton>
#include <algorithm>
#include <array>

#include "ui/main_window.hpp"
#include "ui/main_window_design.hpp"
#include "ui/message_area.hpp"
#include "ui/resources.hpp"

namespace qbd::ui {
namespace {

// One of the two lines of the etched separator: a line of one pixel in a
// system colour, so that it follows the desktop's palette.
class EtchedLine final : public QWidget {
 public:
  EtchedLine(QPalette::ColorRole role, QWidget* parent) : QWidget(parent), role_(role) {}

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), palette().color(role_)); }

 private:
  QPalette::ColorRole role_;
};

// Frame1. Qt's Fusion style draws the frame of a group box from a picture of
// Qt's resources, which it reads by name through QPixmap; QImageReader then
// loads every image-format plugin, with their libraries, during the window's
// first paint (about 5 ms of processor time, of the 60 to 70 that the
// window takes until then). Under Fusion the frame is drawn here instead,
// from the same picture read as the icons are, below the caption as Fusion
// places it; other styles, or a Qt without the picture, draw their own.
class FrameBox final : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;

 protected:
  void paintEvent(QPaintEvent* event) override {
    const QPixmap frame = GroupBoxFramePicture();
    if (frame.isNull() || style()->name() != QLatin1String("fusion")) {
      QGroupBox::paintEvent(event);
      return;
    }
    QStylePainter painter(this);
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QRect box = style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, this);
    const int caption =
        std::max(style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, &option, this), option.fontMetrics.height());
    qDrawBorderPixmap(&painter, box.adjusted(0, caption + kFrameBelowCaption, 0, 0), QMargins(6, 6, 6, 6), frame);
    option.subControls &= ~QStyle::SC_GroupBoxFrame;
    painter.drawComplexControl(QStyle::CC_GroupBox, option);
  }

 private:
  static constexpr int kFrameBelowCaption = 3;  // pixels between the caption and the frame's top
};

}  // namespace

void MainWindow::CreateControls() {
  const QString title = windowTitle();  // kApplicationTitle, set before the controls are made
  const auto button = [this](const char* name, const char* caption, Twips place, const QString& tip) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(tip);
    Place(b, place);
    return b;
  };
  OpenButtonQBD = button("OpenButtonQBD", "&Open", {2145, 4080, 1365, 360}, title);
  OpenButtonQBD->setDefault(true);
  ConvertButton = button("ConvertButton", "Con&vert", {3607, 4080, 1365, 360}, title);
  CloseButton = button("CloseButton", "&Close", {5070, 4080, 1365, 360}, QStringLiteral("Close \"%1\"").arg(title));
  // Every layout of a folder, in "Convert layouts": left of Open, as far
  // from it as Convert is on its right.
  OpenFolderButton = button("OpenFolderButton", "Convert a &folder\u2026", {683, 4080, 1365, 360},
                            QStringLiteral("Convert every layout of a folder"));

  Frame1 = new FrameBox(QStringLiteral("Quorbi Project"), this);
  Frame1->setObjectName(QStringLiteral("Frame1"));
  Place(Frame1, {120, 120, 6315, 3825});

  std::array<QLabel*, kCaptions.size()> captions{};
  for (std::size_t i = 0; i < kCaptions.size(); ++i) {
    const Caption& caption = kCaptions[i];
    auto* label = new QLabel(QString::fromLatin1(caption.text), Frame1);
    captions[i] = label;
    label->setObjectName(QString::fromLatin1(caption.name));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (caption.bold) {
      QFont bold;
      bold.setBold(true);
      label->setFont(bold);
    }
    Place(label, caption.place);
  }

  // The three boxes and the version list only display; nothing can be typed
  // or dropped into them.
  const auto displayBox = [this](const char* name, Twips place) {
    auto* box = new QLineEdit(Frame1);
    box->setObjectName(QString::fromLatin1(name));
    box->setReadOnly(true);
    box->setAcceptDrops(false);
    box->setEnabled(false);
    Place(box, place);
    return box;
  };
  QBDSource = displayBox("QBDSource", {1140, 315, 4680, 315});
  QBDSource->setAccessibleName(QStringLiteral("Source"));

  OpenQBD = new QToolButton(Frame1);
  OpenQBD->setObjectName(QStringLiteral("OpenQBD"));
  OpenQBD->setIcon(OpenIcon(*style()));
  OpenQBD->setIconSize(QSize(16, 16));
  OpenQBD->setToolTip(QStringLiteral("Open QBD File"));
  OpenQBD->setAccessibleName(QStringLiteral("Open a layout"));
  OpenQBD->setFocusPolicy(Qt::StrongFocus);
  Place(OpenQBD, {5835, 315, 315, 315});

  QBDVersion = new QComboBox(Frame1);
  QBDVersion->setObjectName(QStringLiteral("QBDVersion"));
  QBDVersion->setEnabled(false);
  QBDVersion->setAccessibleName(QStringLiteral("Version"));
  Place(QBDVersion, {1140, 645, 5010, 315});

  QBDDestination = displayBox("QBDDestination", {1140, 975, 5010, 315});
  QBDDestination->setAccessibleName(QStringLiteral("Destination"));

  auto* line1 = new EtchedLine(QPalette::Dark, Frame1);
  line1->setObjectName(QStringLiteral("Line1"));
  Place(line1, {120, 1485, 6135 - 120, 15});
  auto* line2 = new EtchedLine(QPalette::Light, Frame1);
  line2->setObjectName(QStringLiteral("Line2"));
  Place(line2, {120, 1500, 6135 - 120, 15});

  MessageText = new MessageArea(Frame1);
  MessageText->setObjectName(QStringLiteral("MessageText"));
  MessageText->setTextFormat(Qt::PlainText);
  MessageText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  MessageText->setWordWrap(true);
  Place(MessageText, kMessagePlace);

  ProgressBar1 = new QProgressBar(Frame1);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setAccessibleName(QStringLiteral("Conversion progress"));
  Place(ProgressBar1, {135, 3405, 6015, 240});

  // Each caption labels its control for a screen reader too.
  const std::array<QWidget*, kCaptions.size()> labelled{QBDSource, QBDVersion, QBDDestination, MessageText};
  for (std::size_t i = 0; i < captions.size(); ++i) captions[i]->setBuddy(labelled[i]);

  // What the last run changed: a button in the top right corner of the
  // message area, beside the "Done!" that every text of a run that wrote its
  // document starts with (a blank line follows it), and the same entry in the
  // area's context menu, which Shift+F10 and the menu key open from anywhere.
  WhatChanged = new QAction(QStringLiteral("What changed\u2026"), this);
  WhatChanged->setObjectName(QStringLiteral("WhatChanged"));
  MessageText->addAction(WhatChanged);
  WhatChangedButton = new QPushButton(WhatChanged->text(), MessageText);
  WhatChangedButton->setObjectName(QStringLiteral("WhatChangedButton"));
  const QSize hint = WhatChangedButton->sizeHint();
  const QSize size(hint.width(), std::min(hint.height(), 2 * MessageText->fontMetrics().lineSpacing()));
  WhatChangedButton->setGeometry(QRect(QPoint(MessageText->width() - size.width(), 0), size));
  // After a failed run: a "Details…" button in the bottom right corner of
  // the message area, below the failure text, and the same entry in the
  // area's menu. It says the cause again and what to do about it.
  Details = new QAction(QStringLiteral("Details\u2026"), this);
  Details->setObjectName(QStringLiteral("Details"));
  MessageText->addAction(Details);
  DetailsButton = new QPushButton(Details->text(), MessageText);
  DetailsButton->setObjectName(QStringLiteral("DetailsButton"));
  DetailsButton->setAccessibleName(QStringLiteral("Details of the failure"));
  DetailsButton->setToolTip(QStringLiteral("Why the conversion failed, and what to do"));
  const QSize detailsSize(DetailsButton->sizeHint().width(), size.height());
  DetailsButton->setGeometry(QRect(QPoint(MessageText->width() - detailsSize.width(),
                                          MessageText->height() - detailsSize.height()),
                                   detailsSize));
  MessageMenuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
  MessageMenuKey->setContext(Qt::WindowShortcut);

  // The message area itself never takes the focus; its buttons (one at a
  // time is shown) have the area's place in the keyboard order.
  MessageText->setFocusPolicy(Qt::NoFocus);
  const std::array<QWidget*, 10> tabOrder{OpenButtonQBD, OpenQBD,    OpenFolderButton,  ConvertButton, CloseButton,
                                          QBDSource,     QBDVersion, WhatChangedButton, DetailsButton, QBDDestination};
  for (std::size_t i = 0; i + 1 < tabOrder.size(); ++i) setTabOrder(tabOrder[i], tabOrder[i + 1]);

  connect(OpenQBD, &QToolButton::clicked, this, &MainWindow::OpenQBD_Click);
  connect(OpenButtonQBD, &QPushButton::clicked, this, &MainWindow::OpenButtonQBD_Click);
  connect(ConvertButton, &QPushButton::clicked, this, &MainWindow::ConvertButton_Click);
  connect(CloseButton, &QPushButton::clicked, this, &MainWindow::CloseButton_Click);
  connect(WhatChanged, &QAction::triggered, this, &MainWindow::WhatChanged_Click);
  connect(WhatChangedButton, &QPushButton::clicked, this, &MainWindow::WhatChanged_Click);
  connect(Details, &QAction::triggered, this, &MainWindow::Details_Click);
  connect(DetailsButton, &QPushButton::clicked, this, &MainWindow::Details_Click);
  connect(OpenFolderButton, &QPushButton::clicked, this, &MainWindow::OpenFolder_Click);
  connect(MessageMenuKey, &QShortcut::activated, this, &MainWindow::OpenMessageMenu);
}

void MainWindow::FitMessage() {
  // The design holds every text of the program at its font; a larger font,
  // or a face with taller lines than the design's, needs more lines.
  const int wanted = MessageText->heightForWidth(MessageText->width()) - Px(kMessagePlace.height);
  // No taller than the screen's free area holds, with the window's frame.
  const QRect available = screen()->availableGeometry();
  const int frame = frameGeometry().height() - height();
  const int room = available.height() - frame - Px(kClientHeight);
  const int extra = std::clamp(wanted, 0, std::max(room, 0));
  const int grow = extra - messageExtra_;
  if (grow == 0) return;
  messageExtra_ = extra;
  // What lies below the message area moves down by as much as it grows.
  const auto lower = [grow](QWidget* widget) { widget->move(widget->x(), widget->y() + grow); };
  MessageText->resize(MessageText->width(), MessageText->height() + grow);
  lower(DetailsButton);
  lower(ProgressBar1);
  Frame1->resize(Frame1->width(), Frame1->height() + grow);
  for (QWidget* button : {OpenFolderButton, OpenButtonQBD, ConvertButton, CloseButton}) lower(button);
  setFixedSize(width(), height() + grow);
  // A window that now reaches below the free area moves up into it.
  const int below = frameGeometry().bottom() - available.bottom();
  if (below > 0) move(x(), std::max(available.top(), y() - below));
}

void MainWindow::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::FontChange && MessageText != nullptr) FitMessage();
}

}  // namespace qbd::ui

#pragma once
// The dialog "What changed": what a finished conversion changed, as tables
// (the changed fields in the user's units, the dropped items, the embedded
// pictures) and as a picture of the card before and after.

#include <QDialog>
#include <QImage>
#include <QString>

#include <filesystem>

#include "render/render.hpp"
#include "render/run_review.hpp"
#include "ui/reviewed_run.hpp"

class QLabel;
class QScrollArea;
class QTableWidget;
class QTabWidget;

namespace qbd::ui {

// "Right-click to see what changed: 3 changes, 1 dropped item, 2 pictures".
QString ChangesToolTip(const ChangeReport& report);

// Waits until every comparison still being drawn, for a dialog open or
// already closed, is done, at most `msecs` (forever when negative); false
// when some are not. Drawing uses the application's fonts, so the program
// waits for it before its QApplication goes.
bool FinishDrawings(int msecs = -1);

// The resolution the comparison is drawn at: enough to read the labels, small
// enough to draw at once.
inline constexpr int kChangesPictureDpi = 150;

// Created on demand for one run, and shown at once: the comparison is drawn
// on a thread of the pool, with the legacy pictures from the source's graphics
// folder and the embedded ones from the destination, while a placeholder
// stands in its place. A picture that is missing by then is drawn as a
// placeholder, and a drawing that fails is replaced by its reason. Paths too
// long for the screen are elided in the middle, whole in the tooltip.
class ChangesDialog final : public QDialog {
  Q_OBJECT

 public:
  explicit ChangesDialog(const ReviewedRun& run, QWidget* parent = nullptr);

  // The parts, for the tests: the three tables and the picture.
  QTableWidget* ChangesTable() const { return changes_; }
  QTableWidget* DroppedTable() const { return dropped_; }
  QTableWidget* PicturesTable() const { return pictures_; }
  QLabel* Picture() const { return picture_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The drawn comparison, or why it could not be drawn.
  void ShowComparison(const QImage& picture, const QString& failure);
  // Scales the comparison down to fit the room the picture has, never up.
  void FitPicture();

  QTabWidget* tabs_ = nullptr;
  QTableWidget* changes_ = nullptr;
  QTableWidget* dropped_ = nullptr;
  QTableWidget* pictures_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QLabel* picture_ = nullptr;
  QImage comparison_;  // at full size; shown scaled to the width of the dialog
};

}  // namespace qbd::ui

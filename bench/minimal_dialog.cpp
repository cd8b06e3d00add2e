// The reference of bench/window_start.sh: a plain Qt dialog with a caption, a
// box and a button, shown as qbd-gui shows its window.

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QDialog dialog;
  dialog.setWindowTitle(QStringLiteral("Minimal dialog"));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(QStringLiteral("Source:"), &dialog));
  layout->addWidget(new QLineEdit(&dialog));
  layout->addWidget(new QPushButton(QStringLiteral("Close"), &dialog));
  dialog.show();
  return app.exec();
}

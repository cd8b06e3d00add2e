// Makes the sample layouts in samples/: one small legacy layout of each
// version and the pictures of their graphics/ folder.
//
//   make-samples SAMPLES_FOLDER

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <filesystem>
#include <iostream>

#include "support/legacy_builder.hpp"

namespace {

using qbd::test::Legacy2002;
using qbd::test::Legacy62;
using qbd::test::Legacy65;

// A small picture with a gradient and a label, so that each one is told apart.
QImage MakePicture(int width, int height, QColor colour, const QString& label) {
  QImage image(width, height, QImage::Format_ARGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, width, height);
  gradient.setColorAt(0, colour);
  gradient.setColorAt(1, colour.darker(250));
  painter.fillRect(image.rect(), gradient);
  painter.setPen(Qt::white);
  painter.drawText(image.rect(), Qt::AlignCenter, label);
  return image;
}

template <class Document>
void AddDataFields(Document& doc) {
  doc.dataField(0, "First name", "", "", "255");
  doc.dataField(1, "Last name", "", "", "16711680");
  doc.dataField(2, "Company");
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);  // text on pictures needs fonts
  if (argc != 2) {
    std::cerr << "usage: make-samples SAMPLES_FOLDER\n";
    return 2;
  }
  const std::filesystem::path out = argv[1];
  const auto graphics = out / "graphics";
  std::filesystem::create_directories(graphics);
  const auto save = [&](const QImage& image, const char* name, const char* format) {
    if (!image.save(QString::fromStdString((graphics / name).string()), format)) {
      std::cerr << "cannot write " << name << '\n';
      std::exit(1);
    }
  };
  save(MakePicture(96, 48, QColor(30, 90, 200), "logo"), "logo.png", "PNG");
  save(MakePicture(60, 80, QColor(200, 120, 40), "photo"), "photo.jpg", "JPEG");
  save(MakePicture(40, 40, QColor(40, 160, 80), "stamp"), "stamp.bmp", "BMP");

  // Positions and sizes in hundredths of a millimetre on an ID-1 card of
  // 8560 x 5398; font sizes in half points; colours red + 256 green + 65536 blue.
  Legacy2002 v2002;
  v2002.layoutName("Visitor badge (2002)").objectCount(5);
  v2002.raw().SettingA = 1;
  v2002.raw().SettingG = 3;
  v2002.object(1).kind(1).text("VISITOR").fontSize(36).color1(0x0000C8).left(2700).top(500).width(5500).height(1100);
  v2002.object(2).kind(2).text("Logo.PNG").left(400).top(400).width(2000).height(1000);  // case differs on disk
  v2002.object(3).kind(3).blankPictureFiles().pictureFile(0, "photo.jpg").pictureFile(1, "stamp.bmp")
      .left(400).top(1700).width(1800).height(2400);
  v2002.object(4).kind(9).fontSize(10).left(2700).top(2200).width(5000).height(700);
  AddDataFields(v2002);
  v2002.WriteTo(out / "visitor-2002.qbd");

  Legacy62 v62;
  v62.layoutName("Staff badge (6.2)").objectCount(4);
  v62.raw().OptionB = -1;
  v62.object(1).kind(1).text("STAFF").fontSize(11).color1(0x802000).left(3600).top(600).width(3000).height(600);
  v62.object(2).kind(10).text("stamp.bmp").value19(-3).value11(4).left(6900).top(3800).width(1000).height(1000);
  v62.object(3).kind(8).left(500).top(700).width(2500).height(3600);
  AddDataFields(v62);
  v62.WriteTo(out / "staff-6.2.qbd");

  Legacy65 v65;
  v65.layoutName("Member card (6.5)").objectCount(4);
  v65.raw().TableName.Assign("members");
  v65.raw().DatabaseFile.Assign("club.mdb");
  v65.raw().CardFormatName.Assign("CR80");
  v65.object(1).kind(2).text("photo.jpg").left(400).top(400).width(1800).height(2400);
  v65.object(2).kind(3).blankPictureFiles().pictureFile(0, "logo.png").pictureFile(2, "stamp.bmp")
      .left(5800).top(400).width(2400).height(1200);
  v65.object(3).kind(1).text("MEMBER").fontSize(28).color1(0x505050).left(2600).top(3400).width(5000).height(900);
  AddDataFields(v65);
  v65.WriteTo(out / "member-6.5.qbd");
  return 0;
}

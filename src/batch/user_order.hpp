#pragma once
// The one order in which names of layouts are taken and shown: on the command
// line, in the window and in the reports.

#include <QCollator>
#include <QLocale>
#include <string_view>

namespace qbd {

// Orders names as people sort them in their language: runs of digits by their
// value (badge2 before badge10), letters without regard to their case, and
// accented letters with their base letter ("Ärzte" with the names under A).
// Names this order finds equal ("a" and "A", "d2" and "d02") go by their
// bytes, so that the order is total and the same on every run.
//
// Holds a QCollator, which promises nothing when shared between threads: a
// thread that sorts makes its own (GatherLayouts makes one for each call).
class UserOrder {
 public:
  // The collation of the user's locale (LC_ALL, LC_COLLATE, LANG); the plain
  // C locale, which has no collation of its own, sorts as English does.
  UserOrder();
  explicit UserOrder(const QLocale& locale);

  // Whether `a` comes before `b`; both are UTF-8 (bytes that are not are
  // compared as replacement characters, then by their bytes).
  bool operator()(std::string_view a, std::string_view b) const;

 private:
  QCollator collator_;
};

}  // namespace qbd

/*
 * Compares names through a collator set up once in the constructor, and by their bytes when the
 * collator finds them equal.
 */
#include "batch/user_order.hpp"

#include <QString>

namespace qbd {

namespace {

QLocale WithCollation(const QLocale& locale) {
  // The C locale compares code units and ignores the numeric mode.
  return locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
}

}  // namespace

// Delegates, so that a system locale of C is replaced by WithCollation as well.
UserOrder::UserOrder() : UserOrder(QLocale::system().collation()) {}

UserOrder::UserOrder(const QLocale& locale) : collator_(WithCollation(locale)) {
  collator_.setNumericMode(true);
  collator_.setCaseSensitivity(Qt::CaseInsensitive);
  collator_.setIgnorePunctuation(false);
}

bool UserOrder::operator()(std::string_view a, std::string_view b) const {
  const int order = collator_.compare(QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())),
                                      QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())));
  if (order != 0) return order < 0;
  // Without this, a sorted set using this order would take "a" and "A" for duplicates.
  return a < b;
}

}  // namespace qbd

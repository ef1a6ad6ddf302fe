// SPDX-License-Identifier: MIT
#pragma once

// The application's style, changed to put icons on dialog buttons as some desktop styles do, for
// as long as the object lives.

#include <QApplication>
#include <QProxyStyle>
#include <QStyleFactory>

class IconButtonsStyle {
 public:
  IconButtonsStyle() : name_(QApplication::style()->name()) {
    QApplication::setStyle(new WithIcons(QStyleFactory::create(name_)));
  }
  IconButtonsStyle(const IconButtonsStyle&) = delete;
  IconButtonsStyle& operator=(const IconButtonsStyle&) = delete;
  ~IconButtonsStyle() { QApplication::setStyle(name_); }

 private:
  class WithIcons : public QProxyStyle {
   public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
      if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 1;
      return QProxyStyle::styleHint(hint, option, widget, data);
    }
  };

  QString name_;
};

// SPDX-License-Identifier: MIT
#include "ui/Unit1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>
#include <algorithm>
#include <utility>

#include "compute/errors.h"
#include "ui/accessibility.h"
#include "ui/application.h"
#include "ui/command_button.h"
#include "ui/digit_view.h"
#include "ui/double_click_edit.h"
#include "ui/heap.h"
#include "ui/message_box.h"
#include "ui/pie_gauge.h"

namespace {

// The window's geometry. The design is laid out for a client area of 455 x 284 inside 4-pixel
// side frames. Window frames differ between window managers and arrive late, so the outer width is
// always taken as the client width plus the two design frames: the resize rule then behaves the
// same everywhere.
constexpr int kClientWidth = 455;
constexpr int kClientHeight = 284;
constexpr int kSideFrames = 8;
constexpr int kOuterWidth = kClientWidth + kSideFrames;
constexpr int kOuterHeight = 311;
// Panel1 spans the top at full width, Memo1 fills the rest.
constexpr int kPanelHeight = 113;
// Every control on Panel1 at the design size, in the panel's coordinates. Label1 and Label2 span
// the panel, Edit3 reaches to its right edge, and the gauge, Button1 and the right end of Edit1
// keep their distances to the window's right edge (see FormResize).
constexpr QRect kLabel1Bounds{0, 0, kClientWidth, 41};
constexpr QRect kLabel2Bounds{0, 41, kClientWidth, 17};
constexpr QRect kLabel3Bounds{8, 68, 134, 16};
constexpr QRect kEdit1Bounds{152, 64, 131, 24};
constexpr QRect kButton1Bounds{286, 64, 107, 24};
constexpr QRect kGaugeBounds{396, 64, 57, 25};
constexpr QRect kLabel4Bounds{8, 92, 118, 16};
constexpr QRect kEdit2Bounds{128, 90, 41, 21};
constexpr QRect kLabel5Bounds{176, 92, 124, 16};
constexpr QRect kIndatBounds{304, 92, 17, 17};
constexpr QRect kEdit3Bounds{320, 90, 135, 21};
// Above this outer width the gauge becomes the large pie at the top right.
constexpr int kCompactMaxWidth = 630;
constexpr int kLargeGaugeTop = 2;
constexpr QSize kLargeGaugeSize{87, 87};
// What the design's numbers make of the right-hand row: the gauge ends this far from the outer
// right edge, with this gap between it, Button1 and Edit1.
constexpr int kGaugeRightMargin = kOuterWidth - (kGaugeBounds.x() + kGaugeBounds.width());
constexpr int kRowGap = kGaugeBounds.x() - (kButton1Bounds.x() + kButton1Bounds.width());
static_assert(kButton1Bounds.x() - (kEdit1Bounds.x() + kEdit1Bounds.width()) == kRowGap);
// Room kept free at both ends of the full-width notice, so that its text never touches the frame.
constexpr int kNoticeMargin = 4;

const QColor kSilver(192, 192, 192);

// The window's own colours, the classic desktop's: black on a silver face, black on white in the
// fields and the view, white on navy for a selection. Every role that colours text is set
// together with the ground it is drawn on, so that no desktop theme (a dark one above all) can
// put its own text colour on the fixed silver or its own ground under the fixed black.
QPalette designPalette() {
  const QColor black(Qt::black);
  const QColor white(Qt::white);
  const QColor grey(128, 128, 128);
  QPalette colours;
  const std::pair<QPalette::ColorRole, QColor> roles[] = {
      {QPalette::Window, kSilver},
      {QPalette::WindowText, black},
      {QPalette::Button, kSilver},
      {QPalette::ButtonText, black},
      {QPalette::Base, white},
      {QPalette::AlternateBase, white},
      {QPalette::Text, black},
      {QPalette::PlaceholderText, grey},
      {QPalette::Highlight, QColor(0, 0, 128)},
      {QPalette::HighlightedText, white},
      {QPalette::BrightText, white},
      {QPalette::Light, white},
      {QPalette::Midlight, QColor(223, 223, 223)},
      {QPalette::Mid, QColor(160, 160, 160)},
      {QPalette::Dark, grey},
      {QPalette::Shadow, black},
      {QPalette::ToolTipBase, QColor(255, 255, 225)},
      {QPalette::ToolTipText, black},
      {QPalette::Link, QColor(0, 0, 255)},
      {QPalette::LinkVisited, QColor(128, 0, 128)},
  };
  for (const auto& [role, colour] : roles) colours.setColor(role, colour);
  // Greyed text, on the same grounds, for what is switched off.
  for (const QPalette::ColorRole role :
       {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
    colours.setColor(QPalette::Disabled, role, grey);
  }
  colours.setColor(QPalette::Disabled, QPalette::Base, kSilver);
  return colours;
}

QFont designFont(const char* family, int points, bool bold, QFont::StyleHint hint) {
  QFont font{QString::fromLatin1(family), points, bold ? QFont::Bold : QFont::Normal};
  font.setStyleHint(hint);
  return font;
}

QFont windowFont() { return designFont("MS Sans Serif", 8, false, QFont::SansSerif); }
QFont boldSansFont(int points) {
  return designFont("MS Sans Serif", points, true, QFont::SansSerif);
}

// The window's sans-serif face is narrower than the fonts that stand in for it; a label whose
// text would run over the width laid out for it gets the same font condensed just enough to fit.
void fitFontToWidth(QLabel* label, int width) {
  QFont font = label->font();
  const int needed = QFontMetrics(font).horizontalAdvance(label->text());
  if (needed <= width) return;
  font.setStretch(std::max(50, 100 * width / needed));
  label->setFont(font);
}

template <class Widget, class... Args>
Widget* named(const char* name, Args&&... args) {
  auto* widget = new Widget(std::forward<Args>(args)...);
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

QLabel* fieldLabel(const char* name, const QString& text, QWidget* parent, QRect bounds) {
  auto* label = named<QLabel>(name, text, parent);
  label->setFont(boldSansFont(10));
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setGeometry(bounds);
  return label;
}

// Swallows user input while it is installed: what arrived during a computation is dropped
// instead of acting once the window responds again. A request to close the window (its title
// bar's button, Alt+F4) is the one kept: it is noted, and the window closes once the run is over.
class InputSwallower : public QObject {
 public:
  explicit InputSwallower(const QWidget* window) : window_(window) {}

  bool closeRequested() const { return closeRequested_; }

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Close:
        // The window system asks the window's native window; Qt passes it on to the widget.
        if (watched == window_ || watched == window_->windowHandle()) closeRequested_ = true;
        return true;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
        return true;
      default:
        return false;
    }
  }

 private:
  const QWidget* window_;
  bool closeRequested_ = false;
};

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Pi - Freeware vom Pi-Rechner-Projekt -"));
  setWindowIcon(ui::programIcon());
  // What task bars and minimised windows show.
  setWindowIconText(ui::applicationTitle());
  setFont(windowFont());
  ui::installAccessibility();
  setMinimumSize(kClientWidth, kClientHeight);
  createControls();
  createMenus();
  resize(kClientWidth, kClientHeight);
  dockControls();
  FormResize(this);
  if (const QScreen* screen = this->screen()) {
    const QRect area = screen->availableGeometry();
    move(area.x() + (area.width() - kOuterWidth) / 2,
         area.y() + (area.height() - kOuterHeight) / 2);
  }
  focusPlacesField();
}

// Selected, so that what the user types first replaces the "200" (Tab selects by itself).
void TForm1::focusPlacesField() {
  Edit1->setFocus();
  Edit1->selectAll();
}

TForm1::~TForm1() = default;

void TForm1::createControls() {
  // Inherited by every control; menus and dialogs are windows of their own and keep the theme's.
  setPalette(designPalette());

  Memo1 = named<ui::DigitView>("Memo1", this);
  Memo1->setFont(designFont("Courier New", 10, false, QFont::TypeWriter));

  Panel1 = named<QWidget>("Panel1", this);
  Panel1->setAutoFillBackground(true);

  Label1 = named<QLabel>("Label1", QStringLiteral("Welcome to the world of Pi"), Panel1);
  Label1->setFont(designFont("Times New Roman", 24, true, QFont::Serif));
  Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

  Label2 = named<QLabel>("Label2",
                         QStringLiteral("Dieses Programm berechnet Pi auf 1000 Stellen GENAU, "
                                        "danach Benutzung auf eigene Gefahr."),
                         Panel1);
  Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  fitFontToWidth(Label2, kClientWidth - 2 * kNoticeMargin);

  Label3 = fieldLabel("Label3", QStringLiteral("Anzahl der Stellen :"), Panel1, kLabel3Bounds);

  Edit1 = named<QLineEdit>("Edit1", QStringLiteral("200"), Panel1);
  Edit1->setFont(boldSansFont(10));
  Edit1->setGeometry(kEdit1Bounds);

  Button1 = named<ui::CommandButton>("Button1", QStringLiteral("Berechne !"), Panel1);
  Button1->setGeometry(kButton1Bounds);
  // Not a default button: Enter in a field computes nothing; Enter on the button itself presses it.
  Button1->setAutoDefault(false);
  Button1->setDefault(false);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });

  Label4 = fieldLabel("Label4", QStringLiteral("Ziffern pro Zeile :"), Panel1, kLabel4Bounds);

  Edit2 = named<QLineEdit>("Edit2", QStringLiteral("50"), Panel1);
  Edit2->setGeometry(kEdit2Bounds);
  Edit2->setStatusTip(QStringLiteral("Anzahl der Ziffern pro Zeile. Rechtklick für mehr Optionen"));

  Label5 = fieldLabel("Label5", QStringLiteral("Ausgabe in Datei:"), Panel1, kLabel5Bounds);

  indat = named<QCheckBox>("indat", Panel1);
  indat->setGeometry(kIndatBounds);

  Edit3 = named<ui::DoubleClickEdit>("Edit3", Panel1);
  Edit3->setGeometry(kEdit3Bounds);
  Edit3->setStatusTip(QStringLiteral("Dateiname für Ausgabe (rechtklick für mehr Optionen)"));

  // Created last so that the large pie of the wide arrangement lies over the two labels.
  fort = named<ui::PieGauge>("fort", Panel1);
  fort->setFont(boldSansFont(8));
  fort->setGeometry(kGaugeBounds);

  nameControls();

  QWidget::setTabOrder(Memo1, Edit1);
  QWidget::setTabOrder(Edit1, Button1);
  QWidget::setTabOrder(Button1, Edit2);
  QWidget::setTabOrder(Edit2, Edit3);
  QWidget::setTabOrder(Edit3, indat);
}

namespace {

// A label's text as the name of the control beside it: "Anzahl der Stellen :" names the field
// "Anzahl der Stellen".
QString nameFrom(const QLabel* label) {
  QString name = label->text().trimmed();
  if (name.endsWith(QLatin1Char(':'))) name.chop(1);
  return name.trimmed();
}

}  // namespace

// What screen readers say for each control. The labels are the buddies of what they stand before
// (Qt's way of tying them together); Label5 stands before the check box and the file name field
// alike and names the box; the field takes its name from its hint, which, never shown, is read
// out as its description, as Edit2's is.
void TForm1::nameControls() {
  Label3->setBuddy(Edit1);
  Label4->setBuddy(Edit2);
  Label5->setBuddy(indat);
  Edit1->setAccessibleName(nameFrom(Label3));
  Edit2->setAccessibleName(nameFrom(Label4));
  indat->setAccessibleName(nameFrom(Label5));
  Edit3->setAccessibleName(QStringLiteral("Dateiname für Ausgabe"));
  Edit2->setAccessibleDescription(Edit2->statusTip());
  Edit3->setAccessibleDescription(Edit3->statusTip());
  Memo1->setAccessibleName(QStringLiteral("Ziffern von Pi"));
  fort->setAccessibleName(QStringLiteral("Fortschritt"));
}

// What follows the window's width and height: the panel on top at full width with its two title
// labels, the view filling the rest, and the file name field reaching to the panel's right edge.
void TForm1::dockControls() {
  const int clientWidth = width();
  Panel1->setGeometry(0, 0, clientWidth, kPanelHeight);
  Label1->setGeometry(kLabel1Bounds.x(), kLabel1Bounds.y(), clientWidth, kLabel1Bounds.height());
  Label2->setGeometry(kLabel2Bounds.x(), kLabel2Bounds.y(), clientWidth, kLabel2Bounds.height());
  Edit3->setGeometry(kEdit3Bounds.x(), kEdit3Bounds.y(), clientWidth - kEdit3Bounds.x(),
                     kEdit3Bounds.height());
  Memo1->setGeometry(0, kPanelHeight, clientWidth, height() - kPanelHeight);
}

// The gauge keeps its distance to the right edge, small beside Button1 or, in a wide window, large
// at the top; Button1 stays beside it and Edit1 reaches to Button1.
void TForm1::FormResize(QObject*) {
  const int outerWidth = width() + kSideFrames;
  QRect gauge = outerWidth <= kCompactMaxWidth ? kGaugeBounds
                                               : QRect(QPoint(0, kLargeGaugeTop), kLargeGaugeSize);
  gauge.moveLeft(outerWidth - kGaugeRightMargin - gauge.width());
  fort->setGeometry(gauge);
  const int buttonLeft = gauge.x() - kRowGap - kButton1Bounds.width();
  Button1->move(buttonLeft, kButton1Bounds.y());
  Edit1->resize(buttonLeft - kRowGap - kEdit1Bounds.x(), kEdit1Bounds.height());
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  dockControls();
  FormResize(this);
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The tab order starts at Memo1, yet the window opens with the places field focused.
  if (!event->spontaneous() && !shownOnce_) {
    shownOnce_ = true;
    focusPlacesField();
  }
}

void TForm1::Button1Click(QObject*) {
  const compute::Request request{Edit2->text().toStdString(), Edit1->text().toStdString(),
                                 grn->isChecked()};
  runGuarded([&] { compute::run(request, state_, *this); });
  // What the run freed goes back to the system, so that a long session stays at the size of one.
  ui::releaseFreedMemory();
  // Only now, with the digits in the view or the file written whole (or its error told).
  if (std::exchange(closeAfterRun_, false)) close();
}

void TForm1::runGuarded(const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& error) {
    // Give the cursor back before the box asks for a click.
    if (busy_) setBusy(false);
    ShowException(error);
  }
}

void TForm1::ShowException(const std::exception& error) {
  const QString text = QString::fromStdString(compute::standardErrorText(error.what()));
  ui::MessageBox box(QMessageBox::Critical, ui::applicationTitle(), text, this);
  box.exec();
}

void TForm1::ShowMessage(const QString& text) { ui::showPlainMessage(this, text); }

void TForm1::setBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    return;
  }
  QApplication::restoreOverrideCursor();
  // The computation held the event loop; input queued meanwhile is dropped here, while the
  // paint and timer events that piled up are delivered.
  InputSwallower swallower(this);
  qApp->installEventFilter(&swallower);
  QCoreApplication::processEvents();
  qApp->removeEventFilter(&swallower);
  if (swallower.closeRequested()) closeAfterRun_ = true;
}

void TForm1::progress(int percent) { fort->setProgress(percent); }

void TForm1::plainMessage(const std::string& text) { ShowMessage(QString::fromStdString(text)); }

bool TForm1::toFile() const { return indat->isChecked(); }

std::string TForm1::fileName() const { return QFile::encodeName(Edit3->text()).toStdString(); }

bool TForm1::lineBreaks() const { return Zeilenumbruch1->isChecked(); }

void TForm1::showInView(output::Layout layout) { Memo1->setLines(std::move(layout)); }

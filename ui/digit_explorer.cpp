// SPDX-License-Identifier: MIT
#include "ui/digit_explorer.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <utility>

#include "output/explore.h"
#include "output/texts.h"
#include "ui/digit_view.h"
#include "ui/message_box.h"

namespace ui {
namespace {

// Lets the user search the digits shown in a DigitView, jump to a place and see how often each
// digit occurs, through items added to the view's menu. The commands read the view's current
// layout each time they run and act on the view by selecting places. The last searched string and
// the place of its last hit are shared: a new search sets them, going on starts from them, and
// place 0 means no hit. The find dialog is built once and kept, while the other two dialogs live
// for one call.
QString grouped(std::int64_t n) { return QString::fromStdString(output::groupThousands(n)); }

QString inTheFirst(std::int64_t places) {
  return QString::fromStdString(output::inTheFirst(places));
}

// Plain captions, as on the program's other boxes, whatever the style would add.
void withoutIcons(QDialogButtonBox* buttons) {
  // An empty icon replaces whatever the style gave the standard buttons, so this has to run after
  // the buttons have been added to the box.
  for (QAbstractButton* button : buttons->buttons()) button->setIcon(QIcon());
}

// Works while the view (or its viewport) has the focus, as its other items do.
QAction* addViewItem(QMenu* menu, DigitView* view, const QString& caption, QKeySequence keys) {
  // The menu owns the item. An item without keys, such as the statistics, is left out of the
  // view's own actions.
  QAction* item = menu->addAction(caption);
  if (!keys.isEmpty()) {
    item->setShortcut(keys);
    item->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // A shortcut limited to a widget and its children works for the widgets the action was added
    // to, so without this the keys would not work from the view.
    view->addAction(item);
  }
  return item;
}

// One digit's bar with its count beside it; a screen reader reads it as "Ziffer 0: 99 959".
// Sizes follow the font, so the chart reads the same at any scale.
class DigitBar : public QWidget {
 public:
  // The largest count is raised to at least 1, because painting divides by it; with ten counts of
  // 0 the bars are simply empty.
  DigitBar(int digit, std::int64_t count, std::int64_t most, QWidget* parent)
      : QWidget(parent), digit_(digit), count_(count), most_(std::max<std::int64_t>(1, most)) {
    setAccessibleName(QStringLiteral("Ziffer %1: %2").arg(digit).arg(grouped(count)));
    const QFontMetrics m(font());
    // Wide enough for 48 digits and a fifth taller than the font: a font height of 20 gives rows
    // of 24 pixels, which leaves the bars some air although the layout has no spacing.
    setMinimumSize(m.horizontalAdvance(QLatin1Char('0')) * 48, m.height() * 6 / 5);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Text));
    const QFontMetrics m(font());
    // The label and count columns are measured from fixed sample texts, not from this bar's own
    // values, so that all ten bars start at the same x and share one scale.
    const int labelWidth = m.horizontalAdvance(QStringLiteral("9 "));
    const int countWidth = m.horizontalAdvance(QStringLiteral(" 1 000 000"));
    // What the label, the count and the two gaps of 4 leave over; at least 1, so a very narrow
    // widget gives no negative length.
    const int barSpace = std::max(1, width() - labelWidth - countWidth - 8);
    painter.drawText(QRect(4, 0, labelWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     QString::number(digit_));
    // Computed in floating point and cut to whole pixels: with a bar space of 300, a count of 50
    // against a largest count of 100 gives 150 pixels.
    const int length = static_cast<int>(static_cast<double>(barSpace) *
                                        static_cast<double>(count_) / static_cast<double>(most_));
    // A sixth of the height stays free above and below: in a row of 30 pixels the bar starts at 5
    // and is 20 high.
    const QRect bar(4 + labelWidth, height() / 6, length, height() - height() / 3);
    painter.fillRect(bar, palette().color(QPalette::Highlight));
    // The count follows the end of its own bar, so it moves with the length; the longest bar still
    // leaves it the count column.
    painter.drawText(QRect(bar.right() + 4, 0, countWidth, height()),
                     Qt::AlignVCenter | Qt::AlignLeft, grouped(count_));
  }

 private:
  int digit_;
  std::int64_t count_;
  std::int64_t most_;
};

// Ten bars, one a digit, scaled to the largest count.
QWidget* digitChart(const output::DigitCounts& counts, QWidget* parent) {
  // The chart belongs to the given parent and the bars to the chart, so all of them go when the
  // dialog does.
  auto* chart = new QWidget(parent);
  chart->setObjectName(QStringLiteral("DigitChart"));
  chart->setAccessibleName(QStringLiteral("Häufigkeit der Ziffern"));
  chart->setAutoFillBackground(true);
  chart->setBackgroundRole(QPalette::Base);
  // One maximum is handed to each bar; scaling a bar to its own count would make them all equally
  // long.
  const std::int64_t most = *std::max_element(counts.counts.begin(), counts.counts.end());
  auto* bars = new QVBoxLayout(chart);
  bars->setSpacing(0);
  bars->setContentsMargins(0, 0, 0, 0);
  for (int d = 0; d < 10; ++d) {
    bars->addWidget(new DigitBar(d, counts.counts[static_cast<std::size_t>(d)], most, chart));
  }
  return chart;
}

}  // namespace

// The window becomes the owner of this object and the parent of its dialogs. The view is only
// pointed to, so it must outlive the commands.
DigitExplorer::DigitExplorer(DigitView* view, QMenu* viewMenu, QWidget* window)
    : QObject(window), view_(view), window_(window) {
  viewMenu->addSeparator();
  // Each item with its object name, shortcut and command.
  const auto add = [&](const char* name, const QString& caption, QKeySequence keys,
                       void (DigitExplorer::*command)()) {
    QAction* item = addViewItem(viewMenu, view, caption, keys);
    item->setObjectName(QLatin1String(name));
    // Connecting by member pointer works although this class declares no Q_OBJECT; a connection by
    // slot name would not.
    connect(item, &QAction::triggered, this, command);
    return item;
  };
  Suchen1 = add("Suchen1", QStringLiteral("&Suchen..."), QKeySequence(Qt::CTRL | Qt::Key_F),
                &DigitExplorer::openFind);
  Weitersuchen1 = add("Weitersuchen1", QStringLiteral("&Weitersuchen"), QKeySequence(Qt::Key_F3),
                      &DigitExplorer::searchNext);
  GeheZuStelle1 = add("GeheZuStelle1", QStringLiteral("&Gehe zu Stelle..."),
                      QKeySequence(Qt::CTRL | Qt::Key_G), &DigitExplorer::goToPlace);
  Statistik1 = add("Statistik1", QStringLiteral("S&tatistik..."), QKeySequence(),
                   &DigitExplorer::showStatistics);
}

namespace {

// Where the selection of places [first, first + length) starts and ends in the view.
std::pair<DigitView::Position, DigitView::Position> placesBounds(const output::Layout& layout,
                                                                 std::int64_t first,
                                                                 std::int64_t length) {
  // Both ends are looked up separately, since a run of places can begin on one line and end on a
  // later one.
  const output::Layout::Position start = layout.positionOf(first);
  const output::Layout::Position last = layout.positionOf(first + length - 1);
  // The end lies behind the last digit, as the view's selections exclude their end: a last digit
  // in column 7 gives the end column 8.
  return {{start.line, start.column}, {last.line, last.column + 1}};
}

bool holdsPlaces(const output::Layout& layout, std::int64_t first, std::int64_t length) {
  return length >= 1 && first >= 1 && first + length - 1 <= layout.places();
}

}  // namespace

// Does nothing when there is no layout or the range does not fit into it, so callers need not
// check a remembered place against new digits.
void DigitExplorer::selectPlaces(DigitView* view, std::int64_t first, std::int64_t length) {
  const auto& layout = view->layout();
  if (!layout || !holdsPlaces(*layout, first, length)) return;
  const auto [start, end] = placesBounds(*layout, first, length);
  // The caret ends the selection, so the view scrolls to where the digits end.
  view->setCaretPosition(start);
  // Keeping the anchor turns the move into a selection; the call before it has set the anchor to
  // the start.
  view->setCaretPosition(end, true);
}

// Tells only that the view has a layout. That layout may still have no decimals, which is why
// going to a place checks their number too.
bool DigitExplorer::haveDigits() { return view_->layout().has_value(); }

// Builds the dialog at the first call and reuses it afterwards, so the typed digits are still
// there, selected and ready to be overwritten. It is shown without blocking the window.
void DigitExplorer::openFind() {
  if (findDialog_ == nullptr) {
    findDialog_ = new QDialog(window_);
    findDialog_->setObjectName(QStringLiteral("FindDialog"));
    findDialog_->setWindowTitle(QStringLiteral("Suchen"));
    auto* label = new QLabel(QStringLiteral("&Ziffernfolge (%1):")
                                 .arg(QString::fromStdString(output::searchLengthText())),
                             findDialog_);
    pattern_ = new QLineEdit(findDialog_);
    pattern_->setObjectName(QStringLiteral("Pattern"));
    pattern_->setMaxLength(static_cast<int>(output::kMaxPatternLength));
    // Anything but digits never reaches the field.
    pattern_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(output::kMaxPatternLength)),
        pattern_));
    label->setBuddy(pattern_);
    result_ = new QLabel(findDialog_);
    result_->setObjectName(QStringLiteral("Result"));
    result_->setWordWrap(true);
    // Room for the longest answer from the start, so the dialog need not grow under the user.
    result_->setMinimumHeight(QFontMetrics(result_->font()).lineSpacing() * 2);
    auto* buttons = new QDialogButtonBox(findDialog_);
    QPushButton* find = buttons->addButton(QStringLiteral("Suchen"), QDialogButtonBox::ActionRole);
    find->setObjectName(QStringLiteral("Find"));
    // As the default button it is pressed by Enter in the digit field; the other search button
    // gives up its auto-default below so as not to take that over.
    find->setDefault(true);
    QPushButton* next =
        buttons->addButton(QStringLiteral("&Weitersuchen"), QDialogButtonBox::ActionRole);
    next->setObjectName(QStringLiteral("FindNext"));
    next->setAutoDefault(false);
    QPushButton* close =
        buttons->addButton(QStringLiteral("Schließen"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("Close"));
    connect(find, &QPushButton::clicked, this, &DigitExplorer::search);
    connect(next, &QPushButton::clicked, this, &DigitExplorer::searchNext);
    // F3 goes on from the dialog as from the view.
    findDialog_->addAction(Weitersuchen1);
    // Closing only hides the dialog. The pointers to its field and answer stay valid, and the
    // visibility tests elsewhere depend on that.
    connect(buttons, &QDialogButtonBox::rejected, findDialog_, &QDialog::hide);
    auto* column = new QVBoxLayout(findDialog_);
    column->addWidget(label);
    column->addWidget(pattern_);
    column->addWidget(result_);
    column->addWidget(buttons);
    const QFontMetrics m(findDialog_->font());
    findDialog_->setMinimumWidth(m.horizontalAdvance(QLatin1Char('0')) * 56);
  }
  // The old answer may belong to digits that have been replaced since, so it is removed at each
  // opening.
  result_->clear();
  // A dialog already in sight stays where the user moved it.
  if (!findDialog_->isVisible()) placeBesideTheWindow();
  findDialog_->show();
  findDialog_->raise();
  findDialog_->activateWindow();
  pattern_->setFocus();
  pattern_->selectAll();
}

// Beside the window rather than over the view, so the hits it selects stay in sight: to the
// right where the screen has room, else below, else where the window manager puts it.
void DigitExplorer::placeBesideTheWindow() {
  // Before its first showing the dialog has no settled size yet, and the comparisons below need
  // one.
  findDialog_->adjustSize();
  const QScreen* screen = window_->screen();
  if (screen == nullptr) return;
  const QRect free = screen->availableGeometry();
  const QRect frame = window_->frameGeometry();
  const QSize size = findDialog_->frameGeometry().size();
  // With the window's right edge at 800, a dialog 400 wide and a screen ending at 1919, 800 + 8 +
  // 400 fits and the dialog goes to x 808.
  if (frame.right() + 8 + size.width() <= free.right()) {
    findDialog_->move(frame.right() + 8, frame.top());
  } else if (frame.bottom() + 8 + size.height() <= free.bottom()) {
    findDialog_->move(frame.left(), frame.bottom() + 8);
  }
}

// The answer in the find dialog changes under the user's eyes, not where the focus is; screen
// readers are told to say it.
void DigitExplorer::answer(const QString& text) {
  // The label is set first, so a screen reader that looks at it on hearing the event finds the new
  // text.
  result_->setText(text);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
  QAccessibleAnnouncementEvent announcement(result_, text);
  QAccessible::updateAccessibility(&announcement);
#else
  QAccessibleEvent alert(result_, QAccessible::Alert);
  QAccessible::updateAccessibility(&alert);
#endif
}

// Going on with a search also works from the view by its shortcut, when there may be no dialog in
// sight to carry the answer.
void DigitExplorer::report(const QString& text) {
  if (findDialog_ != nullptr && findDialog_->isVisible()) {
    answer(text);
  } else {
    showPlainMessage(window_, text);
  }
}

// A second search for the same digits, with the last hit still selected, goes on to the next.
void DigitExplorer::search() {
  const std::string pattern = pattern_->text().toStdString();
  // The field's validator lets unfinished input stand, an empty field included, so the string is
  // checked again here. A refused one leaves the last search as it was.
  if (!output::isSearchPattern(pattern)) {
    answer(QStringLiteral("Bitte %1 eingeben.")
               .arg(QString::fromStdString(output::searchLengthText())));
    return;
  }
  if (!haveDigits()) {
    answer(QStringLiteral("Es sind noch keine Ziffern berechnet."));
    return;
  }
  // Testing the selection as well means that a click elsewhere in the view makes the same search
  // start again from the first hit.
  if (pattern == lastPattern_ && lastHitSelected()) {
    findNext();
    return;
  }
  const std::string& digits = view_->layout()->digits();
  const std::int64_t places = view_->layout()->places();
  // Remembered even when nothing is found, so that going on repeats this string instead of opening
  // the dialog.
  lastPattern_ = pattern;
  // All hits are collected, not just the first, because the answer names their number.
  const auto hits = output::findAll(digits, pattern);
  if (hits.empty()) {
    lastPlace_ = 0;
    answer(QStringLiteral("nicht %1").arg(inTheFirst(places)));
    return;
  }
  lastPlace_ = hits.front();
  selectPlaces(view_, lastPlace_, static_cast<std::int64_t>(pattern.size()));
  answer(QStringLiteral("gefunden an Stelle %1 (%2-mal %3)")
             .arg(grouped(lastPlace_), grouped(static_cast<std::int64_t>(hits.size())),
                  inTheFirst(places)));
}

// From the dialog with other digits in its field than the last search, those are searched.
void DigitExplorer::searchNext() {
  if (findDialog_ != nullptr && findDialog_->isVisible() &&
      pattern_->text().toStdString() != lastPattern_) {
    search();
    return;
  }
  // Nothing has been searched yet, so the dialog opens to ask for the digits.
  if (lastPattern_.empty()) {
    openFind();
    return;
  }
  if (haveDigits()) findNext();
}

// The next hit after the last one; after the last hit the first again, and the answer says so.
void DigitExplorer::findNext() {
  const std::string& digits = view_->layout()->digits();
  const std::int64_t places = view_->layout()->places();
  // Starts one place behind the start of the last hit, not behind its end, so overlapping hits are
  // found: 99 in 999 is met at the first 9 and again at the second. After a failed search the last
  // place is 0 and this starts at 1.
  std::optional<std::int64_t> next = output::findFrom(digits, lastPattern_, lastPlace_ + 1);
  const bool wrapped = !next;
  // A lone hit is found again by this second pass and reported as starting over. Only when this
  // fails too does the string not occur at all.
  if (wrapped) next = output::findFrom(digits, lastPattern_);
  if (!next) {
    lastPlace_ = 0;
    report(QStringLiteral("nicht %1").arg(inTheFirst(places)));
    return;
  }
  lastPlace_ = *next;
  selectPlaces(view_, lastPlace_, static_cast<std::int64_t>(lastPattern_.size()));
  const QString found = QStringLiteral("gefunden an Stelle %1").arg(grouped(lastPlace_));
  report(wrapped ? QStringLiteral("wieder von vorn: %1").arg(found) : found);
}

// Compares with the exact anchor and caret that selecting the hit would leave. The same digits
// selected backwards do not count, and a last place of 0 fails the range check.
bool DigitExplorer::lastHitSelected() const {
  const auto& layout = view_->layout();
  const auto length = static_cast<std::int64_t>(lastPattern_.size());
  if (!layout || !holdsPlaces(*layout, lastPlace_, length)) return false;
  const auto [start, end] = placesBounds(*layout, lastPlace_, length);
  return view_->anchorPosition() == start && view_->caretPosition() == end;
}

void DigitExplorer::goToPlace() {
  if (!haveDigits() || view_->layout()->places() < 1) {
    showPlainMessage(window_, QStringLiteral("Es sind noch keine Nachkommastellen berechnet."));
    return;
  }
  // The dialog runs while the view's layout stays readable, and a cancelled one leaves caret and
  // selection alone.
  if (const std::optional<std::int64_t> place = askPlace(view_->layout()->places())) {
    selectPlaces(view_, *place, 1);
  }
}

// The place to go to, or nothing when the dialog is cancelled. A number out of range keeps the
// dialog open with a word why, rather than being cut to fit.
std::optional<std::int64_t> DigitExplorer::askPlace(std::int64_t places) {
  QDialog dialog(window_);
  dialog.setObjectName(QStringLiteral("GoToDialog"));
  dialog.setWindowTitle(QStringLiteral("Gehe zu Stelle"));
  const QString range = QStringLiteral("1 bis %1").arg(grouped(places));
  auto* label = new QLabel(QStringLiteral("&Stelle (%1):").arg(range), &dialog);
  auto* field = new QLineEdit(QStringLiteral("1"), &dialog);
  field->setObjectName(QStringLiteral("Place"));
  // Keeps signs and letters out but allows an empty field and any number of digits; the range is
  // checked on accepting.
  field->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field));
  field->selectAll();
  label->setBuddy(field);
  auto* refusal = new QLabel(&dialog);
  refusal->setObjectName(QStringLiteral("Refusal"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  withoutIcons(buttons);
  auto* column = new QVBoxLayout(&dialog);
  column->addWidget(label);
  column->addWidget(field);
  column->addWidget(refusal);
  column->addWidget(buttons);
  std::int64_t place = 0;
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // The lambda refers to local variables of this method, which is sound because the dialog is run
  // and destroyed before they go.
  connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    bool number = false;
    // An empty field or a number too large for 64 bits clears the flag, so both are refused like a
    // place out of range.
    place = field->text().toLongLong(&number);
    if (number && place >= 1 && place <= places) {
      dialog.accept();
      return;
    }
    refusal->setText(QStringLiteral("Bitte eine Stelle von %1 eingeben.").arg(range));
    field->setFocus();
    field->selectAll();
  });
  // A refused number may still stand in the variable, so it must not be returned after a cancel.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return place;
}

void DigitExplorer::showStatistics() {
  if (!haveDigits()) {
    showPlainMessage(window_, QStringLiteral("Es sind noch keine Ziffern berechnet."));
    return;
  }
  // Counted afresh from the digits in the view at each call; the figures in the open dialog are
  // those of this moment.
  const output::DigitCounts counts = output::countDigits(view_->layout()->digits());
  QDialog dialog(window_);
  dialog.setObjectName(QStringLiteral("StatisticsDialog"));
  dialog.setWindowTitle(QStringLiteral("Statistik"));
  auto* heading = new QLabel(
      QStringLiteral("Häufigkeit der Ziffern %1:").arg(inTheFirst(counts.places)), &dialog);
  QWidget* chart = digitChart(counts, &dialog);
  auto* chi = new QLabel(QStringLiteral("Chi-Quadrat gegen gleiche Häufigkeit: %1")
                             .arg(QString::fromStdString(output::chiSquareText(counts))),
                         &dialog);
  chi->setObjectName(QStringLiteral("ChiSquare"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
  withoutIcons(buttons);
  // The Close button has the reject role, so it arrives here as a rejection.
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* column = new QVBoxLayout(&dialog);
  column->addWidget(heading);
  // The stretch gives extra height to the chart alone when the dialog is enlarged.
  column->addWidget(chart, 1);
  column->addWidget(chi);
  column->addWidget(buttons);
  dialog.exec();
}

}  // namespace ui

// SPDX-License-Identifier: MIT
#include "ui/save_dialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QScrollBar>
#include <QTreeView>
#include <algorithm>

namespace ui {

namespace {

// The columns of the dialog's file model.
enum Column { kName = 0, kSize = 1, kType = 2, kModified = 3 };

// Qt's file model writes sizes and dates in the machine's locale; the program speaks German.
class GermanFileDetails : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || files == nullptr ||
        (index.column() != kSize && index.column() != kModified)) {
      return QIdentityProxyModel::data(index, role);
    }
    const QModelIndex source = mapToSource(index);
    if (index.column() == kModified) {
      return german().toString(files->lastModified(source), QLocale::ShortFormat);
    }
    // Folders have no size of their own; the model leaves theirs empty.
    if (files->isDir(source)) return QIdentityProxyModel::data(index, role);
    return german().formattedDataSize(files->size(source));
  }

  static QLocale german() { return QLocale(QLocale::German, QLocale::Germany); }
};

// Columns wide enough for their heading and for what they typically hold; the name column takes
// as much as the three together.
void fitColumns(QTreeView* list) {
  QHeaderView* header = list->header();
  const QFontMetrics metrics(list->font());
  const QLocale german = GermanFileDetails::german();
  const QString samples[] = {
      QString(),
      german.formattedDataSize(1023 * 1024 * 1024 + 1000),
      // The type of a text file, the one the dialog shows most.
      QStringLiteral("Einfaches Textdokument"),
      german.toString(QDateTime(QDate(2028, 12, 28), QTime(23, 58)), QLocale::ShortFormat),
  };
  // Room for the sort mark and the cell's margins.
  const int padding = 3 * metrics.averageCharWidth() + 16;
  int details = 0;
  for (const int column : {kSize, kType, kModified}) {
    const int width = std::max(header->sectionSizeHint(column),
                               metrics.horizontalAdvance(samples[column]) + padding);
    header->resizeSection(column, width);
    details += width;
  }
  header->resizeSection(kName, details);
}

// Each time the dialog opens, it grows until the list shows all its columns, with room for a
// scroll bar; only once it is laid out for showing does the list know the room it has.
class OpenWideEnough : public QObject {
 public:
  OpenWideEnough(QFileDialog* dialog, QTreeView* list)
      : QObject(dialog), dialog_(dialog), list_(list) {
    dialog->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      const int needed = list_->header()->length() + list_->verticalScrollBar()->sizeHint().width();
      const int missing = needed - list_->viewport()->width();
      if (missing > 0) dialog_->resize(dialog_->width() + missing, dialog_->height());
    }
    return false;
  }

 private:
  QFileDialog* dialog_;
  QTreeView* list_;
};

}  // namespace

QFileDialog* createSaveDialog(QWidget* parent) {
  auto* dialog = new QFileDialog(parent, QStringLiteral("Pi Speichern unter ..."));
  dialog->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite |
                     QFileDialog::HideNameFilterDetails);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilter(QStringLiteral("Textdatei (*.txt)"));
  dialog->setDefaultSuffix(QStringLiteral("txt"));
  dialog->setSizeGripEnabled(true);
  dialog->setProxyModel(new GermanFileDetails(dialog));
  dialog->selectFile(QStringLiteral("Pi.txt"));
  if (auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
    fitColumns(list);
    new OpenWideEnough(dialog, list);
  }
  // Enter on a name its completion list shows closes the dialog, and Qt leaves the list open
  // (where it takes the next click); it goes with the dialog.
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog] {
    for (const QCompleter* completer : dialog->findChildren<QCompleter*>()) {
      if (completer->popup() != nullptr) completer->popup()->hide();
    }
  });
  return dialog;
}

void openAt(QFileDialog* dialog, const QString& fullName) {
  const QFileInfo name(fullName);
  dialog->setDirectory(name.absolutePath());
  dialog->selectFile(name.fileName());
}

}  // namespace ui

/*
 * Supplies two widgets for the bridge. RichPane holds appended lines in their own colours and
 * trims them from the top, while whatever the operator types or pastes takes insertionColor_.
 * TeamTable is a fixed grid whose header counts as row 0, so the row numbers passed through
 * cellText, setCellText and cellSelected are one above the QTableWidget rows. TeamTable reports
 * the operator's choice of cell through cellSelected when the current cell changes, when the
 * current cell is clicked again and when a context menu is opened. It opens rowMenu_ either
 * directly or through menuGate_.
 */
#include "views/widgets.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include "engine/ui_model.h"

namespace vardomir::gui {

RichPane::RichPane(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Typing uses the insertion colour even before any line has been appended.
    setTextColor(insertionColor_);
    // No edit history: it would hold every line ever appended.
    setUndoRedoEnabled(false);
}

void RichPane::appendLine(const QString& text, const QColor& color)
{
    QScrollBar* bar = verticalScrollBar();
    // This is checked before inserting: a pane scrolled to the bottom stays there, and one
    // scrolled up keeps its place.
    const bool following = bar->value() == bar->maximum();

    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // The first line goes into the block an empty document already has, so no blank line precedes
    // it.
    if (!document()->isEmpty())
        cursor.insertBlock();
    QTextCharFormat format;
    format.setForeground(color);
    cursor.insertText(text, format);

    // The pane keeps the engine's number of recent lines. The oldest go 500
    // at a time: a rich-text document lays itself out again after each cut
    // at its start, so cutting one line per append would cost the whole
    // pane each time.
    constexpr int kCutLines = 500;
    const int limit = static_cast<int>(kPaneLineLimit);
    // Nothing is cut below limit + 500 blocks; at that count 500 blocks are removed from the
    // start, leaving limit, so the pane holds from limit to limit + 499 lines.
    if (document()->blockCount() >= limit + kCutLines) {
        QTextCursor oldest(document());
        // Moving NextBlock n times with the anchor kept selects the first n blocks whole.
        oldest.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, document()->blockCount() - limit);
        oldest.removeSelectedText();
    }

    if (following)
        bar->setValue(bar->maximum());
}

void RichPane::useInsertionColor()
{
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection()) {
        // The selection is about to be replaced; its colour must not carry over.
        cursor.removeSelectedText();
        setTextCursor(cursor);
    }
    // Setting the format at the caret makes the next characters use insertionColor_ rather than
    // the colour of the appended text beside the caret.
    QTextCharFormat format = currentCharFormat();
    format.setForeground(insertionColor_);
    setCurrentCharFormat(format);
}

void RichPane::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    // Shift is allowed; Ctrl, Alt and Meta combinations count as shortcuts that insert nothing.
    const bool inserts = !isReadOnly() && !text.isEmpty() &&
                         (text.at(0).isPrint() || text.at(0) == u'\t' || text.at(0) == u'\r') &&
                         !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // A Tab that moves focus inserts nothing, so the selection is left alone.
    if (inserts && (text.at(0) != u'\t' || !tabChangesFocus()))
        useInsertionColor();
    QTextEdit::keyPressEvent(event);
}

void RichPane::insertFromMimeData(const QMimeData* source)
{
    // Pasted and dropped text is coloured the same way as typed text.
    useInsertionColor();
    QTextEdit::insertFromMimeData(source);
}

// The table holds kRows - 1 body rows; the header serves as row 0.
TeamTable::TeamTable(QWidget* parent) : QTableWidget(kRows - 1, kColumns, parent)
{
    static constexpr int widths[kColumns] = {31, 151, 45, 42, 44, 135};

    QHeaderView* rows = verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(1);
    // Rows and header share kRowHeight and fixed sizes, so the header looks like one more row.
    rows->setDefaultSectionSize(kRowHeight);

    QHeaderView* header = horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setMinimumSectionSize(1);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setFixedHeight(kRowHeight);
    for (int c = 0; c < kColumns; ++c) {
        setColumnWidth(c, widths[c]);
        setHorizontalHeaderItem(c, new QTableWidgetItem);
        for (int r = 0; r < kRows - 1; ++r) {
            auto* item = new QTableWidgetItem;
            // Cells can be selected but not edited.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            setItem(r, c, item);
        }
    }

    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);

    connect(this, &QTableWidget::currentCellChanged, this, [this](int row, int column, int, int) {
        // Row and column are -1 when the current cell is cleared; nothing is reported then.
        if (row >= 0 && column >= 0)
            emit cellSelected(row + 1, column);
    });
}

QString TeamTable::cellText(int row, int column) const
{
    // A missing item reads as empty text.
    if (row == 0) {
        const QTableWidgetItem* h = horizontalHeaderItem(column);
        return h ? h->text() : QString();
    }
    const QTableWidgetItem* i = item(row - 1, column);
    return i ? i->text() : QString();
}

void TeamTable::setCellText(int row, int column, const QString& text)
{
    // Cells out of range are ignored; row kRows - 1 is the last body row.
    if (row < 0 || row >= kRows || column < 0 || column >= kColumns)
        return;
    if (row == 0)
        horizontalHeaderItem(column)->setText(text);
    else
        item(row - 1, column)->setText(text);
}

void TeamTable::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        // The right button selects with the menu (contextMenuEvent).
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    // This is taken before the base class moves the current index, which would otherwise make
    // every click look like a repeat.
    const bool again = index.isValid() && index == currentIndex();
    QTableWidget::mousePressEvent(event);
    // A click on the selected cell selects it again: the row may hold another
    // player by now.
    if (again && event->button() == Qt::LeftButton)
        emit cellSelected(index.row() + 1, index.column());
}

void TeamTable::contextMenuEvent(QContextMenuEvent* event)
{
    // A menu opened from the keyboard uses the current cell instead of the cell under the pointer.
    const QModelIndex index = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    if (index.isValid()) {
        if (index != currentIndex())
            setCurrentIndex(index); // reported through currentCellChanged
        else
            emit cellSelected(index.row() + 1, index.column());
    }
    if (rowMenu_) {
        // menuGate_ decides when the opener runs; the QPointer makes a later call do nothing if
        // the menu is gone, and the position is copied because the event does not outlive this
        // call.
        const QPointer<QMenu> menu = rowMenu_;
        const QPoint at = event->globalPos();
        const auto open = [menu, at] {
            if (menu)
                menu->popup(at);
        };
        if (menuGate_)
            menuGate_(open);
        else
            open();
    }
    event->accept();
}

} // namespace vardomir::gui
